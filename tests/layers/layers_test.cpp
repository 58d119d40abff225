// The build keeps the layers: compiled with one layer's include directories, as that
// layer's own sources are, a header of a layer above it or beside it is not found, and a
// header of a layer beneath it is; and a layer's file that includes by a path from its own
// folder ("../host/cp437.h") stops the build. The build hands this test the compiler, each
// layer's include directories and the check that it runs over each layer's files.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The limit covers one child process, counted from its fork, and not the whole test. The include
// check runs under it too, since both go through runWithin.
constexpr std::chrono::seconds compileTimeout { 120 };
constexpr std::chrono::milliseconds compilePollInterval { 10 };

// The outcome of one child run, for the compiler and for the include check alike. succeeded means
// exit code 0 and nothing else; output is what the run wrote to stdout and stderr, merged in one
// log.
struct Compiled {
    bool succeeded = false;
    std::string output;
};

// Turns a '|' separated list into one -I flag per directory, in the list's order: "a||b" gives -Ia
// and -Ib. The flags reach execvp with no shell between, so a directory with a space in its name
// stays one argument.
std::vector<std::string> includeFlags(std::string_view directories)
{
    std::vector<std::string> flags;
    while (!directories.empty()) {
        std::size_t bar = directories.find('|');
        // With no bar left, find gives npos and substr takes the whole rest.
        std::string_view directory = directories.substr(0, bar);
        if (!directory.empty())
            flags.push_back("-I" + std::string(directory));
        // The last directory needs its own branch: npos + 1 wraps to 0, so substr would return the
        // same text again and the loop would not end. A trailing bar is fine, as substr at the
        // very end gives an empty view.
        directories = bar == std::string_view::npos ? std::string_view() : directories.substr(bar + 1);
    }
    return flags;
}

// The exit code, or -1 when the program could not run, died or overran its time.
int runWithin(const std::vector<std::string>& arguments, const std::filesystem::path& log)
{
    pid_t child = fork();
    if (child == 0) {
        // O_TRUNC drops the output of an earlier run under the same name. O_CLOEXEC closes this
        // descriptor at the exec, while the copies made by dup2 do not inherit the flag and stay
        // open as stdout and stderr.
        int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails, since it does not return otherwise. The parent then sees
        // exit code 127, which counts as a failure. _exit skips the exit handlers and the stdio
        // buffers copied from the parent, so test output pending at the fork is not printed twice.
        _exit(127);
    }
    if (child < 0)
        return -1;
    // The steady clock keeps the deadline in place when the wall clock is set during a run.
    auto deadline = std::chrono::steady_clock::now() + compileTimeout;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can look at the
    // deadline between polls.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // SIGKILL alone leaves a zombie behind; this blocking wait reaps it.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(compilePollInterval);
    }
    // A child ended by a signal has no exit code, so a compiler crash comes back as -1 and not as
    // a number that might read as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A source that includes `header` alone, checked for syntax only.
Compiled compileProbe(const std::string& name, std::string_view includeDirectories, const std::string& header)
{
    std::filesystem::path directory(TALVERIN_LAYER_PROBE_DIR);
    std::filesystem::create_directories(directory);
    // The name picks both the probe and its log, so two probes that share a name overwrite each
    // other.
    std::filesystem::path probe = directory / (name + ".cpp");
    std::filesystem::path log = directory / (name + ".log");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the compiler opens it.
    std::ofstream(probe) << "#include \"" << header << "\"\n";
    std::vector<std::string> arguments { TALVERIN_TEST_CXX, "-std=c++20", "-fsyntax-only" };
    for (const std::string& flag : includeFlags(includeDirectories))
        arguments.push_back(flag);
    arguments.push_back(probe.string());
    int exitCode = runWithin(arguments, log);
    std::stringstream output;
    output << std::ifstream(log).rdbuf();
    return { exitCode == 0, output.str() };
}

// Tells a header hidden by the include path from a compile that failed for another reason. The
// header's own name must stand in the message, so a missing file further down the include chain
// does not count.
bool saysNotFound(const std::string& output, const std::string& header)
{
    // GCC: "host/x.h: No such file or directory"; clang: "'host/x.h' file not found".
    return output.find(header + ": No such file or directory") != std::string::npos
        || output.find("'" + header + "' file not found") != std::string::npos;
}

struct LayerProbe {
    const char* layer;
    const char* includeDirectories;
    std::string header;
};

// Compiles each probe twice. The run from the source root must succeed, which rules out a misspelt
// or broken header; the run with the layer's own directories must then fail, and for want of that
// very header. The pairs serial to console and console to serial show two layers beside each
// other.
TEST(LayersTest, AHeaderAboveOrBesideALayerIsNotFoundFromIt)
{
    const LayerProbe probes[] = {
        { "doorkit", TALVERIN_LAYER_INCLUDES_DOORKIT, "host/sysop/text_page.h" },
        { "front", TALVERIN_LAYER_INCLUDES_FRONT, "host/system_clock.h" },
        { "serial", TALVERIN_LAYER_INCLUDES_SERIAL, "doorkit/door_session.h" },
        { "serial", TALVERIN_LAYER_INCLUDES_SERIAL, "console/text_console.h" },
        { "console", TALVERIN_LAYER_INCLUDES_CONSOLE, "front/main_flow.h" },
        { "console", TALVERIN_LAYER_INCLUDES_CONSOLE, "serial/port_table.h" },
        { "doorkit", TALVERIN_LAYER_INCLUDES_DOORKIT, "front/node_line.h" },
        { "pc", TALVERIN_LAYER_INCLUDES_PC, "doorkit/door_session.h" },
        { "pc", TALVERIN_LAYER_INCLUDES_PC, "host/line/line_host.h" },
        { "host", TALVERIN_LAYER_INCLUDES_HOST, "serial/port_table.h" },
        { "base", TALVERIN_LAYER_INCLUDES_BASE, "pc/memory.h" },
    };
    int index = 0;
    for (const LayerProbe& probe : probes) {
        SCOPED_TRACE(std::string(probe.layer) + " including " + probe.header);
        // The number keeps the files of the cases apart, and the suffix "_from_root" keeps the two
        // runs of one case apart: refused_0 and refused_0_from_root.
        std::string name = "refused_" + std::to_string(index++);
        // The header is there and compiles: only the layer's view can hide it.
        Compiled fromSourceRoot = compileProbe(name + "_from_root", TALVERIN_SOURCE_ROOT, probe.header);
        EXPECT_TRUE(fromSourceRoot.succeeded) << fromSourceRoot.output;
        Compiled fromLayer = compileProbe(name, probe.includeDirectories, probe.header);
        EXPECT_FALSE(fromLayer.succeeded);
        EXPECT_TRUE(saysNotFound(fromLayer.output, probe.header)) << fromLayer.output;
    }
}

// Success takes more than finding the named header: what it includes in turn must also resolve
// through the layer's directories.
TEST(LayersTest, AHeaderOfALayerBeneathCompilesFromIt)
{
    const LayerProbe probes[] = {
        { "serial", TALVERIN_LAYER_INCLUDES_SERIAL, "pc/machine.h" },
        { "console", TALVERIN_LAYER_INCLUDES_CONSOLE, "base/le_fields.h" },
        { "doorkit", TALVERIN_LAYER_INCLUDES_DOORKIT, "console/text_console.h" },
        { "doorkit", TALVERIN_LAYER_INCLUDES_DOORKIT, "serial/port_table.h" },
        { "front", TALVERIN_LAYER_INCLUDES_FRONT, "doorkit/door_session.h" },
        { "pc", TALVERIN_LAYER_INCLUDES_PC, "base/le_fields.h" },
        { "host", TALVERIN_LAYER_INCLUDES_HOST, "pc/serial_line.h" },
    };
    int index = 0;
    for (const LayerProbe& probe : probes) {
        SCOPED_TRACE(std::string(probe.layer) + " including " + probe.header);
        Compiled compiled = compileProbe("accepted_" + std::to_string(index++), probe.includeDirectories, probe.header);
        EXPECT_TRUE(compiled.succeeded) << compiled.output;
    }
}

// The layer's include check run over one file as the build runs it over the layer's own.
Compiled checkIncludes(const std::string& name, const std::string& folder, const std::string& text)
{
    // The case's folder stands in for the source root, and the file is named relative to it, as in
    // "doorkit/probe.cpp", which is the form the expected reports use.
    std::filesystem::path directory = std::filesystem::path(TALVERIN_LAYER_PROBE_DIR) / "checked" / name;
    std::filesystem::create_directories(directory / folder);
    std::string file = folder + "/probe.cpp";
    std::ofstream(directory / file) << text;
    std::filesystem::path log = directory / "check.log";
    // CMake runs the check as a script with -P, and the -D definitions must come before it to be
    // visible there.
    int exitCode = runWithin({ TALVERIN_CMAKE, "-DLAYER=talverin_" + folder, "-DSOURCE_ROOT=" + directory.string(),
                                 "-DFILES=" + file, "-P", TALVERIN_LAYER_INCLUDE_CHECK },
        log);
    std::stringstream output;
    output << std::ifstream(log).rdbuf();
    return { exitCode == 0, output.str() };
}

struct IncludeCheckCase {
    const char* folder;
    const char* text;
    const char* refusedLine; // the place and the path the report names; none: accepted
};

// The refused cases climb out with "..", at the start or in the middle of a path, or give an
// absolute path. The accepted ones hold ".." where it is no path step: in a trailing comment, in a
// string literal and at the start of the file name "..machine.h". The reported line counts blank
// lines, so the include after <cstdint> and an empty line is at 3.
TEST(LayersTest, AnIncludeByAPathFromTheFilesOwnFolderStopsTheBuild)
{
    const IncludeCheckCase cases[] = {
        { "doorkit", "#include \"../host/cp437.h\"\n", "doorkit/probe.cpp:1: includes \"../host/cp437.h\"" },
        { "base", "#include <cstdint>\n\n#include \"../pc/memory.h\"\n",
            "base/probe.cpp:3: includes \"../pc/memory.h\"" },
        { "serial", "  #  include \"uart/../../doorkit/door_session.h\" // hidden\n",
            "serial/probe.cpp:1: includes \"uart/../../doorkit/door_session.h\"" },
        { "console", "#include </work/host/cp437.h>\n", "console/probe.cpp:1: includes \"/work/host/cp437.h\"" },
        { "doorkit",
            "#include \"doorkit/door_session.h\"\n#include \"pc/pc.h\" // ../not/an/include.h\n"
            "const char* text = \"#include \\\"../host/cp437.h\\\"\";\n",
            nullptr },
        { "pc", "#include \"pc/..machine.h\"\n#include <vector>\n", nullptr },
    };
    int index = 0;
    for (const IncludeCheckCase& check : cases) {
        SCOPED_TRACE(check.text);
        Compiled checked = checkIncludes("case_" + std::to_string(index++), check.folder, check.text);
        if (check.refusedLine == nullptr) {
            EXPECT_TRUE(checked.succeeded) << checked.output;
        } else {
            EXPECT_FALSE(checked.succeeded);
            // The exit code alone would also be non-zero if the script failed to run, so the
            // report has to name the place and the path.
            EXPECT_NE(checked.output.find(check.refusedLine), std::string::npos) << checked.output;
        }
    }
}

} // namespace
