// Finding the drop file in a node directory, and refusing what is not a drop file to read:
// a missing file, a link, a FIFO (without waiting on it), a directory, a file too large.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/dropfile/drop_file_load.h"
#include "support/temp_dir.h"

namespace {

using host::DropFileFormat;
using testing_support::TempDir;

// The samples carry different caller names, so the name that comes back from a load tells which
// file was chosen.
const std::string door32 = "2\n5\n38400\nBBS\n7\nReal Name\nDoor32 Alias\n50\n45\n1\n3\n";
const std::string doorSys = "COM1:\n38400\n8\n3\n38400\nY\nY\nY\nY\nDoorSys Name\n\n\n\n\n50\n1\n\n2700\n45\nGR\n24\n";
const std::string bbsdev = "1.0\nstdio\n\nBbsdev Alias\nk\n80\n25\nY\nN\n\n\nUTF-8\nen\nBBS\nBoard\nSam\n10\n3\nN\n";
const std::string dorinfo = "B\nS\nS\nCOM1\n38400 BAUD,N,8,1\n0\nDORINFO\nNAME\n\n1\n50\n45\n";

// A request without a node leaves the loader to find one in the file or its name; only the DORINFO
// test needs to pass one.
host::DropFileRequest requestFor(const std::string& path, std::optional<int> node = std::nullopt)
{
    host::DropFileRequest request;
    request.path = path;
    request.options.commandLineNode = node;
    return request;
}

// A failed load becomes a string that matches no caller name used here, so a failing comparison
// prints the reason at once.
std::string loadedName(const host::DropFileRequest& request)
{
    auto loaded = host::loadDropFile(request);
    if (!loaded.ok())
        return "failed: " + loaded.failure().text;
    return loaded.value().callerName;
}

// The counterpart of loadedName for the refusals: a load that succeeds by mistake shows up as
// "loaded" against the expected failure line.
std::string failureOf(const host::DropFileRequest& request)
{
    auto loaded = host::loadDropFile(request);
    return loaded.ok() ? "loaded" : loaded.failure().text;
}

// Sets access and modification time to a moment in 2001, far before anything a test has just
// written. Two files written one after the other could otherwise carry the same time, and which of
// them is newer would be left to chance.
void makeOlder(const std::filesystem::path& path)
{
    struct timeval old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(utimes(path.c_str(), old), 0);
}

// The files pile up in one directory from the poorest format to the richest, so a new name after
// each write shows that the added file wins over those already there. The mixed letter case of the
// file names checks the search as well.
TEST(DropFileLoadTest, ANodeDirectoryGivesItsRichestFileFoundWithoutRegardToCase)
{
    TempDir dir;
    dir.writeFile("dorinfo1.def", dorinfo);
    EXPECT_EQ(loadedName(requestFor(dir.str())), "DORINFO NAME");
    dir.writeFile("chain.txt", "7\nChain Alias\nReal\n\n1\nM\n0\n\n80\n24\n10\n0\n0\n1\n1\n60\n");
    EXPECT_EQ(loadedName(requestFor(dir.str())), "Chain Alias");
    dir.writeFile("door.sys", doorSys);
    EXPECT_EQ(loadedName(requestFor(dir.str())), "DoorSys Name");
    dir.writeFile("Door32.Sys", door32);
    // The slash at the end of the directory must not keep the file from being found.
    EXPECT_EQ(loadedName(requestFor(dir.str() + "/")), "Door32 Alias");
    dir.writeFile("bbsdev.drp", bbsdev);
    EXPECT_EQ(loadedName(requestFor(dir.str())), "Bbsdev Alias");
}

// This needs a file system that tells letter case apart; on another the second write would replace
// the first file.
TEST(DropFileLoadTest, OfTwoNamesThatDifferOnlyInCaseTheNewerCounts)
{
    TempDir dir;
    dir.writeFile("DOOR32.SYS", door32);
    std::string newer = door32;
    // Both names are 12 characters long, so only the alias differs between the two files.
    newer.replace(newer.find("Door32 Alias"), 12, "Newer Alias!");
    dir.writeFile("door32.sys", newer);
    makeOlder(dir.path() / "DOOR32.SYS");
    EXPECT_EQ(loadedName(requestFor(dir.str())), "Newer Alias!");
}

// Up to node 9 the schemes agree, and the name is listed once. From 10 on they part: hex gives 10
// for node 16, capitals counted from A = 10 give G, and small letters counted from a = 11 give f.
// Node 200 has only its hex name, C8, before the common DORINFO1.DEF.
TEST(DropFileLoadTest, DorinfoIsLookedForUnderEachNamingSchemeForTheNodeThenAsDorinfo1)
{
    EXPECT_EQ(host::dorinfoNames(3), (std::vector<std::string> { "DORINFO3.DEF", "DORINFO1.DEF" }));
    EXPECT_EQ(host::dorinfoNames(10), (std::vector<std::string> { "DORINFOA.DEF", "DORINFO0.DEF", "DORINFO1.DEF" }));
    EXPECT_EQ(host::dorinfoNames(11), (std::vector<std::string> { "DORINFOB.DEF", "DORINFOa.DEF", "DORINFO1.DEF" }));
    EXPECT_EQ(host::dorinfoNames(16),
        (std::vector<std::string> { "DORINFO10.DEF", "DORINFOG.DEF", "DORINFOf.DEF", "DORINFO1.DEF" }));
    EXPECT_EQ(host::dorinfoNames(200), (std::vector<std::string> { "DORINFOC8.DEF", "DORINFO1.DEF" }));

    TempDir dir;
    dir.writeFile("DORINFOa.DEF", dorinfo);
    auto loaded = host::loadDropFile(requestFor(dir.str(), 11));
    ASSERT_TRUE(loaded.ok()) << loaded.failure().text;
    EXPECT_EQ(loaded.value().node, 11);
    EXPECT_EQ(loaded.value().path, dir.str() + "/DORINFOa.DEF");
}

// A file that the variable names is taken as BBSDEV.DRP by that fact alone; the same path without
// namedBy is refused for its name.
TEST(DropFileLoadTest, BbsdevDrpNamedByItsVariableIsReadWhateverItsName)
{
    TempDir dir;
    dir.writeFile("session-4711.tmp", bbsdev);
    host::DropFileRequest request = requestFor(dir.str() + "/session-4711.tmp");
    request.namedBy = host::DropFileNamedBy::bbsdevVariable;
    EXPECT_EQ(loadedName(request), "Bbsdev Alias");
    EXPECT_EQ(failureOf(requestFor(dir.str() + "/session-4711.tmp")),
        dir.str()
            + "/session-4711.tmp: not a drop file the door knows by its name (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, "
              "CHAIN.TXT or DORINFO<n>.DEF)");
}

// Opening a FIFO to read normally blocks until a writer comes, and none comes here, so a loader
// that waited would hang this test.
TEST(DropFileLoadTest, WhatIsNotADropFileToReadIsRefusedWithoutWaiting)
{
    TempDir dir;
    dir.writeFile("real/DOOR32.SYS", door32);
    std::filesystem::create_directory(dir.path() / "empty");
    std::filesystem::create_directory(dir.path() / "fifo");
    ASSERT_EQ(mkfifo((dir.path() / "fifo/DOOR32.SYS").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "real/DOOR32.SYS", dir.path() / "link/DOOR32.SYS");
    std::filesystem::create_directories(dir.path() / "directory/DOOR32.SYS");
    // The padding alone is as long as the limit, so the file exceeds it by the length of door32.
    dir.writeFile("large/DOOR32.SYS", door32 + std::string(host::dropFileMaxBytes, '\n'));

    std::string base = dir.str();
    EXPECT_EQ(failureOf(requestFor(base + "/real/DOOR.SYS")),
        base + "/real/DOOR.SYS: cannot open: No such file or directory");
    EXPECT_EQ(failureOf(requestFor(base + "/empty")),
        base
            + "/empty: no drop file in this directory (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, CHAIN.TXT or DORINFO<n>.DEF)");
    EXPECT_EQ(failureOf(requestFor(base + "/fifo")), base + "/fifo/DOOR32.SYS: not a regular file");
    EXPECT_EQ(failureOf(requestFor(base + "/link/DOOR32.SYS")),
        base + "/link/DOOR32.SYS: a symbolic link, not the drop file itself");
    EXPECT_EQ(failureOf(requestFor(base + "/directory")), base + "/directory/DOOR32.SYS: not a regular file");
    EXPECT_EQ(failureOf(requestFor(base + "/large")),
        base + "/large/DOOR32.SYS: " + std::to_string(door32.size() + host::dropFileMaxBytes)
            + " bytes, more than a drop file holds");
    EXPECT_EQ(failureOf(requestFor("")), "the drop file's path is empty");
    // Named by the variable, the device gets past the check of its name, so the refusal must come
    // from its kind.
    host::DropFileRequest device = requestFor("/dev/null");
    device.namedBy = host::DropFileNamedBy::bbsdevVariable;
    EXPECT_EQ(failureOf(device), "/dev/null: not a regular file");
}

TEST(DropFileLoadTest, AnUnreadableFileIsRefusedByName)
{
    // Root is not held back by the mode bits, so the open would succeed and the expected failure
    // would not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    TempDir dir;
    dir.writeFile("DOOR32.SYS", door32);
    ASSERT_EQ(chmod((dir.path() / "DOOR32.SYS").c_str(), 0), 0);
    EXPECT_EQ(failureOf(requestFor(dir.str())), dir.str() + "/DOOR32.SYS: cannot open: Permission denied");
}

} // namespace
