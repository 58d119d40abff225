#include "host/log/blocking_call_thread.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "host/standard_descriptors.h"

namespace host {

// Kept alive by the caller's object and by the thread, whichever lets go last.
struct BlockingCallThread::Shared {
    Shared()
        : doneEvent(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~Shared()
    {
        if (doneEvent >= 0)
            close(doneEvent);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool running = false;
    bool stopping = false;
    int doneEvent; // readable once a call has ended
};

namespace {

void* serve(void* argument)
{
    std::unique_ptr<std::shared_ptr<BlockingCallThread::Shared>> owned(
        static_cast<std::shared_ptr<BlockingCallThread::Shared>*>(argument));
    BlockingCallThread::Shared& shared = **owned;
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock lock(shared.mutex);
            shared.wake.wait(lock, [&] { return shared.pending || shared.stopping; });
            if (!shared.pending)
                return nullptr;
            call = std::move(shared.pending);
            shared.pending = nullptr;
        }
        call();
        {
            std::lock_guard lock(shared.mutex);
            shared.running = false;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(shared.doneEvent, &one, sizeof one);
    }
}

void drainEvent(int descriptor)
{
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t taken = read(descriptor, &count, sizeof count);
}

// The call's end by `deadline`; a signal ends the wait.
bool endedBy(int doneEvent, BlockingCallThread::Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - BlockingCallThread::Clock::now());
    pollfd request { doneEvent, POLLIN, 0 };
    return poll(&request, 1, static_cast<int>(std::max<long long>(0, left.count()))) > 0;
}

} // namespace

BlockingCallThread::BlockingCallThread()
    : m_shared(std::make_shared<Shared>())
{
}

BlockingCallThread::~BlockingCallThread()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_one();
}

bool BlockingCallThread::started()
{
    if (m_threadStarted)
        return true;
    if (m_shared->doneEvent == noDescriptor)
        return false;
    // Every signal blocked while the thread is made, so that it starts with them blocked.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto* argument = new std::shared_ptr<Shared>(m_shared);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    m_threadStarted = pthread_create(&thread, &attributes, serve, argument) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!m_threadStarted)
        delete argument;
    return m_threadStarted;
}

BlockingCallThread::Wait BlockingCallThread::run(std::function<void()> call, Clock::time_point deadline)
{
    if (!idle())
        return Wait::busy;
    if (!started()) {
        call();
        return Wait::done;
    }
    drainEvent(m_shared->doneEvent);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending = std::move(call);
        m_shared->running = true;
    }
    m_shared->wake.notify_one();
    // The call before may have said it ended only after the event was drained above: the
    // event wakes this wait, `running` tells whose end it was.
    for (;;) {
        if (!endedBy(m_shared->doneEvent, deadline))
            return Wait::late;
        drainEvent(m_shared->doneEvent);
        if (idle())
            return Wait::done;
    }
}

bool BlockingCallThread::idle() const
{
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->running;
}

} // namespace host
