// The rows of `--check` that every door shares, as one table: each row checks one thing
// the door would use and reports it in one line or a few. A row may leave what it found
// (the configuration record, the door file) for the rows after it. A new thing to check
// is a new row: a function here and its place in checkRows (check_run.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doorhost/door_check.h"
#include "doorhost/door_options.h"
#include "doorkit/bbs_records.h"
#include "doorkit/given_session.h"
#include "host/dropfile/drop_file.h"
#include "host/dropfile/drop_file_load.h"
#include "host/dropfile/drop_file_settings.h"
#include "host/line/com_card_settings.h"
#include "host/settings/hand_over_line.h"
#include "host/settings/settings.h"

namespace doorhost {

// What the rows learn on the way, each part once a row has found it.
struct CheckSubjects {
    const host::Environment& environment;
    std::optional<host::Settings> settings;
    std::vector<host::ComSettings> ports;
    std::optional<int> node;
    std::optional<std::string> system; // SYSTEM as the door keeps it, with its last backslash
    std::optional<doorkit::BbsConfigRecord> config;
    std::optional<doorkit::DropFileRecord> doorFile;
    // A session from a drop file: the door host's options, what names the file, and what
    // the file gives once it is read.
    DoorOptions options;
    std::optional<host::DropFileSettings> dropFileSettings;
    std::optional<host::DropFileRequest> dropFileRequest;
    std::optional<host::DropFile> dropFile;
    std::optional<doorkit::GivenSession> given;
    std::optional<host::HandedOverLine> handedOver; // none: a TALVERIN_COMn gives the line
};

using CheckRow = void (*)(CheckSubjects& subjects, DoorCheck& check);

// The TALVERIN_* settings the door host reads (the ones it cannot read fail here).
void checkSettings(CheckSubjects& subjects, DoorCheck& check);
// TALVERIN_* variables that no setting has: a misspelt name, with the nearest known one.
void checkVariableNames(CheckSubjects& subjects, DoorCheck& check);
void checkSystem(CheckSubjects& subjects, DoorCheck& check);
void checkConfigFile(CheckSubjects& subjects, DoorCheck& check);
void checkDoorFile(CheckSubjects& subjects, DoorCheck& check);
void checkCaptureFile(CheckSubjects& subjects, DoorCheck& check);
// The COM port that CONFIG.<node> names and the TALVERIN_COM<n> card behind it.
void checkCallerLine(CheckSubjects& subjects, DoorCheck& check);
// The drop file that --dropfile or BBSDEV_DRP names: which file, its format, and that
// its reader takes it.
void checkDropFile(CheckSubjects& subjects, DoorCheck& check);
// The caller's line the hand-over rules choose for the drop file's session.
void checkHandedOverLine(CheckSubjects& subjects, DoorCheck& check);
// What the session takes from the drop file: node, name, time, screen, character set.
void checkDropFileSession(CheckSubjects& subjects, DoorCheck& check);
// One card's line as the session would open it, under the setting that gave it.
void checkLineCard(const host::ComSettings& card, const std::string& setting, DoorCheck& check);
void checkSessionLog(CheckSubjects& subjects, DoorCheck& check);
// TALVERIN_ATTACH: the directory where the door would make its control socket.
void checkAttachDirectory(CheckSubjects& subjects, DoorCheck& check);
void checkSysopTerminal(CheckSubjects& subjects, DoorCheck& check);

} // namespace doorhost
