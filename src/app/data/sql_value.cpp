/*
 * Turns single values into readable text, finds a result row's values by column name, and builds
 * the messages of the two database exceptions. The lookups by name share one linear search, which
 * both string view types use through templates. A missing column is an exception for value() and a
 * plain false for contains().
 */
#include "data/sql_value.h"

#include <QLocale>

namespace kestrovel {

// For display only: a quote inside a text is not doubled. A double takes its shortest exact form,
// so 42.0 reads 42, like the integer.
QString sqlValueText(const SqlValue& value)
{
    struct Text {
        QString operator()(std::monostate) const { return QStringLiteral("NULL"); }
        QString operator()(qint64 v) const { return QString::number(v); }
        QString operator()(double v) const { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
        QString operator()(const QString& v) const { return QLatin1Char('\'') + v + QLatin1Char('\''); }
        QString operator()(const QByteArray& v) const
        {
            return QStringLiteral("x'") + QString::fromLatin1(v.toHex()) + QLatin1Char('\'');
        }
    };
    return std::visit(Text{}, value);
}

SqlRow::SqlRow(std::shared_ptr<const QStringList> columns, QList<SqlValue> values) :
    m_columns(std::move(columns)),
    m_values(std::move(values))
{
    // Checks the members, since the parameters have been moved from.
    Q_ASSERT(m_columns && m_columns->size() == m_values.size());
}

// A default-constructed row has no name list; the static empty one gives it something to refer to.
const QStringList& SqlRow::columns() const
{
    static const QStringList none;
    return m_columns ? *m_columns : none;
}

namespace {

// Case-sensitive; when two columns share a name, the first one wins.
template <typename View>
qsizetype indexIn(const QStringList& columns, View column)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i] == column)
            return i;
    }
    return -1;
}

// The reference points into the row's own values and lives no longer than they do.
template <typename View>
const SqlValue& valueIn(const QStringList& columns, const QList<SqlValue>& values, View column)
{
    const qsizetype index = indexIn(columns, column);
    if (index < 0)
        throw DatabaseException(QStringLiteral("The result has no column %1.").arg(column));
    return values.at(index);
}

} // namespace

const SqlValue& SqlRow::value(QStringView column) const
{
    return valueIn(columns(), m_values, column);
}

const SqlValue& SqlRow::value(QLatin1StringView column) const
{
    return valueIn(columns(), m_values, column);
}

bool SqlRow::contains(QStringView column) const
{
    return indexIn(columns(), column) >= 0;
}

bool SqlRow::contains(QLatin1StringView column) const
{
    return indexIn(columns(), column) >= 0;
}

// Compares the names themselves, not the shared pointer, so rows of two separate results can be
// equal.
bool SqlRow::operator==(const SqlRow& other) const
{
    return columns() == other.columns() && m_values == other.m_values;
}

DatabaseException::DatabaseException(const QString& message, int extendedCode) :
    std::runtime_error(message.toStdString()),
    m_extendedCode(extendedCode)
{ }

namespace {

std::string invalidDataText(const QString& table, const QStringList& lines)
{
    return QStringLiteral("Invalid data for %1:\n%2").arg(table, lines.join(QLatin1Char('\n'))).toStdString();
}

} // namespace

// The base class is initialized first, so the message is built before the lines are moved away.
InvalidDataException::InvalidDataException(const QString& table, QStringList lines) :
    std::runtime_error(invalidDataText(table, lines)),
    m_lines(std::move(lines))
{ }

} // namespace kestrovel
