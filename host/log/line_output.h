// Lines written to a descriptor that the door shares with others (standard error, a log
// file, the system log's socket) without ever holding the door: a reader that takes
// nothing (a stuck syslog daemon, a full pipe, a terminal stopped with ^S) costs a line,
// not the node.
//
// A line waits for room at most a short while, and not at all while the lines before it
// are being lost; a signal ends the wait. A line that cannot go is lost and counted, and
// the next line that goes is preceded by a note of how many were lost.
//
// The descriptor's shared file description is never changed (the BBS may hold the same
// pipe or terminal, blocking): a socket is written with MSG_DONTWAIT, a pipe or a terminal
// through a non-blocking description of its own opened on the same object.
//
// A log file can hold a writer too (a stuck NFS server, a FUSE daemon that does not
// answer), and no poll() foresees it: its writes are made by a process of its own
// (host/log/file_writer_process.h), in order. A line waits for the file system at most as
// long as for room elsewhere, and not at all while the line before it is still being
// written; one not written by then stays with the process, and counts as lost only once
// the process says it could not write it, or at the end, when it is still not written.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "host/log/file_writer_process.h"
#include "host/standard_descriptors.h"

namespace host {

// How long a line may wait for room when the lines before it went out.
inline constexpr std::chrono::milliseconds lineRoomWait { 100 };

// The note that goes before the next line written after `lostLines` lines were lost, as a
// whole record of the destination (a line with its prefix, or a datagram).
using LostLinesNote = std::function<std::string(unsigned lostLines)>;

class LineOutput {
public:
    // Lines to `descriptor`, which stays its owner's.
    explicit LineOutput(int descriptor);
    // Lines to the socket that `connect` opens (or noDescriptor), owned by this output; it is opened
    // again when the other end has gone away (a system log daemon that restarted).
    explicit LineOutput(std::function<int()> connect);
    // Lines to the file that `writer` writes.
    explicit LineOutput(std::unique_ptr<FileWriterProcess> writer);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // One record: a whole line with its "\n", or a datagram. False when it was lost.
    bool writeLine(std::string_view record, const LostLinesNote& note);
    unsigned lostLines();

private:
    enum class Method { write, send, pollThenWrite, writerProcess };
    enum class Sent { whole, lost, disconnected, pending };
    // A line handed to the writer process and not yet answered: its size, the lost lines
    // its note told of, and whether it began by ending a broken line.
    struct PendingWrite {
        std::size_t bytes;
        unsigned notedLines;
        bool startsLine;
    };

    void useDescriptor(int descriptor);
    bool connected();
    void followTarget();
    Sent sendRecord(std::string_view record);
    Sent trySend(std::string_view record);
    Sent writeThroughWriter(std::string_view record);
    void settleAnswers();
    void closeOwned();

    std::function<int()> m_connect;
    int m_target = noDescriptor; // the descriptor as its owner gave it
    struct stat m_targetStatus { };
    int m_descriptor = noDescriptor; // what is written to: the target or a description of this output's own
    int m_owned = noDescriptor; // a descriptor of this output's own, closed with it
    Method m_method = Method::write;
    bool m_datagrams = false;
    bool m_lineBroken = false; // part of a line went out: the next starts on a line of its own
    unsigned m_lostLines = 0;
    std::unique_ptr<FileWriterProcess> m_writer;
    std::deque<PendingWrite> m_pending; // oldest first
};

// Standard error, shared by every piece that writes lines there: its losses are counted once.
LineOutput& standardErrorOutput();

// Whom standard error reaches: the sysop (the BBS's log, the journal, a terminal), or the
// caller, where it is the caller's own line (inetd puts the caller's socket on 0, 1 and
// 2). Nothing meant for the sysop may go there then: the lines for standard error go to
// the system log instead. Set once at start-up, before the first line is written.
enum class StandardErrorReach { sysop, caller };
void setStandardErrorReach(StandardErrorReach reach);
StandardErrorReach standardErrorReach();

// A line on standard error as it is, with "\n" added; a loss is noted as the program's own
// line. Where standard error is the caller's, the line goes to the system log.
void writeStandardErrorLine(std::string_view line);

} // namespace host
