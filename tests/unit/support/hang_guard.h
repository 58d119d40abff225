// A write or a wait that blocks after all is cut short after a few seconds (SIGALRM ends
// it with EINTR), so that the test fails instead of hanging.
#pragma once

#include <csignal>
#include <unistd.h>

namespace testing_support {

class HangGuard {
public:
    static constexpr unsigned guardSeconds = 5;

    HangGuard()
    {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &m_previous);
        alarm(guardSeconds);
    }
    ~HangGuard()
    {
        alarm(0);
        sigaction(SIGALRM, &m_previous, nullptr);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    struct sigaction m_previous { };
};

} // namespace testing_support
