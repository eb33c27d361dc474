#pragma once

#include "domain/recorded_session.h"
#include "export/fit/fit_activity_encoder.h"
#include "platform/share_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace kestrovel {

// Saves a ride as a FIT file and offers it to the share sheet (the end view of a workout ride, the ride history).
// Holds no state of its own; copies are cheap. The share service must outlive every shareFit() in flight.
class SessionExport {
public:
    static constexpr auto kFitMimeType = "application/vnd.ant.fit";

    // `directory`: where the files go; the app passes defaultDirectory(), tests a temporary folder.
    SessionExport(ShareService& share, QString directory, FitActivityEncoder encoder = {});

    // The app's data folder.
    static QString defaultDirectory();
    static QString fileNameFor(const RecordedSession& session);

    // Writes the ride's file into the folder (created when missing), replacing an earlier file of the same name, and
    // gives its path. The file is replaced only once it is complete on disk: a failed write throws FileWriteError
    // and leaves the earlier file as it was.
    QCoro::Task<QString> writeFit(RecordedSession session) const;
    // Writes the ride's file under a name no file in the folder has yet: the title, the ride's local start time and,
    // when still taken, a counter. Gives its path; FileWriteError as writeFit, or when every counter is taken.
    QCoro::Task<QString> writeNewFit(RecordedSession session) const;
    // writeFit, then the share sheet with that one file; gives the sheet's result. FileWriteError and ShareError
    // reach the caller.
    QCoro::Task<ShareResult> shareFit(RecordedSession session) const;

private:
    ShareService* m_share;
    QString m_directory;
    FitActivityEncoder m_encoder;
};

} // namespace kestrovel
