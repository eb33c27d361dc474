/*
 * Checks how an optional workout or route name becomes an activity title and a .fit file name.
 * Both begin with "Kestrovel - ", and a missing name becomes "Rodada libre". activityName takes
 * off a leading brand and a trailing date before adding its own prefix; fitFileName gives the same
 * form of title, but also replaces characters refused in file names and limits the length in UTF-8
 * bytes.
 */
#include "domain/activity_title.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(ActivityTitleTest, TitlesFromWorkoutAndRouteNames)
{
    struct Case {
        std::optional<QString> name;
        QString title;
    };
    // A leading brand is dropped in any letter case together with the separators after it, so a
    // finished title is not prefixed twice. A date is dropped only at the end, with a four-digit
    // year and after a dash, so "Fondo 2024-05-01" keeps it. "Kestrovel - 2024-05-01" keeps its
    // date too, because no name or dash is left before it once the brand is gone.
    const Case cases[] = {
        {QStringLiteral("Fondo Z2"), QStringLiteral("Kestrovel - Fondo Z2")},
        {QStringLiteral("kestrovel · Fondo Z2"), QStringLiteral("Kestrovel - Fondo Z2")},
        {QStringLiteral("Fondo Z2 – 2024-05-01"), QStringLiteral("Kestrovel - Fondo Z2")},
        {QStringLiteral("Kestrovel"), QStringLiteral("Kestrovel - Rodada libre")},
        {std::nullopt, QStringLiteral("Kestrovel - Rodada libre")},
        {QStringLiteral("Fondo 2024-05-01"), QStringLiteral("Kestrovel - Fondo 2024-05-01")},
        {QStringLiteral("Kestrovel - Fondo Z2"), QStringLiteral("Kestrovel - Fondo Z2")},
        {QStringLiteral("  KESTROVEL-Umbral - 2023-12-31  "), QStringLiteral("Kestrovel - Umbral")},
        {QStringLiteral("Kestrovel   Sweet spot"), QStringLiteral("Kestrovel - Sweet spot")},
        {QStringLiteral("   "), QStringLiteral("Kestrovel - Rodada libre")},
        {QStringLiteral("Kestrovel - 2024-05-01"), QStringLiteral("Kestrovel - 2024-05-01")},
        {QStringLiteral("Fondo - 2024-05-01 bis"), QStringLiteral("Kestrovel - Fondo - 2024-05-01 bis")},
        {QStringLiteral("Fondo - 24-05-01"), QStringLiteral("Kestrovel - Fondo - 24-05-01")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(activityName(c.name), c.title) << c.name.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(ActivityTitleTest, FileNamesReplaceRefusedCharactersAndCollapseBlanks)
{
    struct Case {
        std::optional<QString> name;
        QString file;
    };
    // In "A/B: test?" the slash and the colon become blanks, the run of blanks after B shrinks to
    // one, and the blank left by the question mark is trimmed before .fit. Tabs and control
    // characters are treated alike, while dots stay.
    const Case cases[] = {
        {QStringLiteral("A/B: test?"), QStringLiteral("Kestrovel - A B test.fit")},
        {QStringLiteral("Kestrovel - Fondo Z2"), QStringLiteral("Kestrovel - Fondo Z2.fit")},
        {std::nullopt, QStringLiteral("Kestrovel - Rodada libre.fit")},
        {QStringLiteral("a\\b*c\"d<e>f|g"), QStringLiteral("Kestrovel - a b c d e f g.fit")},
        {QStringLiteral("x\t\ty  z"), QStringLiteral("Kestrovel - x y z.fit")},
        {QStringLiteral("Umbral ?"), QStringLiteral("Kestrovel - Umbral.fit")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("Kestrovel - .. .. etc passwd.fit")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("here\x01"), QStringLiteral("Kestrovel - nul here.fit")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitFileName(c.name), c.file);
}

TEST(ActivityTitleTest, LongFileNamesStayWithin255BytesAndKeepWholeCharacters)
{
    struct Case {
        const char* name;
        QString unit; // repeated to make the name
    };
    const Case cases[] = {
        {"ascii", QStringLiteral("a")},
        {"two-byte", QStringLiteral("ñ")},
        {"three-byte", QStringLiteral("€")},
        {"four-byte", QString::fromUcs4(U"\U0001F6B4")}, // a surrogate pair in UTF-16
        {"blank at the cut", QStringLiteral("ab ")},
    };
    for (const auto& c : cases) {
        const QString file = fitFileName(c.unit.repeated(400));
        const QByteArray bytes = file.toUtf8();
        EXPECT_LE(bytes.size(), 255) << c.name;
        // The prefix takes 12 bytes and the suffix 4, which leaves 239. Four-byte characters fill
        // at most 59 * 4 = 236 of them, giving 252, still above the floor of 247.
        EXPECT_GT(bytes.size(), 255 - 4 - 4) << c.name << ": no more is cut than one character";
        EXPECT_TRUE(file.endsWith(QStringLiteral(".fit"))) << c.name;
        EXPECT_FALSE(file.endsWith(QStringLiteral(" .fit"))) << c.name;
        EXPECT_FALSE(file.contains(QChar::ReplacementCharacter)) << c.name << ": a character was split";
        // Half a surrogate pair has no UTF-8 form, so a cut between the halves would fail this
        // round trip.
        EXPECT_EQ(QString::fromUtf8(bytes), file) << c.name;
    }

    // A name that fits is left whole.
    const QString fits = QStringLiteral("a").repeated(255 - 4 - 12);
    // 12 + 239 + 4 = 255, so the limit itself is allowed.
    EXPECT_EQ(fitFileName(fits).toUtf8().size(), 255);
    EXPECT_EQ(fitFileName(fits), QStringLiteral("Kestrovel - ") + fits + QStringLiteral(".fit"));
}

} // namespace
