#include "doorkit/shared_text.h"

#include "doorkit/caller_port.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"
#include "serial/tick_timer.h"

namespace doorkit {

namespace {

constexpr std::uint8_t lockedAppend = pc::openMode::readWrite | pc::openMode::denyWrite;

// Creates the file where none is, in one step: of two nodes creating it at once, one
// creates it and the other finds it there, and neither cuts what the first wrote.
void createIfMissing(pc::Dos& dos, const base::ShortString& path)
{
    std::uint16_t handle = 0;
    std::uint16_t error = dos.createNew(path.view(), handle);
    if (error == pc::dosError::none)
        dos.close(handle);
    else if (error != pc::dosError::fileExists)
        dos.runtimeError(error);
}

// Until the tick count moves: the machine sleeps meanwhile, and the carrier and the
// caller's time are watched.
void waitATick()
{
    std::uint32_t start = pc::biosTickCount();
    while (pc::biosTickCount() == start)
        watchWhileWaiting();
}

} // namespace

bool appendToSharedFile(const base::ShortString& path, std::string_view text)
{
    pc::Dos& dos = pc::dos();
    pc::TextFile file(dos);
    file.assign(path);
    serial::TickTimer timer;
    serial::setTimer(timer, sharedFileWaitTicks);
    for (;;) {
        std::uint16_t error = file.tryAppend(lockedAppend);
        if (error == pc::dosError::none)
            break;
        if (error == pc::dosError::fileNotFound) {
            createIfMissing(dos, path);
        } else if (error == pc::dosError::sharingViolation) {
            if (serial::timerExpired(timer))
                return false;
            waitATick();
        } else {
            dos.runtimeError(error);
        }
    }
    file.write(text);
    file.close();
    return true;
}

} // namespace doorkit
