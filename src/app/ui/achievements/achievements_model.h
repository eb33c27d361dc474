#pragma once

#include "core/scheduler.h"
#include "domain/medal.h"
#include "domain/rider_stats.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrovel {

class MedalRepository;
class MedalSync;
class SessionRepository;
struct MedalGrant;
struct SessionSummary;
struct Theme;
template <typename T>
class Watched;

// One card of the board as it is drawn.
struct MedalCardState {
    QString medalId;
    int level = 0;
    bool locked = true;
    QString name;
    QString tierLabel;     // "Nivel 2", "Locked"
    double progress = 0.0; // 0 to 1
    QString progressText;  // "500 km / 1000 km"
    QColor color;          // the tier's, #3A3F47 when locked
    QColor borderColor;    // locked: the outline variant; else the tier colour at 45 %
    QColor textColor;      // of the tier label and the bar: the tier colour, muted when locked
    QColor nameColor;

    bool operator==(const MedalCardState&) const = default;
};

MedalCardState medalCardState(const Medal& medal, const RiderStats& stats, int storedTier, QStringView lang,
                              const Theme& theme);

// "Logros" / "Achievements".
QString achievementsTitle(QStringView lang);
// "Tus medallas" / "Your medals".
QString achievementsHeading(QStringView lang);
// "3 de 8 medallas desbloqueadas" / "3 of 8 medals unlocked".
QString unlockedCountText(int unlocked, int total, QStringView lang);
// "en" when the app speaks English, "es" otherwise.
QString medalLang(QStringView appLanguage);

// What the achievements board shows, kept current: the rider's statistics from the local history raised to the
// service's lifetime totals when it has sent them, and the highest stored tier of each medal of the profile.
//
// Several changes that arrive together (a saved ride writes the history and the tiers at once) are worked out once:
// the model recomputes on the scheduler's next turn and then emits changed().
// UI thread. The repositories, the sync and the scheduler must outlive the model.
class AchievementsModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        SessionRepository& sessions;
        MedalRepository& medals;
        MedalSync& medalSync;
        Scheduler& scheduler;
    };

    // `profileId`: the active profile's; none reads no stored tiers and lists every profile's rides.
    AchievementsModel(Services services, std::optional<QString> profileId, QString lang, QObject* parent = nullptr);
    ~AchievementsModel() override;

    const QString& lang() const { return m_lang; }
    const RiderStats& stats() const { return m_stats; }
    const QHash<QString, int>& storedTiers() const { return m_storedTiers; }
    int storedTier(const QString& medalId) const { return m_storedTiers.value(medalId, 0); }
    int unlockedCount() const { return m_unlocked; }
    int medalCount() const { return int(medals().size()); }
    // How often the statistics were worked out from the history.
    int statsComputations() const { return m_computations; }

Q_SIGNALS:
    void changed();

private:
    void scheduleUpdate();
    void update();
    void takeGrants();

    Services m_services;
    QString m_lang;
    std::unique_ptr<Watched<QList<SessionSummary>>> m_history;
    std::unique_ptr<Watched<QList<MedalGrant>>> m_grants;
    TimerHandle m_pending;
    bool m_historyChanged = true;
    RiderStats m_local;
    RiderStats m_stats;
    QHash<QString, int> m_storedTiers;
    int m_unlocked = 0;
    int m_computations = 0;
};

} // namespace kestrovel
