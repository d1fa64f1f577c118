// autopack: builds self-extracting programs (an autounpack stub followed by
// a payload) and lists or tests the payload of one.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandArgs.h"
#include "Packer.h"
#include "ProgramSignature.h"
#include "ProgressLine.h"
#include "ResourceChoice.h"
#include "StubImage.h"
#include "payload/PackageCheck.h"
#include "platform/DllSearchPath.h"
#include "platform/Terminal.h"
#include "request/CommandLine.h"
#include "text/StringBuffer.h"

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "autopack: %s\n", message.c_str());
    return 1;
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
    if (!args.passwordFile.empty()) {
        StringBuffer read;
        if (!readPasswordFile(args.passwordFile.c_str(), read))
            return failure("cannot read the password file '" + args.passwordFile + "'");
        password.assign(read.getString(), static_cast<size_t>(read.getSize()));
    }
    if (!args.passwordFile.empty() && password.empty())
        return failure("the password file '" + args.passwordFile + "' holds no password");

    switch (args.mode) {
    case CommandArgs::kList: {
        ProgramSignature signature;
        if (!listPackage(args.archive, password, stdout, error) ||
            !readProgramSignature(args.archive, signature, error))
            return failure(error);
        if (signature.windowsProgram && signature.tableSize == 0) std::puts("signature: none");
        if (signature.tableSize != 0)
            std::printf(
                "signature: Authenticode, %u bytes (not checked here: osslsigncode verify checks "
                "it)\n",
                static_cast<unsigned>(signature.tableSize));
        return 0;
    }
    case CommandArgs::kTest:
        if (!testPackage(args.archive, password, error)) return failure(error);
        std::puts("OK");
        return 0;
    case CommandArgs::kPack: break;
    }
    // The program's -pwd loses some characters; its -pwdfile takes any
    // password and keeps it out of the process list.
    if (!password.empty() && !passwordFitsPwdOption(password.c_str()))
        std::fputs(
            "autopack: warning: the password holds a quote, an apostrophe or white space "
            "at an end, which the program's -pwd option cannot pass; give it to the "
            "program with -pwdfile FILE\n",
            stderr);
    args.pack.password = password;
    if (!args.resourceFile.empty() &&
        !readResourceFile(args.resourceFile, args.pack.resources, error))
        return failure(error);
    // The progress line only where someone watches it; the summary unless
    // a script asked for quiet.
    ProgressLine report(stderr, !args.quiet && qv::isTerminal(stderr));
    if (!args.quiet) args.pack.progress = &report;
    std::vector<std::string> notes;
    const bool built = resolveStubPath(args.stub, args.pack.stubPath, error) &&
                       buildPackage(args.pack, notes, error);
    report.clear();
    for (const std::string& line : notes) std::fprintf(stderr, "autopack: %s\n", line.c_str());
    if (!built) return failure(error);
    if (!args.quiet) std::puts(ProgressLine::summary(report.counts(), report.seconds()).c_str());
    return 0;
}
