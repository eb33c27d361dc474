/*
 * Works out what the medal board shows from three sources: the ride history, the stored tiers and
 * the service's totals. Each source's change signal ends in scheduleUpdate(), which lets one
 * pending timer stand for any number of changes; update() then recomputes and emits changed(). The
 * history statistics are kept in m_local, so a new tier or new totals do not cause the rides to be
 * summed again. The free functions turn the results into card states and texts in English or
 * Spanish.
 */
#include "ui/achievements/achievements_model.h"

#include "backend/medal_sync.h"
#include "data/medal_repository.h"
#include "data/session_repository.h"
#include "ui/kit/theme.h"
#include "ui/views/tier_colors.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

// Compares the whole code, so any string other than "en", an empty one included, gets Spanish.
bool english(QStringView lang)
{
    return lang == u"en";
}

} // namespace

MedalCardState medalCardState(const Medal& medal, const RiderStats& stats, int storedTier, QStringView lang,
                              const Theme& theme)
{
    const int level = earnedIndex(medal, stats, storedTier);
    const bool locked = level < 1;
    const double shown = medal.shownValue(stats, level);
    const double next = medal.nextAfter(level);
    // A value of 500 toward 1000 gives 0.5. When nextAfter() gives no positive figure there is
    // nothing to divide by, and the bar is full.
    const double progress = next > 0.0 ? std::clamp(shown / next, 0.0, 1.0) : 1.0;
    const QColor color = tierColor(level);
    return MedalCardState{
        .medalId = medal.id,
        .level = level,
        .locked = locked,
        .name = medal.nameFor(lang),
        .tierLabel = medalLabel(level, lang),
        .progress = progress,
        // The next tier is never reached yet, so the figure rounds down: 99.84 km must not read "100 km / 100 km".
        .progressText = medal.fmt(std::floor(shown), lang) + QStringLiteral(" / ") + medal.fmt(next, lang),
        .color = color,
        .borderColor = locked ? theme.outlineVariant : withOpacity(color, 0.45),
        .textColor = locked ? theme.onSurfaceVariant : color,
        .nameColor = locked ? theme.onSurfaceVariant : theme.onSurface,
    };
}

QString achievementsTitle(QStringView lang)
{
    return english(lang) ? QStringLiteral("Achievements") : QStringLiteral("Logros");
}

QString achievementsHeading(QStringView lang)
{
    return english(lang) ? QStringLiteral("Your medals") : QStringLiteral("Tus medallas");
}

QString unlockedCountText(int unlocked, int total, QStringView lang)
{
    if (english(lang))
        return QStringLiteral("%1 of %2 medals unlocked").arg(unlocked).arg(total);
    return QStringLiteral("%1 de %2 medallas desbloqueadas").arg(unlocked).arg(total);
}

QString medalLang(QStringView appLanguage)
{
    return english(appLanguage) ? QStringLiteral("en") : QStringLiteral("es");
}

AchievementsModel::AchievementsModel(Services services, std::optional<QString> profileId, QString lang,
                                     QObject* parent) :
    QObject(parent),
    m_services(services),
    m_lang(medalLang(lang))
{
    m_history = m_services.sessions.watchHistory(profileId);
    connect(m_history.get(), &WatchedResult::changed, this, [this] {
        // Marks the rides for a new summing; the other two sources leave this flag alone.
        m_historyChanged = true;
        scheduleUpdate();
    });
    connect(&m_services.medalSync, &Observable::changed, this, &AchievementsModel::scheduleUpdate);
    if (profileId) {
        m_grants = m_services.medals.watchAll(*profileId);
        connect(m_grants.get(), &WatchedResult::changed, this, &AchievementsModel::takeGrants);
    }
    // Before the first lists arrive: an empty history and no stored tiers, and the service's totals if known.
    update();
}

AchievementsModel::~AchievementsModel() = default;

void AchievementsModel::takeGrants()
{
    // Rebuilt from nothing each time, so a medal whose grants are gone drops back to tier 0.
    m_storedTiers.clear();
    if (const auto& grants = m_grants->latest()) {
        for (const MedalGrant& grant : *grants) {
            // A new entry starts at 0, so grants of tiers 1, 3 and 2 for one medal leave 3,
            // whatever their order.
            int& tier = m_storedTiers[grant.medalId];
            tier = std::max(tier, grant.tier);
        }
    }
    scheduleUpdate();
}

void AchievementsModel::scheduleUpdate()
{
    if (m_pending.isActive())
        return;
    m_pending = m_services.scheduler.singleShot(Millis(0), [this] { update(); });
}

void AchievementsModel::update()
{
    // The constructor calls this directly, without a timer; here the handle is cleared either way,
    // so the next change can schedule again.
    m_pending.cancel();
    if (m_historyChanged) {
        m_historyChanged = false;
        // The flag starts out true, so the first run always computes, from an empty list if the
        // history has not arrived.
        m_local = RiderStats::from(m_history->latest().value_or(QList<SessionSummary>{}));
        ++m_computations;
    }
    const std::optional<RiderStats>& server = m_services.medalSync.stats();
    m_stats = server ? RiderStats::merge(m_local, *server) : m_local;
    m_unlocked = int(std::count_if(medals().begin(), medals().end(), [this](const Medal& medal) {
        // The same threshold that medalCardState() uses for its lock, so the count agrees with the
        // cards.
        return earnedIndex(medal, m_stats, storedTier(medal.id)) >= 1;
    }));
    Q_EMIT changed();
}

} // namespace kestrovel
