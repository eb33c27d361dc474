#include "domain/activity_title.h"

#include <QRegularExpression>

namespace kestrovel {

namespace {

const QString kTitlePrefix = QStringLiteral("Kestrovel - ");
const QString kFitSuffix = QStringLiteral(".fit");
// File systems limit a name to 255 bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

const QRegularExpression& leadingProductWord()
{
    static const QRegularExpression re(QStringLiteral("^kestrovel\\s*(?:[·-]\\s*)?"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& trailingDate()
{
    static const QRegularExpression re(QStringLiteral("\\s*[-–]\\s*[0-9]{4}-[0-9]{2}-[0-9]{2}\\s*\\z"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& blankRuns()
{
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool refusedInFileName(QChar c)
{
    switch (c.unicode()) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        // Control characters (a NUL above all) break paths on some systems.
        return c.category() == QChar::Other_Control;
    }
}

// The longest prefix of `text` whose UTF-8 form fits in `maxBytes`, never splitting a character.
QString utf8Prefix(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        qsizetype units = 1;
        qsizetype width = 3; // a lone surrogate is written as U+FFFD
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            units = 2;
            width = 4;
        } else if (c < 0x80) {
            width = 1;
        } else if (c < 0x800) {
            width = 2;
        }
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString activityName(const std::optional<QString>& workoutName)
{
    QString s = workoutName.value_or(QString()).trimmed();
    s.remove(leadingProductWord());
    s = s.trimmed();
    s.remove(trailingDate());
    s = s.trimmed();
    return kTitlePrefix + (s.isEmpty() ? QStringLiteral("Rodada libre") : s);
}

QString fitFileName(const std::optional<QString>& workoutName)
{
    return fitFileName(workoutName, QString());
}

QString fitFileName(const std::optional<QString>& workoutName, const QString& tag)
{
    QString name = activityName(workoutName);
    for (QChar& c : name) {
        if (refusedInFileName(c))
            c = QLatin1Char(' ');
    }
    name.replace(blankRuns(), QStringLiteral(" "));
    name = name.trimmed();
    const QString ending = (tag.isEmpty() ? QString() : QLatin1Char(' ') + tag) + kFitSuffix;
    // Cut before the ending so a long name keeps it; the cut may leave a blank at the end.
    name = utf8Prefix(name, kMaxFileNameBytes - ending.toUtf8().size()).trimmed();
    return name + ending;
}

} // namespace kestrovel
