#pragma once

#include "domain/session_summary.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrovel {

class SessionRepository;

// What a history row shows, worked out once when the ride arrives so that painting only draws.
struct HistoryRowTexts {
    QString title;    // the workout's name, or "Rodada libre"
    QString subtitle; // date · duration
    QString power;    // "210 W  ·  NP 225"
    QString tss;      // "TSS 70"

    bool operator==(const HistoryRowTexts&) const = default;
};

HistoryRowTexts historyRowTexts(const SessionSummary& ride);

// What the row after the last ride shows.
enum class HistoryEndRow {
    None,    // every ride is loaded
    Loading, // more may come: a spinner
    Failed,  // the last load failed: a message and a retry
};

// The rides of the history list, newest first, read from the store a page at a time as the rider scrolls.
//
// Each load carries the generation it was started in; a refresh starts a new generation, and an answer of an
// older one is dropped. A ride is taken out of the list as soon as its deletion is confirmed, so that a page asked
// for meanwhile counts from the right offset; it comes back when the store refuses the deletion. A ride already in
// the list is never added twice.
//
// UI thread. The repository must outlive the model. After close() no answer changes it any more.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    // The next page loads when less than this much content remains below the visible part.
    static constexpr double kLoadAheadPixels = 400.0;

    HistoryModel(SessionRepository& sessions, std::optional<QString> profileId, QObject* parent = nullptr);

    // The rides, then the end row while there is one.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int rideCount() const { return int(m_rides.size()); }
    const SessionSummary& rideAt(int row) const { return m_rides.at(std::size_t(row)).ride; }
    const HistoryRowTexts& textsAt(int row) const { return m_rides.at(std::size_t(row)).texts; }
    bool isRideRow(int row) const { return row >= 0 && row < rideCount(); }
    // Row of the ride with `id`, or -1.
    int rowOf(const QString& id) const;

    bool isLoading() const { return m_loading; }
    bool isExhausted() const { return m_exhausted; }
    bool loadFailed() const { return m_failed; }
    // A refresh whose first page has not come back yet.
    bool isRefreshing() const { return m_refreshing; }
    HistoryEndRow endRow() const;
    // Nothing to list and nothing on its way: the empty view instead of the list.
    bool showsEmptyView() const;
    quint64 generation() const { return m_generation; }

    // Loads the next page unless one is loading, every ride is loaded or the last load failed.
    void loadMore();
    // The list scrolled or changed size: loads the next page when less than kLoadAheadPixels remain below.
    void contentMoved(double pixelsBelow);
    // Empties the list and loads it again from the first page.
    void refresh();
    // Tries the failed load again.
    void retry();
    // Takes the ride out at once and deletes it in the store; puts it back and emits removeFailed() when the store
    // refuses.
    void removeRide(const QString& id);
    // The page has closed: answers still on their way are dropped.
    void close();

Q_SIGNALS:
    // Loading, the end row, the refresh or the empty view changed.
    void stateChanged();
    void removeFailed();

private:
    struct Row {
        SessionSummary ride;
        HistoryRowTexts texts;
    };

    QCoro::Task<> load(quint64 generation, qint64 offset);
    QCoro::Task<> remove(Row row, quint64 generation);
    void append(const QList<SessionSummary>& rides);
    void putBack(Row row);
    // Adds or drops the end row to match the state, then tells the view.
    void syncEndRow();

    SessionRepository& m_sessions;
    std::optional<QString> m_profileId;
    std::vector<Row> m_rides;
    QSet<QString> m_ids;
    bool m_loading = false;
    bool m_exhausted = false;
    bool m_failed = false;
    bool m_refreshing = false;
    bool m_closed = false;
    bool m_hasEndRow = false;
    quint64 m_generation = 0;
};

} // namespace kestrovel
