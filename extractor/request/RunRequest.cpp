/*
 * Copies the applied settings and the command-line options into a RunRequest in one pass. It must
 * run after parseCommandLine, which writes options such as --noexec and --keep into the settings
 * read here.
 */
#include "request/RunRequest.h"

#include <cstring>

#include "request/CommandLine.h"
#include "request/SettingNames.h"
#include "request/SfxConfig.h"

void readRunRequest(const SfxConfig& settings, const CommandLineOptions& options,
                    RunRequest& request) {
    settings.getText(setting::kUnzipDir, request.unzipDir);
    request.unzipDirNamed = options.unzipDirNamed;
    settings.getText(setting::kDefaultDir, request.defaultDir);
    request.autoTemp = settings.getBool(setting::kAutoTemp);

    settings.getText(setting::kSetupExe, request.setupExe);
    settings.getText(setting::kSetupExeArgs, request.setupArgs);
    request.waitForSetup = settings.getBool(setting::kWaitForSetup);
    // Cleanup is read as an integer, so any nonzero value asks for it.
    request.cleanup = settings.getInt(setting::kCleanup) != 0;
    request.autoExitSet = settings.getInt(setting::kAutoExit) != 0;
    XString autoExit;
    settings.getText(setting::kAutoExit, autoExit);
    // AutoExit is read twice: a value such as 2 sets autoExitSet but not exitOnceSetupStarted,
    // which needs the text "1" exactly.
    request.exitOnceSetupStarted = std::strcmp(autoExit.getUtf8(), "1") == 0;

    request.dryRun = settings.getBool(setting::kDebug);
    request.verbose = settings.getBool(setting::kVerbose);
    request.encryption = settings.getBool(setting::kEncryption);
    // Silence and the thread count come only from the command line, never from the settings.
    request.silent = options.silent;
    request.threads = options.threads;

    request.showMain = settings.getBool(setting::kShowMain);
    request.showProgress = settings.getBool(setting::kShowProgress);
    request.showFinish = settings.getBool(setting::kShowFin);
    settings.getText(setting::kErrPwdCaption, request.wrongPasswordText);
    settings.getText(setting::kErrPwdTitle, request.wrongPasswordCaption);
}
