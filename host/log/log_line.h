// The lines of the session log: how a session ended, and the fatal lines the program
// wrote to its local console. Texts from the BBS (the caller's name, a path out of a BBS
// file) are code page 437 and may hold any byte: they are written as UTF-8 with every
// control byte shown as \xNN, so that no BBS user can start a line of their own or send
// a terminal control sequence to whoever reads the log.
//
//   node=3 caller="John Doe" line=remote end=carrier-lost exit=0
//   node=3 caller="" line=- end=run-time-error error=100 exit=100
//   node=1 fatal: ■ File Not Found: TALVERIN.INI
//   node=- fatal: talverin: TALVERIN_COM1: cannot connect to 127.0.0.1:1: Connection refused
//   node=1 lost=2
//
// The texts of the host's own failure lines are this machine's bytes (a path, a setting's
// value): they keep their UTF-8, and every control character and every byte that is not
// UTF-8 is shown as \xNN. A "lost" line says how many lines before it could not be written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace host {

enum class SessionLine { unknown, local, remote };

enum class SessionEndKind {
    normal,
    carrierLost,
    hangUpKey,
    timeUp,
    inactivity,
    signal,
    startUpFailure,
    runtimeError,
    didNotStart,
};

struct SessionFacts {
    int node = 0; // 0 while the command line has not been read
    std::string callerName; // code page 437; empty while the door file has not been read
    SessionLine line = SessionLine::unknown;
    SessionEndKind end = SessionEndKind::normal;
    int number = 0; // the run-time error's number, or the signal's
    int exitCode = 0;
};

// Code page 437 as UTF-8 with control bytes as \xNN. Inside a quoted field a backslash
// and a double quote are escaped as well.
enum class LogField { freeText, quoted };
std::string escapedForLog(std::string_view cp437, LogField field);

// This machine's text with control characters (C0, DEL, C1) and bytes that are not UTF-8
// as \xNN: one line, which no byte of it can end or turn into a terminal command.
std::string escapedHostText(std::string_view bytes);

std::string sessionEndText(const SessionFacts& facts);
std::string fatalText(int node, std::string_view cp437Line);
std::string hostFailureText(int node, std::string_view hostText);
// What the door itself has to say of its session, in its own words (code page 437):
//   node=3 door: one-liner added by "John Doe"
std::string doorText(int node, std::string_view cp437Line);
// What the door did with something it could not take as given, the session going on:
//   node=3 note: /sbbs/node3/door32.sys line 9: 546 minutes, more than the door trusts: ...
std::string noteText(int node, std::string_view hostText);
std::string lostLinesText(int node, unsigned lostLines);
// What a file or standard error puts before each text: local time with its offset from
// UTC, then the program and its process id.
std::string logLinePrefix(std::time_t when, long processId);

} // namespace host
