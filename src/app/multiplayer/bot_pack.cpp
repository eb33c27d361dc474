/*
 * Builds a fixed cast of bots from a table, moves them together and reports them as gaps to the
 * rider. A row's position sets its bot's seed and swing as well as its place in the answer, so
 * inserting or moving a row changes the bots after it.
 */
#include "multiplayer/bot_pack.h"

#include "core/numbers.h"
#include "domain/course_route.h"

#include <algorithm>
#include <array>

namespace kestrovel {

namespace {

struct Entry {
    const char16_t* name;
    double baseWatts;
    double startMeters;
};

constexpr std::array<Entry, 6> kEntries{{
    {u"Nico", 195.0, 8.0},
    {u"Lucía", 180.0, 22.0},
    {u"Fede", 215.0, -10.0},
    {u"Sofi", 172.0, 45.0},
    {u"Diego", 205.0, -24.0},
    {u"Vale", 225.0, 70.0},
}};

} // namespace

BotPack::BotPack()
{
    m_bots.reserve(kEntries.size());
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const Entry& e = kEntries[i];
        // The index spreads the swings apart: the third entry, i = 2, gets seed 197 and an
        // amplitude of 35 W.
        m_bots.emplace_back(Bot::Setup{
            .name = QString::fromUtf16(e.name),
            .seed = 97 * i + 3,
            .amplitudeWatts = 25.0 + 5.0 * double(i),
            .baseWatts = e.baseWatts,
            .startMeters = e.startMeters,
        });
    }
}

void BotPack::advance(const CourseRoute& route, Micros step)
{
    if (step < Micros{1})
        return;
    // A 5 s step moves the bots by 2 s; the other 3 s are dropped, not caught up later.
    const Micros taken = std::min(step, kMaxStep);
    for (Bot& bot : m_bots)
        bot.advance(route, taken);
}

std::vector<NearbyRider> BotPack::nearby(double riderDistanceMeters) const
{
    std::vector<NearbyRider> riders;
    riders.reserve(m_bots.size());
    for (const Bot& bot : m_bots) {
        riders.push_back(NearbyRider{
            .riderId = QStringLiteral("bot-") + bot.name(),
            .name = bot.name(),
            .gapMeters = roundToInt(bot.distanceMeters() - riderDistanceMeters),
            .power = roundToInt(bot.power()),
        });
    }
    return riders;
}

} // namespace kestrovel
