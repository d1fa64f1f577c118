// autopack: builds self-extracting programs (an autounpack stub followed by
// a payload) and lists or tests the payload of one.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandArgs.h"
#include "PackageCheck.h"
#include "Packer.h"
#include "StubImage.h"
#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "platform/DllSearchPath.h"

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "autopack: %s\n", message.c_str());
    return 1;
}

// The bytes of the file's first line, without its line end.
bool readPasswordFile(const std::string& path, std::string& password) {
    DataBuffer content;
    LogNull log;
    if (!content.loadFile(path.c_str(), &log)) return false;
    password.assign(reinterpret_cast<const char*>(content.getData()), content.getSize());
    password = password.substr(0, password.find_first_of("\r\n"));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // No DLL from the program's folder or the current directory (Windows).
    qv::useSystemDllsOnly();
    CommandArgs args;
    std::string error;
    if (!parseCommandArgs(argc, argv, args, error)) {
        std::fprintf(stderr, "autopack: %s\n%s", error.c_str(), kUsageText);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsageText, stdout);
        return 0;
    }

    std::string password = args.password;
    if (!args.passwordFile.empty() && !readPasswordFile(args.passwordFile, password))
        return failure("cannot read the password file '" + args.passwordFile + "'");
    if (!args.passwordFile.empty() && password.empty())
        return failure("the password file '" + args.passwordFile + "' holds no password");

    switch (args.mode) {
    case CommandArgs::kList:
        if (!listPackage(args.archive, password, stdout, error)) return failure(error);
        return 0;
    case CommandArgs::kTest:
        if (!testPackage(args.archive, password, error)) return failure(error);
        std::puts("OK");
        return 0;
    case CommandArgs::kPack:
        break;
    }
    args.pack.password = password;
    std::vector<std::string> skipped;
    const bool built =
        resolveStubPath(args.stub, args.pack.stubPath, error) && buildPackage(args.pack, skipped, error);
    for (const std::string& line : skipped) std::fprintf(stderr, "autopack: %s\n", line.c_str());
    return built ? 0 : failure(error);
}
