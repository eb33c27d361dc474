#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kestrovel {

// The texts of the hub and the route picker in the rider's language. Every other screen speaks Spanish only, and a
// few places pick their texts by the language code itself (languageCode()). Instances hold no state.
class L10n {
public:
    virtual ~L10n() = default;

    // "es" or "en".
    virtual QString languageCode() const = 0;

    virtual QString controlConnected() const = 0;
    virtual QString controlDisconnected() const = 0;
    virtual QString ftpNeeded() const = 0;
    QString ftpLabel(int ftp) const { return QStringLiteral("FTP %1 W").arg(ftp); }
    virtual QString createProfile() const = 0;
    virtual QString menuHistory() const = 0;
    virtual QString menuAchievements() const = 0;
    virtual QString menuAccount() const = 0;
    virtual QString menuFriends() const = 0;
    virtual QString menuSettings() const = 0;
    virtual QString workoutKicker() const = 0;
    virtual QString chooseWorkout() const = 0;
    virtual QString workoutDoorHint() const = 0;
    virtual QString freeRideKicker() const = 0;
    // Also the route picker's title.
    virtual QString chooseRoute() const = 0;
    virtual QString freeRideDoorHint() const = 0;
    virtual QString chooseAnother() const = 0;
    virtual QString offerLoad(int load) const = 0;
    virtual QString dayTomorrow() const = 0;
    virtual QString dayToday() const = 0;
    virtual QString offerFavourite() const = 0;
    virtual QString offerRouteKicker() const = 0;
    // `km` comes formatted already, with one decimal.
    QString distanceKm(const QString& km) const { return km + QStringLiteral(" km"); }
    virtual QString importGpx() const = 0;
    virtual QString importGpxHint() const = 0;
    virtual QString gpxReadError(const QString& error) const = 0;
    // The keychain refused the account: the rider is signed in for this run only.
    virtual QString accountNotRemembered() const = 0;
};

class L10nEs final : public L10n {
public:
    QString languageCode() const override;
    QString controlConnected() const override;
    QString controlDisconnected() const override;
    QString ftpNeeded() const override;
    QString createProfile() const override;
    QString menuHistory() const override;
    QString menuAchievements() const override;
    QString menuAccount() const override;
    QString menuFriends() const override;
    QString menuSettings() const override;
    QString workoutKicker() const override;
    QString chooseWorkout() const override;
    QString workoutDoorHint() const override;
    QString freeRideKicker() const override;
    QString chooseRoute() const override;
    QString freeRideDoorHint() const override;
    QString chooseAnother() const override;
    QString offerLoad(int load) const override;
    QString dayTomorrow() const override;
    QString dayToday() const override;
    QString offerFavourite() const override;
    QString offerRouteKicker() const override;
    QString importGpx() const override;
    QString importGpxHint() const override;
    QString gpxReadError(const QString& error) const override;
    QString accountNotRemembered() const override;
};

class L10nEn final : public L10n {
public:
    QString languageCode() const override;
    QString controlConnected() const override;
    QString controlDisconnected() const override;
    QString ftpNeeded() const override;
    QString createProfile() const override;
    QString menuHistory() const override;
    QString menuAchievements() const override;
    QString menuAccount() const override;
    QString menuFriends() const override;
    QString menuSettings() const override;
    QString workoutKicker() const override;
    QString chooseWorkout() const override;
    QString workoutDoorHint() const override;
    QString freeRideKicker() const override;
    QString chooseRoute() const override;
    QString freeRideDoorHint() const override;
    QString chooseAnother() const override;
    QString offerLoad(int load) const override;
    QString dayTomorrow() const override;
    QString dayToday() const override;
    QString offerFavourite() const override;
    QString offerRouteKicker() const override;
    QString importGpx() const override;
    QString importGpxHint() const override;
    QString gpxReadError(const QString& error) const override;
    QString accountNotRemembered() const override;
};

// The texts for a language code: Spanish for "es", English for any other code, so a lookup never fails.
const L10n& lookupL10n(QStringView languageCode);

// The app's language for the system's preferred languages, most preferred first (QLocale::uiLanguages()): the first
// entry whose language is English or Spanish, whatever its region or script, else English. Entries may be locale
// names ("es_AR.UTF-8", "en-GB", "sr-Latn-RS") or a colon-separated list of them ("fr:es").
QString resolveLanguage(const QStringList& uiLanguages);

} // namespace kestrovel
