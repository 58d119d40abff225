// The BBS's log as a test reads it: an attachment that keeps every fatal line the machine
// hands to the log, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/attachment.h"

namespace testing_support {

class LogRecorder final : public pc::Attachment {
public:
    void logFatalLine(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

} // namespace testing_support
