#pragma once

// A fresh database file on the real worker and a fake clock, for the repository tests.

#include "data/app_database.h"
#include "database_wait.h"
#include "fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrovel::test {

class RepositoryTest : public ::testing::Test {
protected:
    QList<SqlRow> rows(const QString& sql, QList<SqlValue> args = {}) { return await(db.select({sql, args})); }
    // The first column of the first row.
    SqlValue value(const QString& sql, QList<SqlValue> args = {})
    {
        const QList<SqlRow> result = rows(sql, std::move(args));
        if (result.isEmpty())
            throw std::runtime_error("no row");
        return result.front().at(0);
    }
    qint64 integer(const QString& sql, QList<SqlValue> args = {}) { return std::get<qint64>(value(sql, args)); }
    // A job issued after others: once it is back, everything issued before has run and been delivered.
    void drain() { await(db.select({QStringLiteral("SELECT 1")})); }
    // Now as the database stores it, in whole seconds.
    qint64 nowSeconds() const { return toUnixSeconds(clock.now()); }

    QTemporaryDir dir;
    FakeClock clock;
    AppDatabase db{dir.filePath(QStringLiteral("kestrovel.sqlite"))};
};

} // namespace kestrovel::test
