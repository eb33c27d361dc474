/*
 * Walks kMetricKeys and pins its order and texts; the set then proves that the four texts come
 * from four different keys, not from a repeated one.
 */
#include "domain/metric_key.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(MetricKey, EveryKeyOnceInTheOverlaysOrderWithItsText)
{
    QStringList texts;
    QSet<MetricKey> seen;
    for (const MetricKey key : kMetricKeys) {
        texts.append(metricKeyText(key));
        seen.insert(key);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("power"), QStringLiteral("hr"), QStringLiteral("cadence"),
                                  QStringLiteral("speed")}));
    EXPECT_EQ(seen.size(), 4);
}

} // namespace
