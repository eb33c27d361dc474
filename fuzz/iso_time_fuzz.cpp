// Feeds arbitrary texts to the reader of the service's times, alone and as the member of an answer the profile and
// medal syncs read. A text reads either as no time or as a time within the range read that is written back and read
// again unchanged; a crash, an overflow or any other outcome is a finding.
#include "core/iso_time.h"
#include "core/json_read.h"

#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace {

using kestrovel::WallTime;

void checkTime(const std::optional<WallTime>& time)
{
    if (!time)
        return;
    constexpr auto farthest = std::chrono::days{100'000'000};
    if (time->time_since_epoch() > farthest || time->time_since_epoch() < -farthest)
        __builtin_trap();
    if (kestrovel::parseIso8601(kestrovel::toIso8601Utc(*time)) != time)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with daylight saving, so texts without a zone meet its gaps and overlaps.
    qputenv("TZ", "Europe/Madrid");
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto detailed = kestrovel::parseIso8601Detailed(QString::fromUtf8(bytes));
    const auto time = kestrovel::parseIso8601(QString::fromUtf8(bytes));
    if (detailed.has_value() != time.has_value() || (detailed && detailed->time != *time))
        __builtin_trap();
    if (detailed && !detailed->calendarDate().isValid())
        __builtin_trap();
    checkTime(time);

    // The same bytes as the text of a member, read the way an answer is: undecodable bodies are refused whole.
    try {
        const auto answer = kestrovel::parseJson("{\"birthDate\":\"" + bytes + "\"}");
        checkTime(kestrovel::optionalTime(answer, "birthDate"));
    } catch (const kestrovel::DecodeError&) { }
    return 0;
}
