#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/sysop/screen_dump.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

const host::FailureLines failures;

void putCell(pc::Machine& machine, int column, int row, std::uint8_t character, std::uint8_t attribute)
{
    auto offset = static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2);
    machine.memory().write8(machine.bios().textSegment(), offset, character);
    machine.memory().write8(machine.bios().textSegment(), static_cast<std::uint16_t>(offset + 1), attribute);
}

void setCursor(pc::Machine& machine, int column, int row)
{
    pc::Registers regs;
    regs.setAh(0x02);
    regs.setDh(static_cast<std::uint8_t>(row - 1));
    regs.setDl(static_cast<std::uint8_t>(column - 1));
    machine.softwareInterrupt(0x10, regs);
}

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(HostScreenDumpTest, TheDumpHoldsTextRowsAttributeRowsAndTheCursor)
{
    TestMachine test;
    TempDir dir;
    std::string path = (dir.path() / "screen.txt").string();
    host::ScreenDump dump(test.machine.memory(), test.machine.bios(), path, failures);
    test.machine.attach(dump);
    putCell(test.machine, 1, 1, 'N', 0x1F);
    putCell(test.machine, 2, 1, 0x01, 0x8E);
    putCell(test.machine, 80, 1, 0xCD, 0x07);
    putCell(test.machine, 1, 25, 0x00, 0x70);
    putCell(test.machine, 80, 25, 'z', 0x0A);
    setCursor(test.machine, 12, 7);

    EXPECT_EQ(test.run([&] { test.machine.end(0); }), 0);

    std::string text = dir.readText("screen.txt");
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 25u + 1 + 25 + 1);
    EXPECT_EQ(lines[0], "N\xE2\x98\xBA" + std::string(77, ' ') + "\xE2\x95\x90");
    EXPECT_EQ(lines[1], std::string(80, ' '));
    EXPECT_EQ(lines[24], std::string(79, ' ') + "z");
    EXPECT_EQ(lines[25], "");
    EXPECT_EQ(lines[26], "1F8E" + repeated("07", 78));
    EXPECT_EQ(lines[50].substr(0, 4), "7007");
    EXPECT_EQ(lines[50].substr(156), "070A");
    for (int row = 26; row <= 50; ++row)
        EXPECT_EQ(lines[row].size(), 160u) << "attribute row " << row - 25;
    EXPECT_EQ(lines[51], "cursor 12 7");
}

TEST(HostScreenDumpTest, AMonochromeScreenIsReadFromItsOwnSegment)
{
    TestMachineOptions options;
    options.bios.video = pc::VideoAdapter::mda;
    TestMachine test(options);
    test.machine.memory().write8(pc::monoTextSegment, 0, 'M');
    test.machine.memory().write8(pc::colourTextSegment, 0, 'C');

    std::vector<std::string> lines = linesOf(host::formatScreenDump(test.machine.memory(), test.machine.bios()));

    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[0][0], 'M');
    EXPECT_EQ(lines[51], "cursor 1 1");
}

TEST(HostScreenDumpTest, ATallScreenDumpsEveryRow)
{
    TestMachineOptions options;
    options.bios.screenRows = 50;
    TestMachine test(options);
    putCell(test.machine, 1, 50, '#', 0x4E);

    std::vector<std::string> lines = linesOf(host::formatScreenDump(test.machine.memory(), test.machine.bios()));

    ASSERT_EQ(lines.size(), 50u + 1 + 50 + 1);
    EXPECT_EQ(lines[49][0], '#');
    EXPECT_EQ(lines[100].substr(0, 2), "4E");
}

TEST(HostScreenDumpTest, TheDumpReplacesAnOldFileWholeAndLeavesNoTemporaryFile)
{
    TestMachine test;
    TempDir dir;
    dir.writeFile("screen.txt", std::string(100000, 'x'));
    host::ScreenDump dump(test.machine.memory(), test.machine.bios(), (dir.path() / "screen.txt").string(), failures);

    dump.atExit();

    EXPECT_EQ(dir.readText("screen.txt"), host::formatScreenDump(test.machine.memory(), test.machine.bios()));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(HostScreenDumpTest, ADumpThatCannotBeWrittenIsReportedOnStandardError)
{
    TestMachine test;
    TempDir dir;
    host::ScreenDump dump(
        test.machine.memory(), test.machine.bios(), (dir.path() / "missing" / "screen.txt").string(), failures);

    testing::internal::CaptureStderr();
    dump.atExit();
    std::string error = testing::internal::GetCapturedStderr();

    EXPECT_NE(error.find("cannot write the screen dump"), std::string::npos) << error;
    EXPECT_NE(error.find("missing/screen.txt"), std::string::npos) << error;
}

} // namespace
