#pragma once

#include "platform/keychain_storage.h"

namespace kestrovel {

// The keychain over QtKeychain (the Secret Service on Linux). The plain-file fallback stays off: when no keychain
// is available every operation fails with KeychainError instead of writing the value in the clear.
class QtKeychainStorage final : public KeychainStorage {
public:
    // `service` groups the app's items in the keychain.
    explicit QtKeychainStorage(QString service = QStringLiteral("kestrovel"));
    const QString& service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

// The keychain service name under which the app keeps its items while talking to `baseUrl`: "kestrovel" for the
// service's own address, and a name of its own for any other (a stand-in, a staging server), with the same keys
// inside. So a run against a stand-in never restores the real account nor overwrites its token. The port is left
// out for this computer's addresses, so that a stand-in on a free port finds its items again on the next run.
QString keychainServiceFor(const QString& baseUrl);

} // namespace kestrovel
