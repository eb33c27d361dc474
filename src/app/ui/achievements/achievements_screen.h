#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/achievements/achievements_model.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

class QScrollArea;

namespace kestrovel {

class MedalBoard;
class MedalRepository;
class MedalSync;
class SessionRepository;
class TitleBar;

// The eight medals with their tiers and the progress toward the next, in English when the app speaks English and
// in Spanish otherwise. Redraws itself when a ride is saved, a tier is stored or the service's totals arrive.
// Closes without a result. Everything in Services must outlive the page.
class AchievementsScreen : public Page {
    Q_OBJECT
public:
    struct Services {
        SessionRepository& sessions;
        MedalRepository& medals;
        MedalSync& medalSync;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // `lang`: the app's language code.
    AchievementsScreen(Services services, std::optional<QString> profileId, const QString& lang, Theme theme = {},
                       QWidget* parent = nullptr);
    ~AchievementsScreen() override;

    AchievementsModel& model() const { return *m_model; }
    MedalBoard* board() const { return m_board; }
    QScrollArea* scrollArea() const { return m_scroll; }
    TitleBar* titleBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showModel();

    Theme m_theme;
    AchievementsModel* m_model;
    TitleBar* m_bar = nullptr;
    QScrollArea* m_scroll = nullptr;
    MedalBoard* m_board = nullptr;
};

} // namespace kestrovel
