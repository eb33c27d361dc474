#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrovel {

class AccountController;

// A friend as the service lists it.
struct FriendEntry {
    QString friendshipId;
    QString name;
    bool online = false;
    // The shared route the friend is riding, and how far along it.
    std::optional<QString> worldName;
    std::optional<double> distanceMeters;

    bool operator==(const FriendEntry&) const = default;
};

// A friend request, received or sent.
struct FriendRequestEntry {
    QString friendshipId;
    QString name;
    QString email;

    bool operator==(const FriendRequestEntry&) const = default;
};

struct FriendLists {
    std::vector<FriendEntry> friends;
    std::vector<FriendRequestEntry> incoming;
    std::vector<FriendRequestEntry> outgoing;

    bool operator==(const FriendLists&) const = default;
};

// The three lists of a "/api/friends" answer; an absent list is empty. A member of the wrong type is a
// JsonTypeError. "online" counts only when exactly true.
FriendLists friendListsFromJson(const ParsedJson& answer);
// "Rodando en <world> · km 12.3", "En línea" or "Desconectado".
QString friendStatusLine(const FriendEntry& entry);
// "1 en línea".
QString onlineCountText(const std::vector<FriendEntry>& friends);

// The state and rules of the friends screen without any widget: the lists of the newest answer applied, the
// add-by-e-mail field with its message, busy, and the periodic refresh. Notifies after every change it makes; an
// answer equal to what is shown changes nothing and notifies nothing. Owned by the screen; the controller and the
// scheduler outlive it. Destroying it stops the refresh.
class FriendsModel final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kRefreshInterval{8000};

    static QString title() { return QStringLiteral("Amigos"); }
    static QString requestSentText() { return QStringLiteral("Solicitud enviada"); }

    FriendsModel(AccountController& accounts, Scheduler& scheduler, QObject* parent = nullptr);

    const FriendLists& lists() const { return m_lists; }
    const QString& email() const { return m_email; }
    void setEmail(const QString& text);
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& message() const { return m_message; }
    bool isRefreshing() const { return m_refresh.isActive(); }

    // Loads at once, then every kRefreshInterval until stop() or destruction.
    void start();
    void stop();

    // Loads the lists; failures leave them as they were. Loads may overlap: only an answer to a load issued after
    // the one last applied is applied, so an older answer arriving late never brings back an older state.
    QCoro::Task<> load();
    // Sends a friend request to the trimmed e-mail; blank sends nothing.
    QCoro::Task<> add();
    // Each followed by a load; a failure is not shown and skips it.
    QCoro::Task<> accept(QString friendshipId);
    QCoro::Task<> decline(QString friendshipId);
    QCoro::Task<> remove(QString friendshipId);

private:
    QCoro::Task<> respond(QString friendshipId, bool accept);
    std::optional<QString> token() const;

    AccountController& m_accounts;
    Scheduler& m_scheduler;
    FriendLists m_lists;
    QString m_email;
    bool m_busy = false;
    std::optional<QString> m_message;
    TimerHandle m_refresh;
    quint64 m_issued = 0;
    quint64 m_applied = 0;
};

} // namespace kestrovel
