// A file that the door writes lines to (the session log), opened and written by a small
// process of its own, so that no file system holds the door: a write or an open on a
// stuck NFS server or a FUSE daemon that does not answer waits in the kernel, which
// poll() cannot foresee (a regular file always reads as ready) and a signal cannot end;
// a thread waiting there would hold even the door's exit. The door hands it each line and
// waits for its answer only until a deadline; the process writes the lines in order, and
// answers each once it is written.
//
// The process keeps nothing of the door's but the file and its socket to the door (the
// caller's line and every other descriptor are closed in it, 0, 1 and 2 are /dev/null),
// takes no termination signal, and ends once the door has gone and its call is done.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "host/outcome.h"

namespace host {

// How the process writes the file: write(2) (an empty call), or a test's write that stalls.
using FileWriteCall = std::function<ssize_t(int descriptor, std::string_view bytes)>;

class FileWriterProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the process, which opens the file with `openFile` (made there: its failure
    // comes back as it is) and writes it with `writeFile`. A process that has not said by
    // `deadline` whether the file is open is left to end by itself: a failure that begins
    // with `what` ("TALVERIN_LOG: cannot open /var/log/door.log") says so.
    static Outcome<std::unique_ptr<FileWriterProcess>> start(std::string_view what,
        const std::function<Outcome<int>()>& openFile, const FileWriteCall& writeFile, Clock::time_point deadline);
    ~FileWriterProcess();
    FileWriterProcess(const FileWriterProcess&) = delete;
    FileWriterProcess& operator=(const FileWriterProcess&) = delete;

    // Hands the bytes to the process, to be written whole (as far as the file takes them)
    // after those before them; false when the process cannot take them (it has gone, or
    // the writes waiting for it fill its socket).
    bool send(std::string_view bytes);
    // The answer to the oldest write not yet answered, the bytes it wrote, when it comes
    // by `deadline`; a signal ends the wait. Asked only while a write is due.
    std::optional<std::size_t> answerBy(Clock::time_point deadline);

private:
    explicit FileWriterProcess(int socket);

    int m_socket;
};

} // namespace host
