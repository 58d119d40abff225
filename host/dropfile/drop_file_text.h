// A drop file's lines as the readers take them, lenient where real writers differ and
// strict where a value matters.
//
// Lines end in LF or CR LF, mixed in one file as some writers do; a last line may have no
// end; a Ctrl-Z ends the text, as on DOS. Each line is taken without the spaces and tabs
// around it. A line past the end of the file reads as empty, so that a file without its
// trailing lines leaves those fields to their defaults. A number may have spaces around
// it and a tail of decimals ("    2700.00"); anything else that is not a number, or one
// outside its range, is refused with a line that names the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/outcome.h"

namespace host {

class DropFileText {
public:
    DropFileText(std::string_view path, std::string_view bytes);

    int lineCount() const { return static_cast<int>(m_lines.size()); }
    // Line n, counted from 1, trimmed; empty past the end.
    std::string_view line(int n) const;
    bool present(int n) const { return n >= 1 && n <= lineCount(); }
    std::string_view path() const { return m_path; }

    // "PATH line N: WHAT".
    Failure failure(int n, std::string_view what) const;
    // The whole file's failure: "PATH: WHAT".
    Failure fileFailure(std::string_view what) const;
    // The file holds at least `lines` lines, or the failure says how many it holds.
    Outcome<void> requireLines(int lines) const;
    // Line n as a whole number from lowest to highest; `what` names the field.
    Outcome<std::int64_t> number(int n, std::int64_t lowest, std::int64_t highest, std::string_view what) const;
    // The same, but an empty or missing line gives `fallback`.
    Outcome<std::int64_t> numberOr(
        int n, std::int64_t fallback, std::int64_t lowest, std::int64_t highest, std::string_view what) const;

private:
    std::string m_path;
    std::vector<std::string_view> m_lines;
};

// A text's whole number: spaces around it, a sign, digits, and a tail of a point and
// digits, which is dropped. None when it is not such a number or has more than 18 digits.
std::optional<std::int64_t> dropFileNumber(std::string_view text);
// A value for a failure line: quoted, cut to 24 characters, control bytes as \xNN.
std::string quotedDropFileValue(std::string_view text);
// UTF-8 text as code page 437 bytes, '?' for what code page 437 lacks and for malformed
// UTF-8.
std::string utf8ToCp437(std::string_view utf8);
// Whether a text is valid UTF-8 holding at least one character beyond ASCII: a writer's
// UTF-8 rather than code page 437, whose bytes from 80h up seldom form such sequences.
bool isUtf8BeyondAscii(std::string_view text);
// Case-blind comparison of ASCII texts (file names, keywords).
bool sameWordIgnoringCase(std::string_view a, std::string_view b);
// "A" and "B" as "A B"; one alone, or one that only repeats the other (a writer that
// fills both from the first word), as itself.
std::string joinedName(std::string_view first, std::string_view last);

} // namespace host
