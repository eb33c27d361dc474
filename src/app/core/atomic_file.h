#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace kestrovel {

// A file could not be written; the text names the file and the reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` to `path` through a temporary file that replaces the target only once everything is flushed to
// disk, so a failure leaves an earlier file untouched and no partial file behind. Creates missing parent folders.
// Throws FileWriteError.
void writeFileAtomically(const QString& path, QByteArrayView bytes);

} // namespace kestrovel
