#include "pc/host_file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace pc {

int HostFileCalls::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t HostFileCalls::write(int descriptor, const void* bytes, size_t count)
{
    return ::write(descriptor, bytes, count);
}

int HostFileCalls::fsync(int descriptor)
{
    return ::fsync(descriptor);
}

int HostFileCalls::ftruncate(int descriptor, off_t length)
{
    return ::ftruncate(descriptor, length);
}

int HostFileCalls::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int HostFileCalls::close(int descriptor)
{
    return ::close(descriptor);
}

int HostFileCalls::flock(int descriptor, int operation)
{
    return ::flock(descriptor, operation);
}

HostFileCalls& hostFileCalls()
{
    static HostFileCalls calls;
    return calls;
}

} // namespace pc
