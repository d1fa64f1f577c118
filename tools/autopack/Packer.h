#pragma once
#include <string>
#include <vector>

#include "PackSettings.h"

// Everything one run of autopack needs to build a program.
struct PackOptions {
    std::string output;               // UTF-8 path of the program to write
    std::string stubPath;             // UTF-8 path of the extractor program
    std::vector<std::string> inputs;  // UTF-8 paths of files and directories
    SettingsChoice settings;          // settings.encrypted and keyBits: see password
    std::string password;             // its bytes as the extractor will get them; empty: plain
    // With a password: the MD5 key and AES-CBC that every reader of the
    // format knows, instead of authenticated encryption.
    bool compatibleEncryption = false;
    int level = 6;                    // deflate level 0-9
    int threads = 1;                  // chunk workers
};

// Writes the stub followed by the payload of the inputs to options.output.
// skipped receives a line for each input left out (see collectInputs). On
// failure nothing is left at the output path, and error holds one line.
bool buildPackage(const PackOptions& options, std::vector<std::string>& skipped, std::string& error);
