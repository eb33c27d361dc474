/*
 * Keeps the friends data in step with the service: each answer is parsed into plain lists,
 * compared with those held, and announced to listeners if it differs. load() numbers its requests
 * so that overlapping answers cannot go backwards. add(), respond() and remove() send their
 * request first and then load again instead of editing the lists locally. These coroutines copy
 * the token before they suspend, and after the wait they touch members only once a QPointer shows
 * that the model is still alive.
 */
#include "ui/friends/friends_model.h"

#include "backend/account_controller.h"
#include "backend/backend_exception.h"
#include "core/json_read.h"
#include "core/log.h"

#include <QPointer>

#include <algorithm>

namespace kestrovel {

namespace {

template <typename Entry, typename Read>
std::vector<Entry> readList(const ParsedJson& answer, std::string_view key, Read read)
{
    // An absent array leaves this empty. An exception from `read` leaves the function, so one bad
    // entry fails the whole answer.
    std::vector<Entry> entries;
    if (const ParsedJson* list = optionalArray(answer, key)) {
        entries.reserve(list->size());
        for (const ParsedJson& item : *list)
            entries.push_back(read(item));
    }
    return entries;
}

FriendRequestEntry requestFromJson(const ParsedJson& item)
{
    return {
        .friendshipId = optionalText(item, "friendshipId").value_or(QString()),
        .name = optionalText(item, "name").value_or(QString()),
        .email = optionalText(item, "email").value_or(QString()),
    };
}

FriendEntry friendFromJson(const ParsedJson& item)
{
    FriendEntry entry{
        .friendshipId = optionalText(item, "friendshipId").value_or(QString()),
        .name = optionalText(item, "name").value_or(QString()),
    };
    // Online only when exactly true: anything else the service might send reads as offline.
    const auto online = item.find("online");
    entry.online = online != item.end() && online->is_boolean() && online->get<bool>();
    // A world object without a name still gives a set, empty worldName, so friendStatusLine counts
    // the friend as riding.
    if (const ParsedJson* world = optionalObject(item, "world"))
        entry.worldName = optionalText(*world, "name").value_or(QString());
    entry.distanceMeters = optionalNumber(item, "distanceMeters");
    return entry;
}

} // namespace

FriendLists friendListsFromJson(const ParsedJson& answer)
{
    return FriendLists{
        .friends = readList<FriendEntry>(answer, "friends", friendFromJson),
        .incoming = readList<FriendRequestEntry>(answer, "incoming", requestFromJson),
        .outgoing = readList<FriendRequestEntry>(answer, "outgoing", requestFromJson),
    };
}

QString friendStatusLine(const FriendEntry& entry)
{
    if (!entry.online)
        return QStringLiteral("Desconectado");
    if (!entry.worldName)
        return QStringLiteral("En línea");
    QString line = QStringLiteral("Rodando en ") + *entry.worldName;
    // QString::number ignores the locale, so the decimal mark is a dot: 12345 m becomes 12.345 and
    // shows as "km 12.3". Without a distance the line ends at the route name.
    if (entry.distanceMeters)
        line += QStringLiteral(" · km ") + QString::number(*entry.distanceMeters / 1000.0, 'f', 1);
    return line;
}

QString onlineCountText(const std::vector<FriendEntry>& friends)
{
    const auto online = std::ranges::count_if(friends, [](const FriendEntry& f) { return f.online; });
    return QString::number(online) + QStringLiteral(" en línea");
}

FriendsModel::FriendsModel(AccountController& accounts, Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_accounts(accounts),
    m_scheduler(scheduler)
{ }

void FriendsModel::setEmail(const QString& text)
{
    m_email = text;
}

void FriendsModel::start()
{
    // The returned task is dropped: a QCoro task runs at once up to its first suspension and
    // carries on without its handle.
    load();
    m_refresh = m_scheduler.periodic(kRefreshInterval, [this] { load(); });
}

void FriendsModel::stop()
{
    // Ends only the timer; a load already waiting still applies its answer if the model lives.
    m_refresh.cancel();
}

std::optional<QString> FriendsModel::token() const
{
    const std::optional<Account>& account = m_accounts.account();
    if (!account)
        return std::nullopt;
    return account->token;
}

QCoro::Task<> FriendsModel::load()
{
    const std::optional<QString> signedIn = token();
    if (!signedIn)
        co_return;
    // Loads 4 and 5 may both be waiting: if 5 answers first, m_applied becomes 5 and the late 4 is
    // dropped below. A failed load leaves m_applied alone, so an older one can still apply.
    const quint64 number = ++m_issued;
    QPointer<FriendsModel> self = this;
    FriendLists lists;
    try {
        const ParsedJson answer = co_await m_accounts.client().friends(*signedIn);
        // Parsed inside the try, so an answer of the wrong shape is logged like a failed request
        // and the held lists stay.
        lists = friendListsFromJson(answer);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Friends: the lists could not be loaded: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || number <= m_applied)
        co_return;
    m_applied = number;
    if (lists == m_lists)
        co_return;
    m_lists = std::move(lists);
    notifyListeners();
}

QCoro::Task<> FriendsModel::add()
{
    const QString email = m_email.trimmed();
    const std::optional<QString> signedIn = token();
    if (email.isEmpty() || m_busy || !signedIn)
        co_return;
    m_busy = true;
    m_message.reset();
    notifyListeners();
    QPointer<FriendsModel> self = this;
    std::optional<QString> failure;
    try {
        co_await m_accounts.client().requestFriend(*signedIn, email);
    } catch (const BackendException& refusal) {
        failure = refusal.error();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        m_message = failure;
    } else {
        // Emptied only on success, so a refused address stays in the field. The notification
        // before the load shows the message at once, while m_busy holds until the load ends.
        m_email.clear();
        m_message = requestSentText();
        notifyListeners();
        co_await load();
        if (!self)
            co_return;
    }
    m_busy = false;
    notifyListeners();
}

QCoro::Task<> FriendsModel::accept(QString friendshipId)
{
    return respond(std::move(friendshipId), true);
}

QCoro::Task<> FriendsModel::decline(QString friendshipId)
{
    return respond(std::move(friendshipId), false);
}

// The id is taken by value because the coroutine outlives the call: a list rebuild may meanwhile
// delete the button whose handler passed it.
QCoro::Task<> FriendsModel::respond(QString friendshipId, bool accept)
{
    const std::optional<QString> signedIn = token();
    if (!signedIn)
        co_return;
    QPointer<FriendsModel> self = this;
    try {
        co_await m_accounts.client().respondFriend(*signedIn, friendshipId,
                                                   accept ? FriendResponse::Accept : FriendResponse::Decline);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Friends: the answer to a request failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self)
        load();
}

QCoro::Task<> FriendsModel::remove(QString friendshipId)
{
    const std::optional<QString> signedIn = token();
    if (!signedIn)
        co_return;
    QPointer<FriendsModel> self = this;
    try {
        co_await m_accounts.client().removeFriend(*signedIn, friendshipId);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Friends: the removal failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self)
        load();
}

} // namespace kestrovel
