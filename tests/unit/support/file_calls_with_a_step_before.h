// The DOS's host file calls passed on to other calls (the host's own by default), with a
// step of the test's own before each: a wait, a look at the files, another program's try.
#pragma once

#include <sys/types.h>

#include "pc/host_file_calls.h"

namespace testing_support {

class FileCallsWithAStepBefore : public pc::HostFileCalls {
public:
    explicit FileCallsWithAStepBefore(pc::HostFileCalls& goingOnTo = pc::hostFileCalls())
        : m_calls(goingOnTo)
    {
    }

    int open(const char* path, int flags, mode_t mode) override
    {
        before();
        return m_calls.open(path, flags, mode);
    }
    ssize_t write(int descriptor, const void* bytes, size_t count) override
    {
        before();
        return m_calls.write(descriptor, bytes, count);
    }
    int fsync(int descriptor) override
    {
        before();
        return m_calls.fsync(descriptor);
    }
    int ftruncate(int descriptor, off_t length) override
    {
        before();
        return m_calls.ftruncate(descriptor, length);
    }
    int rename(const char* from, const char* to) override
    {
        before();
        return m_calls.rename(from, to);
    }
    int close(int descriptor) override
    {
        before();
        return m_calls.close(descriptor);
    }
    int flock(int descriptor, int operation) override
    {
        before();
        return m_calls.flock(descriptor, operation);
    }

protected:
    virtual void before() = 0;

private:
    pc::HostFileCalls& m_calls;
};

} // namespace testing_support
