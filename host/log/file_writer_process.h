// A file that the door writes lines to (the session log), opened and written by a small
// process of its own, so that no file system holds the door: a write or an open on a
// stuck NFS server or a FUSE daemon that does not answer waits in the kernel, which
// poll() cannot foresee (a regular file always reads as ready) and a signal cannot end;
// a thread waiting there would hold even the door's exit. The door waits for each answer
// only until its deadline; the process goes on with its call, and once it answers, its
// answer is read.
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

    enum class Wait {
        done, // answered in time
        late, // not answered by the deadline, or a signal came: the write goes on
        busy, // the write before is still going on: these bytes were not sent
    };
    struct Written {
        Wait wait;
        std::size_t bytes; // written, when done
    };
    // Has the bytes written, all of them as far as the file takes them, and waits for the
    // answer until `deadline`.
    Written write(std::string_view bytes, Clock::time_point deadline);
    // The bytes that a late write wrote, once the process has answered.
    std::optional<std::size_t> lateAnswer();

private:
    explicit FileWriterProcess(int socket);
    std::optional<std::size_t> answerBy(Clock::time_point deadline);

    int m_socket;
    bool m_answerDue = false;
};

} // namespace host
