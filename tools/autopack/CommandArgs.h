#pragma once
#include <string>
#include <vector>

#include "Packer.h"

// autopack's command line, parsed.
struct CommandArgs {
    enum Mode { kPack, kList, kTest };
    Mode mode = kPack;
    PackOptions pack;            // kPack: everything but stubPath and password
    std::string stub = "win32";  // kPack: --stub as given
    std::string archive;         // kList, kTest: the program to read
    std::string password;        // its bytes as typed
    std::string passwordFile;    // UTF-8 path of a file whose first line is the password
    std::string resourceFile;    // kPack: --resources as given, read into pack.resources
    bool quiet = false;          // kPack: no progress line, no summary
    bool help = false;
};

// Arguments are taken as UTF-8 (converted from the ANSI code page on
// Windows). False, with a one-line reason, on a usage error.
bool parseCommandArgs(int argc, char** argv, CommandArgs& args, std::string& error);

extern const char* const kUsageText;
