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

bool clockMovesByItself(const Clock& clock)
{
    return dynamic_cast<const ManualClock*>(&clock) == nullptr;
}

IdleWait::IdleWait(const Clock& clock, const BiosTimer& timer)
    : m_clock(clock)
    , m_timer(timer)
    , m_sleeper(clockMovesByItself(clock) ? static_cast<IdleSleeper*>(&m_pollSleeper) : &m_noSleep)
{
}

void IdleWait::noteEmptyPoll()
{
    if (m_emptyPolls < waitingAfterEmptyPolls)
        ++m_emptyPolls;
}

void IdleWait::noteQuietForTicks(std::uint32_t ticks, std::uint32_t lastRead)
{
    std::int64_t now = ticksAtTimeOfDay(m_timer.sinceFirstMidnight() % nanosecondsPerDay);
    if (now < lastRead)
        now += ticksPerDay; // midnight has passed since the read
    // A day is as far as the tick count looks ahead; a longer promise wakes once a day.
    std::int64_t ahead = std::min<std::int64_t>(std::int64_t { lastRead } + ticks - now, ticksPerDay);
    if (ahead > 1)
        m_programQuietUntil = m_timer.tickAfter(static_cast<std::uint32_t>(ahead));
    else
        m_programQuietUntil.reset();
}

void IdleWait::sleep(std::span<Attachment* const> attachments, std::span<Steppable* const> devices)
{
    Nanoseconds wakeAt = gatherWaits(attachments, devices);
    m_sleeper->sleep(m_descriptors, std::max(wakeAt - m_clock.monotonic(), Nanoseconds { 0 }));
    // A wake before the moment slept for came from a signal or a ready descriptor, which
    // may bring what the program must see at once (a request to end it): its next polls
    // wait for the next tick again, not for what it promised.
    if (m_clock.monotonic() < wakeAt)
        m_programQuietUntil.reset();
    exchangeReady();
}

// Collects the attachments' descriptors and gives the moment to wake at the latest.
Nanoseconds IdleWait::gatherWaits(std::span<Attachment* const> attachments, std::span<Steppable* const> devices)
{
    // A promise the clock has passed meanwhile is the usual wait for the next tick.
    Nanoseconds wakeAt = std::max(m_timer.nextTickAt(), m_programQuietUntil.value_or(Nanoseconds { 0 }));
    m_descriptors.clear();
    m_requesters.clear();
    for (Attachment* attachment : attachments) {
        std::vector<pollfd> requests = attachment->pollRequests();
        m_descriptors.insert(m_descriptors.end(), requests.begin(), requests.end());
        m_requesters.insert(m_requesters.end(), requests.size(), attachment);
        if (std::optional<Nanoseconds> deadline = attachment->nextDeadline())
            wakeAt = std::min(wakeAt, *deadline);
    }
    for (const Steppable* device : devices) {
        if (std::optional<Nanoseconds> deadline = device->nextDeadline())
            wakeAt = std::min(wakeAt, *deadline);
    }
    return wakeAt;
}

// A piece may keep to its own schedule in pump(); what woke the machine is its to take now.
void IdleWait::exchangeReady()
{
    Attachment* lastExchanged = nullptr;
    for (std::size_t index = 0; index < m_descriptors.size(); ++index) {
        if (m_descriptors[index].revents == 0 || m_requesters[index] == lastExchanged)
            continue;
        noteDeviceActivity();
        lastExchanged = m_requesters[index];
        lastExchanged->exchangeNow();
    }
}

} // namespace pc
