// The DOS's host file calls with failures put in: each call is logged, and a fault makes
// the chosen occurrence of a kind of call fail with the chosen reason, once or from then
// on. A failing write to a file made new (created exclusively) may first put part of its
// bytes in, as a disk that fills up does; one over a file that was there fails whole, as
// a write inside a block the file already has does. An interrupted call (EINTR) fails
// once, whatever the fault asks: an interruption is no state the host stays in.
#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/host_file_calls.h"

namespace testing_support {

enum class FileCall { open, write, fsync, ftruncate, rename, close, flock };

struct FileCallFault {
    FileCall call;
    int occurrence; // of that kind of call, from 1
    int error; // errno
    bool fromThenOn = false; // every later call of that kind fails too
    std::size_t partialBytes = 0; // what a failing write to a new file puts in first
    // Only writes and syncs of files made new fail, as on a full disk, where writing over
    // blocks a file already has still works.
    bool newFilesOnly = false;
};

class FaultyFileCalls final : public pc::HostFileCalls {
public:
    explicit FaultyFileCalls(std::vector<FileCallFault> faults = {})
        : m_faults(std::move(faults))
    {
    }

    struct Logged {
        FileCall call;
        std::string path; // for open and rename (its target)
        int descriptor; // for the calls on a descriptor, and what open gave
        bool failed;
        mode_t mode = 0; // for open
    };
    const std::vector<Logged>& log() const { return m_log; }

    int open(const char* path, int flags, mode_t mode) override
    {
        if (const FileCallFault* fault = due(FileCall::open))
            return failed(FileCall::open, path, -1, fault->error);
        int descriptor = pc::HostFileCalls::open(path, flags, mode);
        if (descriptor >= 0 && (flags & O_EXCL))
            m_newFiles.insert(descriptor);
        m_log.push_back({ FileCall::open, path, descriptor, descriptor < 0, mode });
        return descriptor;
    }
    ssize_t write(int descriptor, const void* bytes, size_t count) override
    {
        if (const FileCallFault* fault = due(FileCall::write, descriptor)) {
            bool first = m_counts[FileCall::write] == fault->occurrence;
            std::size_t part = first && m_newFiles.contains(descriptor) ? std::min(fault->partialBytes, count) : 0;
            if (part > 0 && pc::HostFileCalls::write(descriptor, bytes, part) > 0) {
                m_log.push_back({ FileCall::write, {}, descriptor, true });
                // The rest fails at the next try, as on a disk that is now full.
                if (!fault->fromThenOn)
                    m_faults.push_back({ FileCall::write, m_counts[FileCall::write] + 1, fault->error });
                return static_cast<ssize_t>(part);
            }
            return failed(FileCall::write, {}, descriptor, fault->error);
        }
        m_log.push_back({ FileCall::write, {}, descriptor, false });
        return pc::HostFileCalls::write(descriptor, bytes, count);
    }
    int fsync(int descriptor) override
    {
        if (const FileCallFault* fault = due(FileCall::fsync, descriptor))
            return failed(FileCall::fsync, {}, descriptor, fault->error);
        m_log.push_back({ FileCall::fsync, {}, descriptor, false });
        return pc::HostFileCalls::fsync(descriptor);
    }
    int ftruncate(int descriptor, off_t length) override
    {
        if (const FileCallFault* fault = due(FileCall::ftruncate))
            return failed(FileCall::ftruncate, {}, descriptor, fault->error);
        m_log.push_back({ FileCall::ftruncate, {}, descriptor, false });
        return pc::HostFileCalls::ftruncate(descriptor, length);
    }
    int rename(const char* from, const char* to) override
    {
        if (const FileCallFault* fault = due(FileCall::rename))
            return failed(FileCall::rename, to, -1, fault->error);
        m_log.push_back({ FileCall::rename, to, -1, false });
        return pc::HostFileCalls::rename(from, to);
    }
    // A close that fails has still closed the descriptor, as the host's does.
    int close(int descriptor) override
    {
        m_newFiles.erase(descriptor);
        const FileCallFault* fault = due(FileCall::close);
        int result = pc::HostFileCalls::close(descriptor);
        if (fault)
            return failed(FileCall::close, {}, descriptor, fault->error);
        m_log.push_back({ FileCall::close, {}, descriptor, false });
        return result;
    }

    int flock(int descriptor, int operation) override
    {
        if (const FileCallFault* fault = due(FileCall::flock))
            return failed(FileCall::flock, {}, descriptor, fault->error);
        m_log.push_back({ FileCall::flock, {}, descriptor, false });
        return pc::HostFileCalls::flock(descriptor, operation);
    }

private:
    const FileCallFault* due(FileCall call, int descriptor = -1)
    {
        int count = ++m_counts[call];
        for (const FileCallFault& fault : m_faults) {
            bool spared = fault.newFilesOnly && !m_newFiles.contains(descriptor);
            bool lasting = fault.fromThenOn && fault.error != EINTR;
            if (fault.call == call && !spared && (count == fault.occurrence || (lasting && count > fault.occurrence)))
                return &fault;
        }
        return nullptr;
    }
    int failed(FileCall call, std::string path, int descriptor, int error)
    {
        m_log.push_back({ call, std::move(path), descriptor, true });
        errno = error;
        return -1;
    }

    std::vector<FileCallFault> m_faults;
    std::map<FileCall, int> m_counts;
    std::set<int> m_newFiles;
    std::vector<Logged> m_log;
};

} // namespace testing_support
