#pragma once

#include "platform/share_service.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// A share sheet for tests: records every request with the file's bytes as they were when offered, and answers at
// once with the set result or the set failure.
class FakeShareService final : public ShareService {
public:
    struct Offer {
        ShareRequest request;
        QByteArray fileBytes; // empty when the file could not be read
    };

    QCoro::Task<ShareResult> shareFile(ShareRequest request) override;

    // Test controls.
    void setResult(ShareResult result) { m_result = std::move(result); }
    // The next shareFile() fails with a ShareError of this text (once).
    void failNext(QString message) { m_failure = std::move(message); }

    const std::vector<Offer>& offers() const { return m_offers; }

private:
    ShareResult m_result{.status = ShareStatus::Success};
    std::optional<QString> m_failure;
    std::vector<Offer> m_offers;
};

} // namespace kestrovel
