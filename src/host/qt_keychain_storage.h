#pragma once

#include "platform/keychain_storage.h"

namespace kestrovel {

// The keychain over QtKeychain (the Secret Service on Linux). The plain-file fallback stays off: when no keychain
// is available every operation fails with KeychainError instead of writing the value in the clear.
class QtKeychainStorage final : public KeychainStorage {
public:
    // `service` groups the app's items in the keychain.
    explicit QtKeychainStorage(QString service = QStringLiteral("kestrovel"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace kestrovel
