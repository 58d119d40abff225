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

// Whether the file's last line has no line end: a sysop's editor may leave it so, and an
// addition would then run on at the end of that line. Read through a handle of its own,
// which takes no lock and so is not refused by the append's.
bool endsInsideALine(pc::Dos& dos, const base::ShortString& path)
{
    std::uint16_t handle = 0;
    if (std::uint16_t error = dos.open(path.view(), pc::openMode::readOnly, handle))
        dos.runtimeError(error);
    std::uint32_t sizeBytes = 0;
    char last = '\n';
    std::uint16_t transferred = 0;
    if (std::uint16_t error = dos.seek(handle, 0, pc::SeekOrigin::end, sizeBytes))
        dos.runtimeError(error);
    if (sizeBytes > 0) {
        std::uint32_t position = 0;
        if (std::uint16_t error = dos.seek(handle, -1, pc::SeekOrigin::end, position))
            dos.runtimeError(error);
        if (std::uint16_t error = dos.read(handle, &last, 1, transferred))
            dos.runtimeError(error);
    }
    dos.close(handle);
    return transferred == 1 && last != '\n' && last != '\r';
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
    if (endsInsideALine(dos, path))
        file.write("\r\n");
    file.write(text);
    file.close();
    return true;
}

} // namespace doorkit
