/*
 * Reads the file before answering, so the recorded bytes survive its later deletion; a set failure
 * is then thrown once, otherwise the set result is returned.
 */
#include "fake_share_service.h"

#include <QFile>

namespace kestrovel {

QCoro::Task<ShareResult> FakeShareService::shareFile(ShareRequest request)
{
    QFile file(request.filePath);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    m_offers.push_back(Offer{.request = std::move(request), .fileBytes = std::move(bytes)});
    if (m_failure)
        throw ShareError(std::exchange(m_failure, std::nullopt)->toStdString());
    co_return m_result;
}

} // namespace kestrovel
