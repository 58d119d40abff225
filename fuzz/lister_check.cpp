// TALVERIN.INI as `talverin --check` reads it (app/lister_check.cpp): lines of any length,
// CR, LF and Ctrl-Z anywhere, any bytes in the colour lines, each colour line followed
// through the node line on both screens.
//
// Input: the settings file's bytes. The node directory it names is looked up in a small
// tree of its own that holds one node file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/lister_check.h"
#include "doorhost/door_check.h"
#include "fuzz/fuzz_machine.h"

namespace {

void breakInvariant(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// The settings file and the node directory NODES, as host files of one directory.
class TreeCheck final : public doorhost::DoorCheck {
public:
    explicit TreeCheck(const std::filesystem::path& root)
        : m_root(root)
    {
    }

    void report(doorhost::CheckVerdict, std::string_view subject, std::string_view text) override
    {
        if (subject.empty() || text.empty())
            breakInvariant("a check line without its subject or its text");
        std::string line(subject);
        if (line.starts_with("TALVERIN.INI line "))
            colourLines.insert(line.substr(0, std::string_view("TALVERIN.INI line 1").size()));
    }

    std::string hostPathOf(std::string_view dosPath) const override
    {
        if (dosPath == "TALVERIN.INI")
            return (m_root / "TALVERIN.INI").string();
        if (dosPath == "NODES\\NODE.1")
            return (m_root / "NODES" / "NODE.1").string();
        return {};
    }

    std::set<std::string> colourLines;

private:
    std::filesystem::path m_root;
};

constexpr std::size_t nodeRecordBytes = 106;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzing::DriveDirectory& root = fuzzing::DriveDirectory::instance();
    root.clear();
    std::filesystem::create_directory(std::filesystem::path(root.path()) / "NODES");
    root.writeFile("NODES/NODE.1", std::vector<std::uint8_t>(nodeRecordBytes, 0));
    root.writeFile("TALVERIN.INI", std::span<const std::uint8_t>(data, size));
    TreeCheck check(root.path());
    checkListerSettings(check);
    // A file the door can read has each of its colour lines checked, unless its lines end
    // in LF alone, which the check refuses whole.
    bool lfAlone = std::string(data, data + size).find('\r') == std::string::npos
        && std::string(data, data + size).find('\n') != std::string::npos;
    if (!lfAlone) {
        for (const char* line :
            { "TALVERIN.INI line 2", "TALVERIN.INI line 3", "TALVERIN.INI line 4", "TALVERIN.INI line 5" })
            if (!check.colourLines.contains(line))
                breakInvariant("a colour line without its check");
    }
    return 0;
}
