#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace kestrovel {

// The file could not be shared; the text says why and is fit to show to the rider.
class ShareError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file offered to the platform's share sheet.
struct ShareRequest {
    QString filePath; // an existing file; the service does not take it over
    QString mimeType;
    QString fileName; // the name the receiver sees or is offered
    QString subject;

    bool operator==(const ShareRequest&) const = default;
};

enum class ShareStatus {
    Success,    // the rider picked a target and the file went there
    Dismissed,  // the rider closed the sheet without sharing
    Unavailable // the platform cannot tell what happened
};

struct ShareResult {
    ShareStatus status = ShareStatus::Unavailable;
    // Where the file went, when the platform knows (a saved file's path); empty otherwise.
    QString destination;

    bool operator==(const ShareResult&) const = default;
};

// The platform's share sheet. Lives on the UI thread; registered by the host, which owns it for the whole run.
class ShareService {
public:
    virtual ~ShareService() = default;

    // Offers the file without blocking the UI; completes once the rider has shared or dismissed it. ShareError when
    // the sheet cannot be shown or the file cannot be handed on.
    virtual QCoro::Task<ShareResult> shareFile(ShareRequest request) = 0;
};

} // namespace kestrovel
