#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/system_clock.h"

namespace {

// Sets TZ for the test's lifetime and puts the old value back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(HostSystemClockTest, TimeOfDayIsLocalTimeSinceLocalMidnight)
{
    constexpr long secondsPerDay = 86400;
    constexpr long offsetSeconds = 5 * 3600 + 30 * 60;
    TimeZone zone("TLV-5:30"); // five and a half hours east of UTC, no daylight saving
    host::SystemClock clock;

    double sinceMidnight = std::chrono::duration<double>(clock.sinceLocalMidnight()).count();
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    long expected = (utc.tm_hour * 3600L + utc.tm_min * 60L + utc.tm_sec + offsetSeconds) % secondsPerDay;

    double difference = sinceMidnight - static_cast<double>(expected);
    // Either side of midnight the two readings may fall on different days.
    if (difference > secondsPerDay / 2)
        difference -= secondsPerDay;
    if (difference < -secondsPerDay / 2)
        difference += secondsPerDay;
    EXPECT_NEAR(difference, 0.0, 2.0);
    EXPECT_GE(sinceMidnight, 0.0);
    EXPECT_LT(sinceMidnight, static_cast<double>(secondsPerDay));
}

} // namespace
