#pragma once
#include <cstdint>
#include <string>

// Whether a finished program carries an Authenticode signature: a Windows
// program's certificate table (its data directory and the table at the end
// of the file). The signature itself is not checked here; osslsigncode
// verify (or Windows) does that.
struct ProgramSignature {
    bool windowsProgram = false;
    uint32_t tableSize = 0;  // 0: not signed
};

// False, with a one-line reason, when the file cannot be read or is a
// Windows program whose headers or certificate table are damaged.
bool readProgramSignature(const std::string& path, ProgramSignature& signature, std::string& error);
