#pragma once

// The keys of the settings document: the tags of the root's children.
// Packages already made store them as they are written here, so a key's
// text never changes; the constant's name may.
namespace setting {

// What the extraction does.
constexpr const char* kAutoTemp = "AutoTemp";
constexpr const char* kUnzipDir = "UnzipDir";
constexpr const char* kDefaultDir = "DefaultDir";
constexpr const char* kSetupExe = "SetupExe";
constexpr const char* kSetupExeArgs = "SetupExeArgs";
constexpr const char* kWaitForSetup = "WaitForSetup";
constexpr const char* kCleanup = "Cleanup";
constexpr const char* kAutoExit = "AutoExit";
constexpr const char* kDebug = "Debug";
constexpr const char* kVerbose = "Verbose";
constexpr const char* kEncryption = "Encryption";

// Which dialogs show.
constexpr const char* kShowMain = "ShowMain";
constexpr const char* kShowProgress = "ShowProgress";
constexpr const char* kShowFin = "ShowFin";

// Written by the packer for information: the run log shows the version.
constexpr const char* kVersionCreatedBy = "VersionCreatedBy";
constexpr const char* kKeyLength = "KeyLength";

// Never acted on; kept with their defaults, and refused by the packer.
constexpr const char* kDeleteAfterSetup = "DeleteAfterSetup";
constexpr const char* kIconFile = "IconFile";

// The dialogs' texts and sizes.
constexpr const char* kMainTitle = "MainTitle";
constexpr const char* kMainCaption = "MainCaption";
constexpr const char* kMainUnzipLabel = "MainUnzipLabel";
constexpr const char* kMainUnzipBtn = "MainUnzipBtn";
constexpr const char* kMainCloseBtn = "MainCloseBtn";
constexpr const char* kMainBrowseBtn = "MainBrowseBtn";
constexpr const char* kMainWidth = "MainWidth";
constexpr const char* kMainHeight = "MainHeight";
constexpr const char* kFinTitle = "FinTitle";
constexpr const char* kFinCaption = "FinCaption";
constexpr const char* kFinOkBtn = "FinOkBtn";
constexpr const char* kFinWidth = "FinWidth";
constexpr const char* kFinHeight = "FinHeight";
constexpr const char* kPwTitle = "PwTitle";
constexpr const char* kPwCaption = "PwCaption";
constexpr const char* kPwdOkBtn = "PwdOkBtn";
constexpr const char* kPwdCancelBtn = "PwdCancelBtn";
constexpr const char* kPwWidth = "PwWidth";
constexpr const char* kPwHeight = "PwHeight";
constexpr const char* kProgressTitle = "ProgressTitle";
constexpr const char* kProgressCaption = "ProgressCaption";
constexpr const char* kProgressWidth = "ProgressWidth";
constexpr const char* kProgressHeight = "ProgressHeight";
constexpr const char* kErrPwdTitle = "ErrPwdTitle";
constexpr const char* kErrPwdCaption = "ErrPwdCaption";

}  // namespace setting
