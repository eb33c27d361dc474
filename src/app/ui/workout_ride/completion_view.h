#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/recorded_session.h"
#include "domain/workout.h"
#include "erg/segment_scorer.h"
#include "ui/kit/theme.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QSpacerItem;

namespace kestrovel {

class Animation;
class Button;
class MotionPreference;

// One figure of the ride under its caption.
struct StatChip {
    QString caption;
    QString value;

    bool operator==(const StatChip&) const = default;
};

// The count of step stars; unrated steps are left out.
struct StarTally {
    int gold = 0;
    int grey = 0;
    int empty = 0;

    bool isEmpty() const { return gold == 0 && grey == 0 && empty == 0; }
    bool operator==(const StarTally&) const = default;
};

// What the end-of-ride view shows, worked out from the finished ride.
struct CompletionContent {
    bool hasData = false;
    QString title;
    // "Completaste tu entrenamiento" with data; empty without.
    QString subtitle;
    // The workout's name with data, the no-data sentence without.
    QString detail;
    std::vector<StatChip> chips;
    StarTally stars;
    bool saving = false;

    bool operator==(const CompletionContent&) const = default;
};

inline const QString kCompletionTitle = QStringLiteral("¡Felicitaciones!");
inline const QString kCompletionSubtitle = QStringLiteral("Completaste tu entrenamiento");
inline const QString kNoDataTitle = QStringLiteral("Sin datos");
inline const QString kNoDataDetail = QStringLiteral("No se grabó ningún dato de esta sesión.");
inline const QString kSaveRideText = QStringLiteral("Guardar workout");
inline const QString kSavingRideText = QStringLiteral("Guardando…");
inline const QString kExportRideText = QStringLiteral("Exportar .fit");
inline const QString kDiscardRideText = QStringLiteral("Descartar");
inline const QString kCloseRideText = QStringLiteral("Cerrar");

// The chips of a ride with data, in their order, each only when its figure exists (energy always).
std::vector<StatChip> completionChips(const RecordedSession& session);
// The stars of steps 0 to stepCount - 1.
StarTally starTally(const SegmentScorer& scorer, int stepCount);
CompletionContent completionContent(const RecordedSession& session, const SegmentScorer& scorer, const Workout& workout,
                                    bool saving);

inline constexpr QRgb kCompletionGreen = 0xFF2ECC71;
inline constexpr QRgb kGoldStar = 0xFFFFC53D;
inline constexpr QRgb kGreyStar = 0xFF8B9199;

struct CompletionBadgeFrame {
    bool hasData = false;
    // The entrance: 0 to 1, past 1 while it overshoots.
    double progress = 1.0;
};

// The 104 px disc with a check (with data) or a dash, scaled and faded by the entrance, centred in `bounds`.
void paintCompletionBadge(QPainter& painter, const QRectF& bounds, const CompletionBadgeFrame& frame,
                          const Theme& theme);
// The chips in a centred wrap that fits `width`; the height it takes.
qreal statChipsHeight(const std::vector<StatChip>& chips, qreal width, const Theme& theme);
void paintStatChips(QPainter& painter, const QRectF& bounds, const std::vector<StatChip>& chips, const Theme& theme);
void paintStarTally(QPainter& painter, const QRectF& bounds, const StarTally& tally, const Theme& theme);

// The end-of-ride view of a workout ride: the badge, the texts, the figures and the star tally, and the ways out.
// It keeps no ride state: the page hands it a new content when the saving flag changes.
// UI thread; the clock, scheduler and motion preference must outlive it.
class CompletionView : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kBadgeEntrance{620};
    static constexpr int kMaxContentWidth = 460;
    static constexpr int kMargin = 28;

    struct Options {
        const Clock& clock;
        Scheduler& scheduler;
        const MotionPreference& motion;
        std::function<void()> onSave;
        std::function<void()> onExport;
        std::function<void()> onDiscard;
        Theme theme;
    };

    CompletionView(Options options, CompletionContent content, QWidget* parent = nullptr);
    ~CompletionView() override;

    void setContent(CompletionContent content);
    const CompletionContent& content() const { return m_content; }
    double badgeProgress() const { return m_badgeProgress; }

    Button* saveButton() const { return m_save; }
    Button* exportButton() const { return m_export; }
    Button* discardButton() const { return m_discard; }
    Button* closeButton() const { return m_close; }
    QWidget* badge() const { return m_badge; }
    QWidget* stats() const { return m_stats; }
    QWidget* starRow() const { return m_stars; }
    QWidget* titleLabel() const;
    QWidget* subtitleLabel() const;
    QWidget* detailLabel() const;
    // Scrolls the column when the window is too short for it.
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void fitColumn();

    Options m_options;
    CompletionContent m_content;
    double m_badgeProgress = 0.0;
    Animation* m_entrance = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_stats = nullptr;
    QWidget* m_stars = nullptr;
    QSpacerItem* m_statsGap = nullptr;
    QSpacerItem* m_starsGap = nullptr;
    Button* m_save = nullptr;
    Button* m_export = nullptr;
    Button* m_discard = nullptr;
    Button* m_close = nullptr;
};

} // namespace kestrovel
