// The screen dump: at program end, the final local screen written to a file, for a
// script or a test to read.
//
// The file holds each row as UTF-8 text of exactly 80 characters, nothing trimmed; an
// empty line; each row's 80 attribute bytes as 160 upper-case hex digits; and the line
// "cursor COLUMN ROW", counted from 1.
#pragma once

#include <string>

#include "host/log/failure_lines.h"
#include "pc/attachment.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace host {

std::string formatScreenDump(const pc::Memory& memory, const pc::Bios& bios);

class ScreenDump final : public pc::Attachment {
public:
    ScreenDump(const pc::Memory& memory, const pc::Bios& bios, std::string path, const FailureLines& failures)
        : m_memory(memory)
        , m_bios(bios)
        , m_path(std::move(path))
        , m_failures(failures)
    {
    }

    // Writes a new file beside the dump and renames it over the dump, so that a reader
    // never finds half a screen. The new file is made under a random name that nothing
    // held before (no link planted there is followed, no file there is written), for the
    // owner only until it is whole; then it takes the dump's mode (0644 less the umask)
    // and is renamed. A failure is reported as every host failure is, and leaves nothing
    // behind.
    void atExit() override;

private:
    const pc::Memory& m_memory;
    const pc::Bios& m_bios;
    std::string m_path;
    const FailureLines& m_failures;
};

} // namespace host
