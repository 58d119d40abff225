// The host calls through which the DOS opens and locks files, writes them, puts them to
// disk and replaces them: the few calls whose failure or timing decides whether a BBS's
// file survives and whether two programs share it, gathered here so that tests and the
// fuzzer can make any one of them fail or wait, at any step, with any reason.
#pragma once

#include <sys/types.h>

namespace pc {

class HostFileCalls {
public:
    virtual ~HostFileCalls() = default;
    // Each is the host call of that name: its result, and errno set when it fails.
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int descriptor, const void* bytes, size_t count);
    virtual int fsync(int descriptor);
    virtual int ftruncate(int descriptor, off_t length);
    virtual int rename(const char* from, const char* to);
    virtual int close(int descriptor);
    virtual int flock(int descriptor, int operation);
};

// The calls as the host makes them.
HostFileCalls& hostFileCalls();

} // namespace pc
