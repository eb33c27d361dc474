#pragma once

#include "platform/keychain_storage.h"

#include <QMap>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <functional>

namespace kestrovel {

// A keychain in memory. It can refuse reads, writes and deletes, and it can hold operations until the test
// releases them one by one, so the order in which they finish is the test's to choose.
class FakeKeychain final : public KeychainStorage {
public:
    ~FakeKeychain() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Test controls.
    void setRefuseReads(bool refuse) { m_refuseReads = refuse; }
    void setRefuseWrites(bool refuse) { m_refuseWrites = refuse; }
    void setRefuseDeletes(bool refuse) { m_refuseDeletes = refuse; }
    // While holding, every operation waits (after recording its call) until released.
    void setHolding(bool holding) { m_holding = holding; }
    int heldCount() const { return int(m_held.size()); }
    // Lets the earliest (or the latest) held operation go on; false when none is held.
    bool releaseOldest() { return release(false); }
    bool releaseNewest() { return release(true); }
    void releaseAll();

    void put(const QString& key, const QString& value) { m_values[key] = value; }
    std::optional<QString> value(const QString& key) const;
    // "read <key>", "write <key>", "remove <key>" in call order.
    const QStringList& calls() const { return m_calls; }

private:
    struct Hold {
        bool await_ready() const noexcept { return !keychain->m_holding; }
        void await_suspend(std::coroutine_handle<> waiting) { keychain->m_held.push_back(waiting); }
        void await_resume() const noexcept { }
        FakeKeychain* keychain;
    };

    bool release(bool newest);

    QMap<QString, QString> m_values;
    QStringList m_calls;
    std::deque<std::coroutine_handle<>> m_held;
    bool m_refuseReads = false;
    bool m_refuseWrites = false;
    bool m_refuseDeletes = false;
    bool m_holding = false;
};

} // namespace kestrovel
