#include "DialogCommands.h"

#include "ExtractionDriver.h"
#include "SettingNames.h"
#include "SfxContext.h"
#include "platform/FilePaths.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// A directory setting for the field: "null" stands for an empty one.
void showDirectory(XString& setting, XString& field) {
    if (setting.equalsAnsi("null"))
        field.clear();
    else
        field.copyFrom(setting);
}

}  // namespace

void initialUnzipDirectory(SfxContext& ctx, XString& field) {
    SfxConfig& settings = ctx.settings;
    XString directory;
    settings.getText(setting::kUnzipDir, directory);
    if (directory.isEmpty() && settings.getBool(setting::kAutoTemp)) {
        StringBuffer name;
        makeTempDirName(name);
        field.setFromUtf8(name.getString());
        settings.setText(setting::kUnzipDir, field);
        return;
    }
    if (directory.isEmpty()) settings.getText(setting::kDefaultDir, directory);
    if (directory.isEmpty())
        getCurrentDirectory(field);
    else
        showDirectory(directory, field);
}

bool unzipFromMainDialog(SfxContext& ctx, UiWindow dialog, XString& field) {
    if (field.isEmpty()) {
        XString warning;
        warning.setFromUtf8("Please enter an unzip directory.");
        ctx.ui.showMessage(dialog, "Warning", warning, false);
        return false;
    }
    ctx.settings.setText(setting::kUnzipDir, field);
    bool extracted = runExtraction(ctx, dialog);
    // Both show together in a window; a console prints the bar first.
    ctx.ui.setProgressBar(dialog, 100);
    ctx.ui.setControlText(dialog, kIdResultLabel, extracted ? "Finished!" : "Error!");
    if (ctx.settings.getBool(setting::kShowFin)) ctx.ui.runFinishDialog(dialog);
    if (ctx.notWaitingForSetup) ctx.ui.endDialogAndQuit(dialog, kIdUnzipButton);
    return true;
}

void unzipFromProgressDialog(SfxContext& ctx, UiWindow dialog) {
    if (ctx.progressStarted) return;
    ctx.progressStarted = true;
    ctx.runLog.write("Unzipping from progress dialog...\r\n");
    runExtraction(ctx, dialog);
    ctx.ui.endDialog(dialog, kIdStartCommand);
    if (ctx.settings.getBool(setting::kShowFin))
        ctx.ui.runFinishDialog(dialog);
    else
        ctx.ui.postQuit();
}
