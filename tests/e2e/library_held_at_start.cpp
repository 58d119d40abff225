// A shared library that the end-to-end tests load into the door before its own libraries
// (LD_PRELOAD), whose start-up code waits: it opens the FIFO that
// TALVERIN_TEST_HOLD_FIFO names, which blocks until the test opens it for writing. So the
// test can send a signal while the door is held where the libraries start, before main.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[gnu::constructor]] void holdUntilTheFifoIsOpened()
{
    const char* fifo = std::getenv("TALVERIN_TEST_HOLD_FIFO");
    if (fifo == nullptr)
        return;
    int descriptor = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace
