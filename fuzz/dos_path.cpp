// DOS paths as the BBS's files and the settings file name them (the door-file, capture and
// node directories), resolved on the host: drive letters, host absolute paths, paths
// rooted on the current drive, relative ones, both separators, repeated separators, "."
// and "..", names in any letter case. A path on a drive never leads outside that drive's
// directory, a host absolute path stays absolute, and a path rooted on the current drive
// is not found while the current directory (the fuzzer's own) lies on no drive.
//
// Input: the DOS path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "pc/dos_paths.h"

namespace {

// A small BBS tree on drive C:, with names that differ only in case.
const pc::DriveMap& drives()
{
    static const pc::DriveMap map = [] {
        const fuzzing::DriveDirectory& drive = fuzzing::DriveDirectory::instance();
        for (std::string_view directory : { "BBS/NODES", "Door", "DOOR", "door/sub" })
            std::filesystem::create_directories(drive.path() + "/" + std::string(directory));
        for (std::string_view file : { "BBS/CONFIG.1", "BBS/NODES/NODE.1", "Door/zqdoor.1", "README" })
            drive.writeFile(file, {});
        return pc::DriveMap { { 'C', drive.path() } };
    }();
    return map;
}

bool climbs(const std::string& hostPath)
{
    for (const auto& name : std::filesystem::path(hostPath))
        if (name == "..")
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view dosPath(reinterpret_cast<const char*>(data), size);
    pc::ResolvedPath resolved = pc::resolveDosPath(drives(), dosPath);
    bool onDrive = dosPath.size() >= 2 && dosPath[1] == ':' && dosPath.find('\0') >= 2;
    bool hostAbsolute = !onDrive && !dosPath.empty() && dosPath[0] == '/';
    bool onCurrentDrive = !onDrive && !dosPath.empty() && dosPath[0] == '\\';
    if (onCurrentDrive)
        fuzzing::require(resolved.error == 3, "a path rooted on the current drive is not found on no drive");
    if (resolved.error != 0)
        return 0;
    if (onDrive) {
        const std::string& root = drives().at('C');
        std::string_view path = resolved.hostPath;
        fuzzing::require(path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'),
            "a path on a drive stays inside the drive's directory");
        fuzzing::require(!climbs(resolved.hostPath), "a path on a drive never climbs");
    }
    if (hostAbsolute) {
        fuzzing::require(resolved.hostPath.starts_with('/'), "a host absolute path stays absolute");
        fuzzing::require(!climbs(resolved.hostPath), "a host absolute path never climbs above the root");
    }
    return 0;
}
