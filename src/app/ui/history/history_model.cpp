/*
 * Holds the ride history as a flat list that grows page by page from the session repository, with
 * one extra end row while more may come or a load has failed. Loads and deletions are coroutines
 * that can finish after the list was refreshed, closed or destroyed, so each checks for that on
 * resuming, using a generation number that refresh() and close() raise. A deletion takes the ride
 * out at once and puts it back if the store refuses.
 */
#include "ui/history/history_model.h"

#include "core/date_text.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "data/session_repository.h"

#include <QPointer>

#include <algorithm>

namespace kestrovel {

namespace {

QString figureOrDash(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("--");
}

// The list's order: newest first, and among rides of one start the store's tie-break, the larger id first.
bool sortsBefore(const SessionSummary& a, const SessionSummary& b)
{
    if (a.startedAt != b.startedAt)
        return a.startedAt > b.startedAt;
    return a.id > b.id;
}

} // namespace

HistoryRowTexts historyRowTexts(const SessionSummary& ride)
{
    // Missing figures become dashes: an average of 180 with no normalized power reads "180 W  ·
    // NP --".
    return HistoryRowTexts{
        .title = ride.workoutName ? *ride.workoutName : QStringLiteral("Rodada libre"),
        .subtitle = formatRideDate(ride.startedAt, u"es") + QStringLiteral(" · ")
                  + formatDurationSeconds(ride.duration.count()),
        .power = figureOrDash(ride.avgPower) + QStringLiteral(" W  ·  NP ") + figureOrDash(ride.normalizedPower),
        .tss = QStringLiteral("TSS ") + figureOrDash(ride.tss),
    };
}

HistoryModel::HistoryModel(SessionRepository& sessions, std::optional<QString> profileId, QObject* parent) :
    QAbstractListModel(parent),
    m_sessions(sessions),
    m_profileId(std::move(profileId))
{ }

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a row this way; a flat list has none.
    if (parent.isValid())
        return 0;
    return rideCount() + (m_hasEndRow ? 1 : 0);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!isRideRow(index.row()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return textsAt(index.row()).title;
    case Qt::ToolTipRole:
        return textsAt(index.row()).title;
    default:
        return {};
    }
}

int HistoryModel::rowOf(const QString& id) const
{
    const auto found = std::find_if(m_rides.begin(), m_rides.end(), [&](const Row& r) { return r.ride.id == id; });
    return found == m_rides.end() ? -1 : int(found - m_rides.begin());
}

HistoryEndRow HistoryModel::endRow() const
{
    if (!m_hasEndRow)
        return HistoryEndRow::None;
    // Anything but a failure shows as loading, even between pages when no request is running yet.
    return m_failed ? HistoryEndRow::Failed : HistoryEndRow::Loading;
}

bool HistoryModel::showsEmptyView() const
{
    return m_rides.empty() && !m_loading && !m_failed;
}

void HistoryModel::loadMore()
{
    // A failed load blocks further ones until retry() or refresh() clears the flag, so scrolling
    // does not repeat a failing request.
    if (m_closed || m_loading || m_exhausted || m_failed)
        return;
    // Set before syncEndRow() emits stateChanged(), so a listener that calls loadMore() again
    // cannot start a second load of the same page.
    m_loading = true;
    syncEndRow();
    load(m_generation, qint64(m_rides.size()));
}

void HistoryModel::contentMoved(double pixelsBelow)
{
    if (pixelsBelow < kLoadAheadPixels)
        loadMore();
}

void HistoryModel::refresh()
{
    if (m_closed)
        return;
    // Makes any load still under way drop its answer, which is why m_loading can be reset below
    // without waiting for it.
    ++m_generation;
    if (!m_rides.empty()) {
        beginRemoveRows({}, 0, rideCount() - 1);
        m_rides.clear();
        m_ids.clear();
        endRemoveRows();
    }
    m_loading = false;
    m_exhausted = false;
    m_failed = false;
    m_refreshing = true;
    loadMore();
}

void HistoryModel::retry()
{
    if (!m_failed)
        return;
    m_failed = false;
    loadMore();
}

void HistoryModel::close()
{
    m_closed = true;
    ++m_generation;
}

QCoro::Task<> HistoryModel::load(quint64 generation, qint64 offset)
{
    // Becomes null if the model is destroyed during the await, so it is tested before any member
    // is touched.
    QPointer<HistoryModel> self = this;
    std::optional<QList<SessionSummary>> page;
    // Named, not a temporary inside the co_await: GCC 12 can destroy such a temporary twice.
    HistoryPage request{.offset = offset, .profileId = m_profileId};
    try {
        page = co_await m_sessions.history(kPageSize, std::move(request));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("history: a page did not load: %1").arg(QString::fromUtf8(e.what())));
    }
    // A closed page, or a refresh since this load began: the answer belongs to a list that is gone.
    if (!self || self->m_closed || self->m_generation != generation)
        co_return;
    m_loading = false;
    m_refreshing = false;
    if (!page) {
        m_failed = true;
    } else {
        append(*page);
        // Counts the page as the store sent it, before duplicates are skipped, so a skipped ride
        // does not look like the end. When the last page is exactly full, one more load returns
        // nothing and ends the list.
        if (page->size() < kPageSize)
            m_exhausted = true;
    }
    syncEndRow();
}

void HistoryModel::append(const QList<SessionSummary>& rides)
{
    std::vector<Row> fresh;
    fresh.reserve(std::size_t(rides.size()));
    for (const SessionSummary& ride : rides) {
        // A ride whose deletion the store refused may have been put back while this page was on its way.
        if (m_ids.contains(ride.id))
            continue;
        fresh.push_back(Row{.ride = ride, .texts = historyRowTexts(ride)});
    }
    if (fresh.empty())
        return;
    const int first = rideCount();
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    for (Row& row : fresh) {
        // The id is copied out before the row is moved from on the next line.
        m_ids.insert(row.ride.id);
        m_rides.push_back(std::move(row));
    }
    endInsertRows();
}

void HistoryModel::removeRide(const QString& id)
{
    const int row = rowOf(id);
    if (m_closed || row < 0)
        return;
    beginRemoveRows({}, row, row);
    Row taken = std::move(m_rides[std::size_t(row)]);
    m_rides.erase(m_rides.begin() + row);
    m_ids.remove(id);
    endRemoveRows();
    // The row is passed by value so that the coroutine still owns it after this method has
    // returned, ready to be put back.
    remove(std::move(taken), m_generation);
    // The last loaded ride went: the next page is what the list shows now.
    if (m_rides.empty() && !m_exhausted)
        loadMore();
    syncEndRow();
}

QCoro::Task<> HistoryModel::remove(Row row, quint64 generation)
{
    QPointer<HistoryModel> self = this;
    bool removed = false;
    try {
        co_await m_sessions.remove(row.ride.id);
        removed = true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("history: a ride was not deleted: %1").arg(QString::fromUtf8(e.what())));
    }
    if (removed || !self || self->m_closed)
        co_return;
    // After a refresh the list is read again from the store, which still holds the ride.
    if (self->m_generation == generation)
        self->putBack(std::move(row));
    Q_EMIT self->removeFailed();
}

void HistoryModel::putBack(Row row)
{
    // A page loaded in the meantime may already have brought the ride back.
    if (m_ids.contains(row.ride.id))
        return;
    const auto at = std::find_if(m_rides.begin(), m_rides.end(),
                                 [&](const Row& r) { return sortsBefore(row.ride, r.ride); });
    // A ride older than every loaded one belongs to a page that has not come yet; that page brings it.
    if (at == m_rides.end() && !m_exhausted)
        return;
    // With rides from the 10th, 8th and 5th loaded, one from the 9th goes in at index 1. One from
    // the 3rd finds no place and is appended only if the list is exhausted.
    const int index = int(at - m_rides.begin());
    beginInsertRows({}, index, index);
    m_ids.insert(row.ride.id);
    m_rides.insert(at, std::move(row));
    endInsertRows();
    syncEndRow();
}

void HistoryModel::syncEndRow()
{
    const bool wanted = !m_exhausted && !showsEmptyView();
    if (wanted != m_hasEndRow) {
        // The ride count does not include the end row, so it is that row's index. The flag flips
        // between the begin and end calls because rowCount() depends on it.
        const int row = rideCount();
        if (wanted) {
            beginInsertRows({}, row, row);
            m_hasEndRow = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, row, row);
            m_hasEndRow = false;
            endRemoveRows();
        }
    } else if (m_hasEndRow) {
        // The row stays but may have switched between loading and failed, so views are told to
        // read it again.
        const QModelIndex end = index(rideCount());
        Q_EMIT dataChanged(end, end);
    }
    Q_EMIT stateChanged();
}

} // namespace kestrovel
