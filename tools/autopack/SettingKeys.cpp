/*
 * Holds the table of setting keys autopack knows and the checks it runs on a setting name and
 * value. findSettingKey matches a name exactly, and nearestSettingKey picks the entry with the
 * smallest case-blind edit distance from any name. checkSettingValue tests a value against the
 * key's type and, for a key with an instead text, accepts only that key's default. Both lookups
 * walk kSettingKeys in table order, so the order of its rows decides which key wins a tie.
 */
#include "SettingKeys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "request/SettingNames.h"

namespace {

// The instead text of the kDeleteAfterSetup row. checkSettingValue puts it after "give", so it
// must read as a complete instruction.
constexpr const char* kDeleteInstead =
    "--set Cleanup=1, which removes the extracted files after the setup program ends";

}  // namespace

// Each row gives the name, type, default, meaning, instead text and setByAutopack. The two rows
// with an instead text are kDeleteAfterSetup (default "0") and kIconFile (default empty).
// checkSettingValue accepts only those defaults, so DeleteAfterSetup set to 1, or any IconFile
// value that is not empty, is refused.
const SettingKey kSettingKeys[] = {
    {setting::kAutoTemp, SettingKey::kBoolean, "0",
     "extract into a new directory under the system's temporary directory", nullptr, false},
    {setting::kDeleteAfterSetup, SettingKey::kBoolean, "0",
     "never read by the program; autopack refuses 1 (use Cleanup)", kDeleteInstead, false},
    {setting::kShowFin, SettingKey::kBoolean, "0", "show the finish dialog after the extraction",
     nullptr, false},
    {setting::kShowMain, SettingKey::kBoolean, "1", "show the main dialog", nullptr, false},
    {setting::kShowProgress, SettingKey::kBoolean, "1",
     "show the progress dialog (when the main dialog is not shown)", nullptr, false},
    {setting::kWaitForSetup, SettingKey::kBoolean, "1",
     "wait for the setup program to end; cleanup needs it", nullptr, false},
    {setting::kEncryption, SettingKey::kBoolean, "0",
     "ask for and verify a password before extracting; autopack sets it from the password", nullptr,
     true},
    {setting::kKeyLength, SettingKey::kInteger, "128",
     "written for information (128, 192 or 256); autopack sets it from --key-bits", nullptr, true},
    {setting::kVersionCreatedBy, SettingKey::kText, "",
     "version of the autopack that wrote the payload; written to the run log", nullptr, true},
    {setting::kSetupExe, SettingKey::kText, "",
     "program to run after the extraction, relative to the extraction directory; "
     "\"shell\" runs SetupExeArgs through the command interpreter",
     nullptr, false},
    {setting::kSetupExeArgs, SettingKey::kText, "",
     "arguments for the setup program, or the command for \"shell\"", nullptr, false},
    {setting::kUnzipDir, SettingKey::kText, "",
     "the extraction directory; %NAME% environment references are expanded", nullptr, false},
    {setting::kDefaultDir, SettingKey::kText, "",
     "directory the main dialog proposes when UnzipDir is empty and AutoTemp is 0", nullptr, false},
    {setting::kIconFile, SettingKey::kText, "",
     "not read by the program; autopack refuses it (use --icon)", "--icon FILE.ico", false},
    {setting::kCleanup, SettingKey::kBoolean, "",
     "remove the extracted files and directories after the setup program ended", nullptr, false},
    {setting::kAutoExit, SettingKey::kInteger, "",
     "not 0: no cleanup; exactly 1: end right after starting the setup program", nullptr, false},
    {setting::kDebug, SettingKey::kBoolean, "",
     "dry run: read everything, write nothing, run nothing", nullptr, false},
    {setting::kVerbose, SettingKey::kBoolean, "", "one run-log line per entry and per cleanup step",
     nullptr, false},
    {setting::kMainTitle, SettingKey::kText, "", "main dialog title", nullptr, false},
    {setting::kMainCaption, SettingKey::kText, "", "main dialog caption", nullptr, false},
    {setting::kMainUnzipLabel, SettingKey::kText, "", "main dialog label above the directory field",
     nullptr, false},
    {setting::kMainUnzipBtn, SettingKey::kText, "", "main dialog Unzip button text", nullptr,
     false},
    {setting::kMainCloseBtn, SettingKey::kText, "", "main dialog Close button text", nullptr,
     false},
    {setting::kMainBrowseBtn, SettingKey::kText, "", "main dialog Browse button text", nullptr,
     false},
    {setting::kMainWidth, SettingKey::kInteger, "", "main dialog width in pixels", nullptr, false},
    {setting::kMainHeight, SettingKey::kInteger, "", "main dialog height in pixels", nullptr,
     false},
    {setting::kFinTitle, SettingKey::kText, "", "finish dialog title", nullptr, false},
    {setting::kFinCaption, SettingKey::kText, "", "finish dialog caption", nullptr, false},
    {setting::kFinOkBtn, SettingKey::kText, "", "finish dialog OK button text", nullptr, false},
    {setting::kFinWidth, SettingKey::kInteger, "", "finish dialog width in pixels", nullptr, false},
    {setting::kFinHeight, SettingKey::kInteger, "", "finish dialog height in pixels", nullptr,
     false},
    {setting::kPwTitle, SettingKey::kText, "", "password dialog title", nullptr, false},
    {setting::kPwCaption, SettingKey::kText, "", "password dialog caption", nullptr, false},
    {setting::kPwdOkBtn, SettingKey::kText, "", "password dialog OK button text", nullptr, false},
    {setting::kPwdCancelBtn, SettingKey::kText, "", "password dialog Cancel button text", nullptr,
     false},
    {setting::kPwWidth, SettingKey::kInteger, "", "password dialog width in pixels", nullptr,
     false},
    {setting::kPwHeight, SettingKey::kInteger, "", "password dialog height in pixels", nullptr,
     false},
    {setting::kProgressTitle, SettingKey::kText, "", "progress dialog title", nullptr, false},
    {setting::kProgressCaption, SettingKey::kText, "", "progress dialog caption", nullptr, false},
    {setting::kProgressWidth, SettingKey::kInteger, "", "progress dialog width in pixels", nullptr,
     false},
    {setting::kProgressHeight, SettingKey::kInteger, "", "progress dialog height in pixels",
     nullptr, false},
    {setting::kErrPwdTitle, SettingKey::kText, "",
     "caption of the wrong-password message (\"Error\" when empty)", nullptr, false},
    {setting::kErrPwdCaption, SettingKey::kText, "",
     "text of the wrong-password message (\"Incorrect password.\" when empty)", nullptr, false},
};
// Derived from the array's size, so adding a row needs no other change here.
const size_t kSettingKeyCount = sizeof kSettingKeys / sizeof kSettingKeys[0];

const char* settingTypeName(SettingKey::Type type) {
    // kText, and any value outside the enum, reach the return after the switch and give "text".
    switch (type) {
    case SettingKey::kBoolean: return "boolean";
    case SettingKey::kInteger: return "integer";
    case SettingKey::kText: break;
    }
    return "text";
}

// An exact, case-sensitive comparison in table order.
const SettingKey* findSettingKey(const std::string& name) {
    for (size_t i = 0; i < kSettingKeyCount; ++i)
        if (name == kSettingKeys[i].name) return &kSettingKeys[i];
    return nullptr;
}

namespace {

// Edits that turn a into b: inserting, removing or replacing a letter, or
// swapping two neighbours (so "ShowMian" is one edit from "ShowMain"),
// letters compared without case.
size_t editDistance(const std::string& a, const std::string& b) {
    // The cast to unsigned char keeps std::tolower's argument in range for bytes above 127.
    const auto same = [&](size_t i, size_t j) {
        return std::tolower(static_cast<unsigned char>(a[i])) ==
               std::tolower(static_cast<unsigned char>(b[j]));
    };
    // d is an (a.size()+1) by (b.size()+1) table stored row by row. d[i * width + j] is the
    // distance between the first i letters of a and the first j letters of b.
    const size_t width = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * width);
    // Row 0 and column 0 hold the cost of reaching a prefix from nothing: i removals or j
    // insertions.
    for (size_t i = 0; i <= a.size(); ++i) d[i * width] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of removing a[i-1], inserting b[j-1], or matching the two letters,
            // which is free when they are equal ignoring case.
            size_t best = std::min({d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1,
                                    d[(i - 1) * width + j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
            // A swap of two neighbours costs one edit. For a = "ab" and b = "ba", cell (2,2)
            // becomes cell (0,0) + 1 = 1 instead of the 2 that two replacements would cost.
            if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1))
                best = std::min(best, d[(i - 2) * width + j - 2] + 1);
            d[i * width + j] = best;
        }
    }
    // The bottom-right cell covers both whole strings.
    return d[a.size() * width + b.size()];
}

}  // namespace

// Always returns a key, however far it is from name. A later key replaces the current best only at
// a strictly smaller distance, so among equally close keys the earliest row wins.
const SettingKey& nearestSettingKey(const std::string& name) {
    const SettingKey* best = &kSettingKeys[0];
    size_t bestDistance = editDistance(name, best->name);
    for (size_t i = 1; i < kSettingKeyCount; ++i) {
        const size_t distance = editDistance(name, kSettingKeys[i].name);
        if (distance < bestDistance) {
            best = &kSettingKeys[i];
            bestDistance = distance;
        }
    }
    return *best;
}

bool checkSettingValue(const SettingKey& key, const std::string& value, std::string& error) {
    // A std::string copy, so the messages below can be built with +.
    const std::string name = key.name;
    switch (key.type) {
    case SettingKey::kBoolean:
        // Only the exact strings "0" and "1" pass; "true" or " 1" are refused.
        if (value != "0" && value != "1") {
            error = name + " takes 0 or 1, not '" + value + "'";
            return false;
        }
        break;
    case SettingKey::kInteger: {
        // digits is the index where the digits must start: 1 after a leading '-', otherwise 0.
        // Empty text and a lone "-" both fail the size test below.
        const size_t digits = !value.empty() && value[0] == '-' ? 1 : 0;
        errno = 0;
        // strtol only supplies the number. The digit scan below rejects whatever strtol would skip
        // or stop at, such as leading spaces, a '+' or trailing letters.
        const long number = std::strtol(value.c_str(), nullptr, 10);
        // The value must also fit the 32-bit signed range. "2147483648" is refused whether strtol
        // overflows (ERANGE) or not, while "-2147483648" is accepted.
        if (value.size() == digits ||
            value.find_first_not_of("0123456789", digits) != std::string::npos || errno == ERANGE ||
            number > 2147483647L || number < -2147483647L - 1) {
            error = name + " takes a whole number, not '" + value + "'";
            return false;
        }
        break;
    }
    // Any text passes the type check.
    case SettingKey::kText: break;
    }
    // This runs after the type check, so a badly typed value for such a key reports the type error
    // first. The value is compared with the row's default string: DeleteAfterSetup passes with "0"
    // and fails with "1".
    if (key.instead && value != key.defaultValue) {
        error = name + " does nothing in the program; give " + key.instead;
        return false;
    }
    return true;
}
