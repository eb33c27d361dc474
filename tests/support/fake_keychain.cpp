/*
 * Runs each operation in one order: record the call, wait while held, then check the refusal flag
 * and touch the stored values. Flags and values are thus read after release, so a test can change
 * them while an operation waits.
 */
#include "fake_keychain.h"

namespace kestrovel {

FakeKeychain::~FakeKeychain()
{
    // Held operations end when the keychain goes, as a real keychain's jobs would.
    m_holding = false;
    // Holding is already off, so an operation started by a resumed coroutine runs through instead
    // of queueing again.
    releaseAll();
}

QCoro::Task<std::optional<QString>> FakeKeychain::read(QString key)
{
    m_calls << QStringLiteral("read ") + key;
    co_await Hold{this};
    if (m_refuseReads)
        throw KeychainError("the keychain refused the read");
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> FakeKeychain::write(QString key, QString value)
{
    m_calls << QStringLiteral("write ") + key;
    co_await Hold{this};
    if (m_refuseWrites)
        throw KeychainError("the keychain refused the write");
    m_values[key] = value;
}

QCoro::Task<> FakeKeychain::remove(QString key)
{
    m_calls << QStringLiteral("remove ") + key;
    co_await Hold{this};
    if (m_refuseDeletes)
        throw KeychainError("the keychain refused the delete");
    m_values.remove(key);
}

bool FakeKeychain::release(bool newest)
{
    if (m_held.empty())
        return false;
    const auto next = newest ? m_held.back() : m_held.front();
    if (newest)
        m_held.pop_back();
    else
        m_held.pop_front();
    // The handle left the queue first, because the resumed coroutine may hold another operation or
    // release one.
    next.resume();
    return true;
}

void FakeKeychain::releaseAll()
{
    while (releaseOldest()) { }
}

std::optional<QString> FakeKeychain::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace kestrovel
