// The BBS's log as a test reads it: an attachment that keeps every fatal line the machine
// hands to the log, in order, and apart from them the door's own lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/attachment.h"

namespace testing_support {

class LogRecorder final : public pc::Attachment {
public:
    void logFatalLine(std::string_view line) override { lines.emplace_back(line); }
    void logDoorLine(std::string_view line) override { doorLines.emplace_back(line); }
    std::vector<std::string> lines;
    std::vector<std::string> doorLines;
};

} // namespace testing_support
