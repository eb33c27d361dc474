#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace kestrovel {

// The keychain refused or failed an operation. Its text never carries the stored value.
class KeychainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system keychain: one text value per key. Lives on the UI thread; registered by the host, which owns it.
// Items are kept so that they can be read after the first unlock of the computer; no implementation falls back to
// storing values in the clear.
class KeychainStorage {
public:
    virtual ~KeychainStorage() = default;

    // Nothing when no value is stored under the key; KeychainError when the keychain cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // KeychainError when the value was not stored.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key that holds nothing succeeds; KeychainError when the value may still be there.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace kestrovel
