// The console when the sysop has no terminal: nothing is drawn, and every line that a
// fatal path writes to the local screen goes to standard error, for the BBS's log, without
// waiting for it (host/log/line_output.h).
#pragma once

#include "pc/attachment.h"

namespace host {

class NoConsole final : public pc::Attachment {
public:
    void logFatalLine(std::string_view line) override;
};

} // namespace host
