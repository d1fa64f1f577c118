#pragma once
#include <string>
#include <vector>

#include "InputTree.h"
#include "PackProgress.h"
#include "PackSettings.h"
#include "ResourceChoice.h"

// Everything one run of autopack needs to build a program.
struct PackOptions {
    std::string output;                   // UTF-8 path of the program to write
    std::string stubPath;                 // UTF-8 path of the extractor program
    std::vector<std::string> inputs;      // UTF-8 paths of files and directories
    std::vector<std::string> contentsOf;  // UTF-8 paths of directories packed at the root
    SettingsChoice settings;              // settings.encrypted and keyBits: see password
    ResourceChoice resources;             // written into a Windows stub
    std::string password;                 // its bytes as the extractor will get them; empty: plain
    // With a password: the MD5 key and AES-CBC that every reader of the
    // format knows, instead of authenticated encryption.
    bool compatibleEncryption = false;
    int level = 6;                     // deflate level 0-9
    int threads = 1;                   // chunk workers
    LinkPolicy links;                  // how links inside directories are packed
    PackProgress* progress = nullptr;  // told how far the work has come
};

// Writes the stub followed by the payload of the inputs to options.output.
// For the Linux stub the payload records every entry's POSIX mode. notes
// receives a line for each input left out (see collectInputs) and one when
// links go to a Windows stub, which does not make them. On failure nothing
// is left at the output path, and error holds one line.
bool buildPackage(const PackOptions& options, std::vector<std::string>& notes, std::string& error);
