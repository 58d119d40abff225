// The machine's idle wait. A program that waits for a key or for time to pass polls: it
// tests the keyboard and reads the tick count again and again, as fast as it can. Once a
// run of such polls has found nothing new, the machine sleeps in one poll() on every host
// descriptor until input arrives, a back end can take queued output, the next timer tick is
// due or a host piece has timed work. So a waiting door uses no CPU to speak of, and still
// answers a key, a caller's byte or a carrier change at once.
#pragma once

#include <span>
#include <vector>

#include <poll.h>

#include "pc/attachment.h"
#include "pc/clock.h"

namespace pc {

// Empty polls in a row after which the program counts as waiting. A door's wait loop makes
// a handful of polls a pass (a key test, a few tick reads), so this is some ten passes,
// well under a millisecond; a program that has work between its polls does something the
// machine sees (a port write, a BIOS call, an interrupt) long before.
inline constexpr int waitingAfterEmptyPolls = 64;

// A device may have timed work that the machine cannot see: a character shifting out at
// the programmed rate, a FIFO's character time-out. For this long after a device or the
// host was last active, the machine sleeps in short naps, so that such work is not held
// back to the next tick. One tick covers a character at every rate above 200 baud.
inline constexpr Nanoseconds deviceSettleTime = std::chrono::milliseconds(55);
inline constexpr Nanoseconds deviceSettleNap = std::chrono::microseconds(250);

// How the machine sleeps: in poll() when it runs the program; not at all on a test's
// manual clock, where waiting in real time would gain nothing and could hang the test.
class IdleSleeper {
public:
    virtual ~IdleSleeper() = default;
    // Waits until one of `descriptors` is ready (its revents set) or `timeout` has passed.
    virtual void sleep(std::span<pollfd> descriptors, Nanoseconds timeout) = 0;
};

class PollSleeper final : public IdleSleeper {
public:
    void sleep(std::span<pollfd> descriptors, Nanoseconds timeout) override;
};

// Returns at once: the program goes on polling as fast as it can.
class NoSleep final : public IdleSleeper {
public:
    void sleep(std::span<pollfd>, Nanoseconds) override { }
};

// The moment, on the clock's monotonic scale, at which the BIOS tick count next changes.
Nanoseconds nextTickAt(const Clock& clock);

class IdleWait {
public:
    // A clock that moves by itself is slept on in poll(); a manual clock moves only when
    // its test moves it, so the wait does not sleep on it.
    explicit IdleWait(const Clock& clock);

    void setSleeper(IdleSleeper& sleeper) { m_sleeper = &sleeper; }

    // A keyboard test that found no key, a tick read that found the count unchanged.
    void noteEmptyPoll();
    // The program got or did something: a key, a new tick, a BIOS service.
    void noteProgress() { m_emptyPolls = 0; }
    // A device or the host moved something: an interrupt, a port write, a ready descriptor.
    void noteDeviceActivity();
    bool programWaiting() const { return m_emptyPolls >= waitingAfterEmptyPolls; }

    // One sleep on the attachments' descriptors, until the next tick at the latest.
    void sleep(std::span<Attachment* const> attachments);

private:
    Nanoseconds gatherWaits(std::span<Attachment* const> attachments);

    const Clock& m_clock;
    PollSleeper m_pollSleeper;
    NoSleep m_noSleep;
    IdleSleeper* m_sleeper;
    int m_emptyPolls = 0;
    std::optional<Nanoseconds> m_lastDeviceActivity;
    std::vector<pollfd> m_descriptors;
};

} // namespace pc
