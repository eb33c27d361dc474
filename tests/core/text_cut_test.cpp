/*
 * Checks that a text is cut to a maximum length in UTF-16 units without leaving half of a
 * surrogate pair.
 */
#include "core/text_cut.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(TextCutTest, CutsToTheFirstCharactersWithoutSplittingAPair)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D"); // one character, two UTF-16 units
    struct Case {
        QString text;
        qsizetype max;
        QString expected;
    };
    // With the emoji after "ab", a limit of 3 would fall inside the pair, so the cut steps back to
    // 2 units. A limit of 4 keeps the emoji whole, and a negative limit counts as 0.
    const Case cases[] = {
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abc"), 80, QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("abc"), -4, QString()},
        {QString(), 5, QString()},
        {QStringLiteral("ab") + emoji + QStringLiteral("c"), 3, QStringLiteral("ab")},
        {QStringLiteral("ab") + emoji + QStringLiteral("c"), 4, QStringLiteral("ab") + emoji},
        {emoji, 1, QString()},
        {QString::fromUtf8("ñandú y más"), 5, QString::fromUtf8("ñandú")},
    };
    for (const auto& c : cases) {
        const QString cut = cutText(c.text, c.max);
        EXPECT_EQ(cut, c.expected) << c.text.toStdString() << " / " << c.max;
        EXPECT_LE(cut.size(), std::max<qsizetype>(c.max, 0));
    }
}

} // namespace
