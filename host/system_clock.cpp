#include "host/system_clock.h"

#include <ctime>

namespace host {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

pc::Nanoseconds SystemClock::monotonic() const
{
    return duration_cast<pc::Nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// From the broken-down local time rather than by subtracting a midnight time stamp, so
// that a day with a daylight-saving change still counts from 00:00 on the wall clock.
pc::Nanoseconds SystemClock::sinceLocalMidnight() const
{
    constexpr int lastOrdinarySecond = 59;
    auto sinceEpoch = duration_cast<pc::Nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    auto wholeSeconds = std::chrono::floor<seconds>(sinceEpoch);
    std::time_t now = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local {};
    localtime_r(&now, &local);
    // A leap second (tm_sec 60) would otherwise reach past the end of the day.
    int second = local.tm_sec > lastOrdinarySecond ? lastOrdinarySecond : local.tm_sec;
    return hours(local.tm_hour) + minutes(local.tm_min) + seconds(second) + (sinceEpoch - wholeSeconds);
}

} // namespace host
