/*
 * Pins how a language is picked from a list of UI languages and which texts it then yields.
 * resolveLanguage reduces the list to "es" or "en", lookupL10n turns a code into an L10n object,
 * and that object returns fixed labels or messages with a value put in. English is the fallback at
 * both steps.
 */
#include "l10n/l10n.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(ResolveLanguageTest, TheFirstEnglishOrSpanishEntryWinsWhateverItsRegionElseEnglish)
{
    // Letter case, region, encoding and modifier don't count, and one entry may itself be a
    // colon-separated list: "fr:es" gives Spanish. Entries in other languages are passed over, so
    // an unsupported first choice does not force English while a later entry matches.
    const struct Case {
        QStringList uiLanguages;
        const char* expected;
    } cases[] = {
        {{QStringLiteral("es_AR")}, "es"},
        {{QStringLiteral("es-419"), QStringLiteral("en-US")}, "es"},
        {{QStringLiteral("en_GB")}, "en"},
        {{QStringLiteral("EN-us")}, "en"},
        {{QStringLiteral("fr_FR")}, "en"},
        {{QStringLiteral("fr-FR"), QStringLiteral("es-ES")}, "es"},
        {{QStringLiteral("fr:es")}, "es"},
        {{QStringLiteral("es_AR.UTF-8@euro")}, "es"},
        {{QStringLiteral("sr-Latn-RS"), QStringLiteral("en")}, "en"},
        {{QStringLiteral("est"), QStringLiteral("es")}, "es"},
        {{QStringLiteral("C")}, "en"},
        {{QString()}, "en"},
        {{}, "en"},
        {{QStringLiteral("iw")}, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveLanguage(c.uiLanguages), QString::fromUtf8(c.expected))
            << c.uiLanguages.join(u',').toStdString();
}

TEST(LookupL10nTest, SpanishForEsAndEnglishForAnyOtherCode)
{
    EXPECT_EQ(lookupL10n(u"es").languageCode(), QStringLiteral("es"));
    // Unlike resolveLanguage, the lookup is case-sensitive: "ES" gets English, so callers need the
    // lower-case code.
    for (const QStringView code : {u"en", u"fr", u"", u"ES", u"he"})
        EXPECT_EQ(lookupL10n(code).languageCode(), QStringLiteral("en")) << code.toString().toStdString();
}

TEST(L10nTest, MessagesWithAValuePutItWhereEachLanguageSays)
{
    const L10n& es = lookupL10n(u"es");
    const L10n& en = lookupL10n(u"en");
    // Distances go in as text already formatted, decimal comma or point included; the message only
    // adds the unit.
    const struct Case {
        QString actual;
        const char* expected;
    } cases[] = {
        {es.ftpLabel(250), "FTP 250 W"},
        {en.ftpLabel(250), "FTP 250 W"},
        {es.offerLoad(63), "carga 63"},
        {en.offerLoad(63), "load 63"},
        {es.distanceKm(QStringLiteral("42,2")), "42,2 km"},
        {en.distanceKm(QStringLiteral("42.2")), "42.2 km"},
        {es.gpxReadError(QStringLiteral("falta <trk>")), "No se pudo leer el GPX: falta <trk>"},
        {en.gpxReadError(QStringLiteral("missing <trk>")), "Couldn't read the GPX: missing <trk>"},
        // The free-ride door and the route picker share one title.
        {es.chooseRoute(), "Elegí un recorrido"},
        {en.chooseRoute(), "Choose a route"},
        {es.menuSettings(), "Configuración"},
        {es.dayTomorrow(), "MAÑANA"},
        {en.offerFavourite(), "Favorite"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

} // namespace
