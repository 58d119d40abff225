#include "pc/idle_wait.h"

#include <algorithm>
#include <ctime>

namespace pc {

namespace {
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
} // namespace

// ppoll rather than poll for its nanosecond time-out: a wait rounded to whole
// milliseconds wakes just before the tick it waits for and has to sleep again. A signal
// ends the wait early (EINTR), which is what the termination signals want.
void PollSleeper::sleep(std::span<pollfd> descriptors, Nanoseconds timeout)
{
    std::int64_t total = std::max<std::int64_t>(timeout.count(), 0);
    timespec limit { static_cast<std::time_t>(total / nanosecondsPerSecond),
        static_cast<long>(total % nanosecondsPerSecond) };
    for (pollfd& descriptor : descriptors)
        descriptor.revents = 0;
    ppoll(descriptors.data(), descriptors.size(), &limit, nullptr);
}

Nanoseconds nextTickAt(const Clock& clock)
{
    Nanoseconds timeOfDay = clock.sinceLocalMidnight();
    // After the day's last tick the count next changes at midnight, where tick
    // `ticksPerDay` would begin.
    Nanoseconds nextTick = timeOfDayAtTick(ticksAtTimeOfDay(timeOfDay) + 1);
    return clock.monotonic() + (nextTick - timeOfDay);
}

IdleWait::IdleWait(const Clock& clock)
    : m_clock(clock)
    , m_sleeper(dynamic_cast<const ManualClock*>(&clock) ? static_cast<IdleSleeper*>(&m_noSleep) : &m_pollSleeper)
{
}

void IdleWait::noteEmptyPoll()
{
    if (m_emptyPolls < waitingAfterEmptyPolls)
        ++m_emptyPolls;
}

void IdleWait::noteDeviceActivity()
{
    m_emptyPolls = 0;
    m_lastDeviceActivity = m_clock.monotonic();
}

void IdleWait::sleep(std::span<Attachment* const> attachments)
{
    Nanoseconds timeout = std::max(gatherWaits(attachments) - m_clock.monotonic(), Nanoseconds { 0 });
    m_sleeper->sleep(m_descriptors, timeout);
    bool anyReady = std::any_of(
        m_descriptors.begin(), m_descriptors.end(), [](const pollfd& descriptor) { return descriptor.revents != 0; });
    if (anyReady)
        noteDeviceActivity();
}

// Collects the attachments' descriptors and gives the moment to wake at the latest.
Nanoseconds IdleWait::gatherWaits(std::span<Attachment* const> attachments)
{
    Nanoseconds now = m_clock.monotonic();
    Nanoseconds wakeAt = nextTickAt(m_clock);
    m_descriptors.clear();
    for (const Attachment* attachment : attachments) {
        std::vector<pollfd> requests = attachment->pollRequests();
        m_descriptors.insert(m_descriptors.end(), requests.begin(), requests.end());
        if (std::optional<Nanoseconds> deadline = attachment->nextDeadline())
            wakeAt = std::min(wakeAt, *deadline);
    }
    if (m_lastDeviceActivity && now - *m_lastDeviceActivity < deviceSettleTime)
        wakeAt = std::min(wakeAt, now + deviceSettleNap);
    return wakeAt;
}

} // namespace pc
