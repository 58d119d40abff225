// DOS as the program sees it: the command line and environment, files by handle with
// open modes and DOS error codes, the exit chain, halt, run-time errors and the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "pc/dos_paths.h"
#include "pc/host_file_calls.h"

namespace pc {

class Machine;

namespace dosError {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t invalidAccessCode = 12;
inline constexpr std::uint16_t writeFault = 29;
inline constexpr std::uint16_t sharingViolation = 32;
inline constexpr std::uint16_t diskFull = 39; // "insufficient disk space"
inline constexpr std::uint16_t fileExists = 80;
} // namespace dosError

// Run-time error numbers of the program's run-time library.
namespace runtimeError {
inline constexpr int diskReadError = 100; // a record read came up short
inline constexpr int diskWriteError = 101; // a write came up short
inline constexpr int fileNotAssigned = 102;
inline constexpr int fileNotOpen = 103;
inline constexpr int fileNotOpenForInput = 104;
inline constexpr int fileNotOpenForOutput = 105;
inline constexpr int heapOverflow = 203;
inline constexpr int invalidPointer = 204; // freeing a block the heap did not give
} // namespace runtimeError

// Open modes: access in bits 0-2, sharing in bits 4-6.
namespace openMode {
inline constexpr std::uint8_t readOnly = 0x00;
inline constexpr std::uint8_t writeOnly = 0x01;
inline constexpr std::uint8_t readWrite = 0x02;
inline constexpr std::uint8_t denyAll = 0x10;
inline constexpr std::uint8_t denyWrite = 0x20;
inline constexpr std::uint8_t denyRead = 0x30;
inline constexpr std::uint8_t denyNone = 0x40;
} // namespace openMode

namespace fileAttribute {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volumeLabel = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
} // namespace fileAttribute

enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

using ExitProc = void (*)();
// A text device the program's output goes through.
using TextOutputProc = void (*)(std::string_view text);

// How the program's end reaches the host: a real exit of the process, or, in tests, a
// thrown ProgramEnded so that end paths can run inside a test.
enum class HaltMode { exitProcess, throwProgramEnded };

// How the program ended, as DOS tells the parent (int 21h AH=4Dh gives it in AH).
enum class TerminationType { normal, breakRequest, runtimeError };

struct ProgramEnded {
    int exitCode;
};

// A calendar date as DOS keeps it.
struct DosDate {
    std::uint16_t year = 1980;
    std::uint8_t month = 1; // 1 to 12
    std::uint8_t day = 1; // 1 to 31
    bool operator==(const DosDate&) const = default;
};

struct DosConfig {
    std::string programPath = "TALVERIN.EXE"; // what paramStr(0) gives
    std::vector<std::string> arguments; // without the program name
    std::vector<std::string> environment; // NAME=value
    DriveMap drives;
    std::size_t heapBytes = 524288;
    HaltMode haltMode = HaltMode::exitProcess;
    // The date at start, as the host's local calendar gives it (1980-01-01, DOS's date
    // with nobody to set it, unless the host sets it).
    DosDate startDate;
};

class Dos {
public:
    static constexpr std::uint16_t largestBlockBytes = 65521;
    // Handles 0 to 4 are the standard devices; files get the lowest free one from 5 on.
    static constexpr std::uint16_t firstFileHandle = 5;
    static constexpr std::size_t maxOpenFiles = 20;

    Dos(Machine& machine, DosConfig config);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Get date (int 21h AH=2Ah): as DOS keeps it, the date at start, moved on a day each
    // time the BIOS tick count passes midnight.
    DosDate date() const;

    // Command line and environment.
    int paramCount() const;
    base::ShortString paramStr(int index) const; // 1 is the first argument
    base::ShortString getEnv(std::string_view name) const;

    // Files (int 21h). Each returns 0 or a DOS error code. A file that nobody may write
    // has the read-only attribute: it refuses write access, create and remove with error
    // 5, for root too. Descriptors are closed on exec and with the Dos.
    //
    // Only regular files are files, and no call waits for anything: a FIFO, socket or
    // device is no file to getAttributes (error 2, so an existence test finds nothing
    // there), and open and create refuse it as they refuse a directory (error 5), without
    // waiting in the host's open or read for a writer that never comes.
    //
    // File sharing stands on the host's advisory locks (flock), which every process that
    // runs this DOS honours: an open with a sharing mode that denies others anything
    // (deny-all, deny-write, deny-read) holds the file alone against every other such open,
    // here or in another process, which gets error 32 (sharing violation) at once, without
    // waiting. The lock is on the file the path names once it is taken: a file put in
    // another's place under that name between the open and the lock is let go, and the
    // file the name names now is opened and locked instead. Opens in compatibility or
    // deny-none mode, and creates, take no lock and are never refused, just as the
    // programs on the host that take no lock (the BBS's own) are not: nothing that opened
    // a file before is kept from it now.
    //
    // A file is opened to write, created or replaced through a symbolic link only when each
    // link on the way is this process's user's, root's or that of the file's owner: error 5
    // otherwise, the log naming the link (followed_links.h). Reading follows any link.
    std::uint16_t getAttributes(std::string_view path, std::uint8_t& attributes);
    std::uint16_t open(std::string_view path, std::uint8_t mode, std::uint16_t& handle);
    std::uint16_t create(std::string_view path, std::uint16_t& handle);
    // Create new file (int 21h AH=5Bh): creates the file only where none is, in one step
    // (the host's exclusive create), so that of two processes creating it at once one gets
    // error 80 (file exists) and nothing that the other wrote is cut. Takes no lock.
    std::uint16_t createNew(std::string_view path, std::uint16_t& handle);
    // A transfer that stops early (end of file, disk full) is no error: `transferred` says
    // how far it got. A write of zero bytes cuts the file at the current position.
    std::uint16_t read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& transferred);
    std::uint16_t write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& transferred);
    std::uint16_t seek(std::uint16_t handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position);
    // Cuts the file at the handle's current position (a write of zero bytes).
    std::uint16_t truncate(std::uint16_t handle);
    // Commit file (int 21h AH=68h): what was written through the handle is on the disk
    // when it returns. Error 29 (write fault) when the disk could not take it.
    std::uint16_t commitFile(std::uint16_t handle);
    // From now on every write through the handle goes to the end of the file, wherever
    // anyone else has written meanwhile: the host's append mode, so that writers sharing a
    // file add to it and never write over each other. Reads and seeks are as before.
    std::uint16_t writeAtEnd(std::uint16_t handle);
    std::uint16_t close(std::uint16_t handle);
    // Creates the new file that is to take the place of the file `path` names as a whole:
    // exclusively (never through a link, never over a file already there), under a name no
    // other file holds, beside the file itself (a symbolic link's target, so that the link
    // stays), open to nobody else until it has that file's owner and permission bits. It
    // is written through the handle as any file. Error 5 when the new file could not be
    // the old one's faithful heir, so that only a rewrite in place keeps the file as it
    // is: the directory takes no new file (closed, or full), the owner cannot be kept, the
    // file carries extended attributes (POSIX ACLs among them) that a new file would not
    // have, or it has more than one name (hard links), which a new file would part. The
    // old file is then untouched. Closing the handle without commitReplacement removes the
    // new file, as do the program's end, however it comes, and the end of the Dos.
    std::uint16_t createReplacement(std::string_view path, std::uint16_t& handle);
    // Puts the replacement in place of its file in one step, so that a reader finds either
    // the old file or the new one, never a cut one, and closes the handle: the new file is
    // synced to the disk first and the directory after the rename, so that a power loss
    // too leaves one of the two, whole. A replacement that a write came up short on is
    // never put in place. On failure the new file is removed, the old one stays as it
    // was, and the error says why: 39 (disk full) when the disk or the user's quota had no
    // room for it, where a rewrite in place, which takes no new block, may still succeed;
    // 29 (write fault) when the disk failed it or the file may grow no further (the
    // process's file size limit), which a rewrite would meet as well; otherwise the DOS
    // error of the rename. A directory that cannot be synced after the rename is no
    // failure: the new file is in place for every reader, and at worst a power loss
    // brings the old one back, whole.
    std::uint16_t commitReplacement(std::uint16_t handle);
    // Takes away every replacement not yet committed, as the end of the program does
    // however it comes: a replacement never outlives the program that made it.
    void discardReplacements();
    // Removes what replacements of the file `path` names, made by runs that were killed
    // before they put them in place, left beside it: the files under a replacement's
    // names that were last written more than a minute ago. Nothing else is touched.
    void removeStaleReplacements(std::string_view path);
    std::uint16_t remove(std::string_view path);
    // Handle 2: here the BBS's log, which the host shows when there is no console.
    void writeStandardError(std::string_view line);
    // A line of the program's own for the BBS's log, which is no failure.
    void writeDoorLog(std::string_view line);
    // The host file a DOS path names, for the BBS's log: an absolute path, the names
    // found as they are on disk (their letter case, one separator each); a path whose
    // directory is missing, as given. The local screen keeps the program's own texts.
    std::string hostPathOf(std::string_view path) const;
    // The host calls that writes, syncs and replacements go through; only tests and the
    // fuzzer put others in, to make them fail.
    void setHostFileCalls(HostFileCalls& calls) { m_files = &calls; }

    // The exit chain: each handler saves the one before it and puts it back when it runs.
    ExitProc exitProc() const { return m_exitProc; }
    void setExitProc(ExitProc proc) { m_exitProc = proc; }
    int exitCode() const { return m_exitCode; }
    // Runs the exit chain and ends the program with that exit code.
    [[noreturn]] void halt(int exitCode);
    // The same for a break request that the program did not refuse.
    [[noreturn]] void haltOnBreak(int exitCode);
    // From the first halt on: the exit chain runs, the program is on its way out.
    bool halting() const { return m_halting; }
    TerminationType terminationType() const { return m_terminationType; }
    // The program's standard output device, which takes the run-time error report. A
    // program whose output is its screen unit installs that unit's writer, so that the
    // report keeps to the unit's window; with none, the BIOS teletype writes it.
    void setStandardOutput(TextOutputProc proc) { m_standardOutput = proc; }
    // Writes the report line to standard output and the log, then ends as halt does. Raised
    // inside an exit handler, it ends the program after the handlers still in the chain.
    // The log's copy of the line also names the file call that failed with that error, when
    // it was the last file call, as "(opening /srv/bbs/CONFIG.1 for reading and writing)":
    // the screen keeps the line as the program's run-time library words it.
    [[noreturn]] void runtimeError(int errorNumber);

    // The heap: blocks of up to 65521 bytes; an allocation beyond the budget is
    // run-time error 203. Each block counts as its size rounded up to 8 bytes, and comes
    // zero-filled. Freeing a block that getMem did not give is run-time error 204.
    void* getMem(std::uint16_t sizeBytes);
    void freeMem(void* block, std::uint16_t sizeBytes);
    std::size_t memAvail() const;

private:
    // A file made by createReplacement and the file it is to replace, both host paths.
    struct Replacement {
        std::string newFile;
        std::string target;
        bool cameShort = false; // a write stopped early: the new file is not whole
        bool noRoom = false; // ... for want of room on the disk or in the quota
    };
    // The host path that getAttributes found for a DOS path. The program asks whether a
    // file exists and then opens it: the open takes this look-up instead of walking the
    // same path again. Any other file call ends it, so it never outlives the pair.
    struct LookUp {
        std::string dosPath;
        ResolvedPath resolved;
    };

    struct HeapBlock {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t accountedBytes;
    };

    // The last file call, when it failed: its DOS error and what it was doing to which file.
    struct FailedFileCall {
        std::uint16_t error;
        std::string description;
    };

    // The file calls on the host; the public ones note each outcome and call these.
    std::uint16_t lookUpAttributes(std::string_view path, std::uint8_t& attributes);
    std::uint16_t openFile(std::string_view path, std::uint8_t mode, std::uint16_t& handle);
    std::uint16_t createFile(std::string_view path, std::uint16_t& handle);
    std::uint16_t createNewFile(std::string_view path, std::uint16_t& handle);
    std::uint16_t readFile(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& transferred);
    std::uint16_t writeFile(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& transferred);
    std::uint16_t truncateFile(std::uint16_t handle);
    std::uint16_t createReplacementFile(std::string_view path, std::uint16_t& handle);
    std::uint16_t commitReplacementFile(std::uint16_t handle);
    std::uint16_t removeFile(std::string_view path);
    // Keeps the call's outcome as the last file call's and gives its error back.
    std::uint16_t noted(
        std::uint16_t error, std::string_view doing, const std::string& file, std::string_view how = {});
    // The host file that an open handle stands for.
    std::string hostFileOf(std::uint16_t handle) const;
    // The log's report line: the screen's, and the failed file call when it gave that error.
    std::string logReportLine(std::string_view line, int errorNumber) const;

    ResolvedPath resolve(std::string_view path);
    // The host descriptor of an open handle, or -1.
    int descriptorOf(std::uint16_t handle) const;
    // One try at opening a host file with its sharing lock: the descriptor (or -1), the
    // DOS error, and whether the file was replaced under its name before it was locked.
    struct OpenTry {
        int descriptor = -1;
        std::uint16_t error = dosError::none;
        bool replaced = false;
    };
    OpenTry openOnce(const std::string& hostPath, int flags, int lock);
    // Opens the host file and gives it a handle, or closes it again and gives the error.
    std::uint16_t openHandle(const std::string& hostPath, int flags, int lock, std::uint16_t& handle);
    std::uint16_t addHandle(int descriptor);
    void discardReplacement(std::uint16_t handle);
    void syncDirectoryOf(const std::string& file);
    void runExitChain();
    void showReportLine(std::string_view line);

    Machine& m_machine;
    DosConfig m_config;
    HostFileCalls* m_files = &hostFileCalls();
    std::map<std::uint16_t, int> m_handles; // DOS handle to host descriptor
    std::map<std::uint16_t, Replacement> m_replacements; // handles of replacements not yet committed
    std::optional<LookUp> m_lastLookUp;
    std::optional<FailedFileCall> m_lastFailedCall;
    // Why the call under way refused its file, when the DOS error alone does not say.
    std::string m_refusalReason;
    ExitProc m_exitProc = nullptr;
    TextOutputProc m_standardOutput = nullptr;
    int m_exitCode = 0;
    bool m_halting = false;
    TerminationType m_terminationType = TerminationType::normal;
    std::map<void*, HeapBlock> m_heapBlocks;
    std::size_t m_heapUsed = 0;
};

} // namespace pc
