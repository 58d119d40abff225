// Calls that may block for as long as a file system takes to answer (a write or an open
// on a stuck NFS or FUSE mount, which poll() cannot foresee: a regular file always reads
// as ready), made on a thread of their own, so that the door waits for each only until its
// deadline. A call that is not done by then goes on by itself, and no other starts until
// it is; what it gives back it leaves in what it shares with its caller.
//
// The thread takes no signal (the door's handlers run on its main thread, whose waits they
// end), and nothing ever waits for it to end: the process's exit ends it, also in the
// middle of a call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace host {

class BlockingCallThread {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wait {
        done, // the call ended in time
        late, // the call was not done by the deadline, or a signal came: it goes on
        busy, // the call before is still running: this one was not started
    };

    BlockingCallThread();
    // Never waits for a call that is still running.
    ~BlockingCallThread();
    BlockingCallThread(const BlockingCallThread&) = delete;
    BlockingCallThread& operator=(const BlockingCallThread&) = delete;

    // The thread starts with the first call; where it cannot be started the call is made
    // here, as it would be without a thread.
    Wait run(std::function<void()> call, Clock::time_point deadline);
    // No call is running: a late one has ended since.
    bool idle() const;

    struct Shared;

private:
    bool started();

    std::shared_ptr<Shared> m_shared;
    bool m_threadStarted = false;
};

} // namespace host
