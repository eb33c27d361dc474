/*
 * Holds the interface texts in Spanish and English and chooses between them. resolveLanguage()
 * reduces the user's ordered language preferences to "es" or "en", and lookupL10n() turns that
 * code into one of two shared objects. Both classes answer the same set of methods, so a text
 * added to one needs its counterpart in the other. Most texts are fixed; the load and the GPX
 * error take an argument.
 */
#include "l10n.h"

namespace kestrovel {

// The code lookupL10n() compares with, so looking up an object's own code gives that object again.
QString L10nEs::languageCode() const
{
    return QStringLiteral("es");
}
QString L10nEs::controlConnected() const
{
    return QStringLiteral("Control conectado");
}
QString L10nEs::controlDisconnected() const
{
    return QStringLiteral("Control desconectado");
}
QString L10nEs::ftpNeeded() const
{
    return QStringLiteral("Hace falta un FTP para calcular los objetivos");
}
QString L10nEs::createProfile() const
{
    // The Spanish imperatives use the "vos" forms (Creá, Elegí, Importá); new texts should match.
    return QStringLiteral("Creá tu perfil");
}
QString L10nEs::menuHistory() const
{
    return QStringLiteral("Historial");
}
QString L10nEs::menuAchievements() const
{
    return QStringLiteral("Logros");
}
QString L10nEs::menuAccount() const
{
    return QStringLiteral("Cuenta");
}
QString L10nEs::menuFriends() const
{
    return QStringLiteral("Amigos");
}
QString L10nEs::menuSettings() const
{
    return QStringLiteral("Configuración");
}
QString L10nEs::workoutKicker() const
{
    // The capitals are part of the text, here and in the other kickers and day names; a
    // translation must bring its own.
    return QStringLiteral("ENTRENAMIENTO");
}
QString L10nEs::chooseWorkout() const
{
    return QStringLiteral("Elegir entrenamiento");
}
QString L10nEs::workoutDoorHint() const
{
    return QStringLiteral("Bloques de potencia a tu FTP");
}
QString L10nEs::freeRideKicker() const
{
    return QStringLiteral("RODADA LIBRE");
}
QString L10nEs::chooseRoute() const
{
    return QStringLiteral("Elegí un recorrido");
}
QString L10nEs::freeRideDoorHint() const
{
    return QStringLiteral("Pendiente real, sin objetivos de watts");
}
QString L10nEs::chooseAnother() const
{
    return QStringLiteral("Elegir otro");
}
QString L10nEs::offerLoad(int load) const
{
    // A plain %1 adds no digit grouping: a load of 1200 reads "carga 1200".
    return QStringLiteral("carga %1").arg(load);
}
QString L10nEs::dayTomorrow() const
{
    return QStringLiteral("MAÑANA");
}
QString L10nEs::dayToday() const
{
    return QStringLiteral("HOY");
}
QString L10nEs::offerFavourite() const
{
    return QStringLiteral("Favorito");
}
QString L10nEs::offerRouteKicker() const
{
    return QStringLiteral("RECORRIDO");
}
QString L10nEs::importGpx() const
{
    return QStringLiteral("Importar GPX");
}
QString L10nEs::importGpxHint() const
{
    // Adjacent literals join into one string, so the space at the end of the first piece is what
    // separates the words.
    return QStringLiteral("Importá un archivo GPX y pedaleá la ruta con su altimetría real: el rodillo endurece en las "
                          "subidas y afloja en las bajadas.");
}
QString L10nEs::gpxReadError(const QString& error) const
{
    // The error is appended as it comes, in whatever language it was written.
    return QStringLiteral("No se pudo leer el GPX: ") + error;
}

QString L10nEs::accountNotRemembered() const
{
    // Decoded from UTF-8 at each call, whereas QStringLiteral builds its data at compile time; the
    // resulting text is the same.
    return QString::fromUtf8("No se pudo guardar la cuenta en el llavero: esta computadora no recordará este inicio "
                             "de sesión y la próxima vez tendrás que volver a entrar.");
}

// English is also the fallback for every language without texts of its own.
QString L10nEn::languageCode() const
{
    return QStringLiteral("en");
}
QString L10nEn::controlConnected() const
{
    return QStringLiteral("Control connected");
}
QString L10nEn::controlDisconnected() const
{
    return QStringLiteral("Control disconnected");
}
QString L10nEn::ftpNeeded() const
{
    return QStringLiteral("You need an FTP to compute the targets");
}
QString L10nEn::createProfile() const
{
    return QStringLiteral("Create your profile");
}
QString L10nEn::menuHistory() const
{
    return QStringLiteral("History");
}
QString L10nEn::menuAchievements() const
{
    return QStringLiteral("Achievements");
}
QString L10nEn::menuAccount() const
{
    return QStringLiteral("Account");
}
QString L10nEn::menuFriends() const
{
    return QStringLiteral("Friends");
}
QString L10nEn::menuSettings() const
{
    return QStringLiteral("Settings");
}
QString L10nEn::workoutKicker() const
{
    return QStringLiteral("WORKOUT");
}
QString L10nEn::chooseWorkout() const
{
    return QStringLiteral("Choose a workout");
}
QString L10nEn::workoutDoorHint() const
{
    return QStringLiteral("Power blocks at your FTP");
}
QString L10nEn::freeRideKicker() const
{
    return QStringLiteral("FREE RIDE");
}
QString L10nEn::chooseRoute() const
{
    return QStringLiteral("Choose a route");
}
QString L10nEn::freeRideDoorHint() const
{
    return QStringLiteral("Real grade, no power targets");
}
QString L10nEn::chooseAnother() const
{
    return QStringLiteral("Choose another");
}
QString L10nEn::offerLoad(int load) const
{
    return QStringLiteral("load %1").arg(load);
}
QString L10nEn::dayTomorrow() const
{
    return QStringLiteral("TOMORROW");
}
QString L10nEn::dayToday() const
{
    return QStringLiteral("TODAY");
}
QString L10nEn::offerFavourite() const
{
    // The text has the American spelling, unlike the method's name.
    return QStringLiteral("Favorite");
}
QString L10nEn::offerRouteKicker() const
{
    return QStringLiteral("ROUTE");
}
QString L10nEn::importGpx() const
{
    return QStringLiteral("Import GPX");
}
QString L10nEn::importGpxHint() const
{
    return QStringLiteral("Import a GPX file and ride the route with its real elevation: the trainer stiffens on the "
                          "climbs and eases on the descents.");
}
QString L10nEn::gpxReadError(const QString& error) const
{
    // Ends in a colon and a space like the Spanish text, since the error follows directly.
    return QStringLiteral("Couldn't read the GPX: ") + error;
}

QString L10nEn::accountNotRemembered() const
{
    return QStringLiteral("Couldn't store the account in the keychain: this computer won't remember this sign-in, "
                          "so you'll have to sign in again next time.");
}

// Both objects are built on the first call, which C++ makes thread-safe for local statics, and
// live until the program ends, so a caller may keep the reference.
const L10n& lookupL10n(QStringView languageCode)
{
    static const L10nEs spanish;
    static const L10nEn english;
    // An exact comparison: "ES" or "es_AR" would give English. Locale names have to pass through
    // resolveLanguage() first.
    if (languageCode == u"es")
        return spanish;
    return english;
}

namespace {

// The language subtag of a locale name, lower case, with the deprecated codes replaced as the locale standards do.
QString languageOf(QStringView name)
{
    // Stops at the first character that is not a letter, so "es_AR.UTF-8" and "es-AR" both give
    // "es". A name that starts with none gives an empty string, which matches no language.
    qsizetype end = 0;
    while (end < name.size() && name[end].isLetter())
        ++end;
    const QString language = name.first(end).toString().toLower();
    if (language == u"iw")
        return QStringLiteral("he");
    if (language == u"in")
        return QStringLiteral("id");
    if (language == u"ji")
        return QStringLiteral("yi");
    return language;
}

} // namespace

// The order of the list is the order of preference, and the first supported language wins:
// {"fr_FR", "es_AR", "en_US"} gives "es", because French is passed over.
QString resolveLanguage(const QStringList& uiLanguages)
{
    for (const QString& entry : uiLanguages) {
        // One entry may itself be a colon-separated list, the form of the LANGUAGE variable on
        // Linux. "fr::es" yields "fr" and "es", as empty parts are dropped. The parts are views
        // into `entry`, which outlives the inner loop.
        for (const QStringView name : QStringView(entry).split(u':', Qt::SkipEmptyParts)) {
            const QString language = languageOf(name.trimmed());
            // The whole subtag has to match, so a three-letter "eng" is passed over. A language
            // added to lookupL10n() has to be accepted here too, or it is never chosen.
            if (language == u"en" || language == u"es")
                return language;
        }
    }
    // Reached for an empty list as well; agrees with the fallback of lookupL10n().
    return QStringLiteral("en");
}

} // namespace kestrovel
