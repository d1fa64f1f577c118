/*
 * extractAll pulls entries from the EntrySource through extractNext, which checks each name with
 * EntryPath and passes files, links and directories to their writers. Files and links are created
 * in the directory openParent returns, which stays cached in m_parent while consecutive entries
 * share it; directories are walked from the target by openDirectory. Directory times and modes
 * wait in m_pendingTimes and are applied in reverse once the last entry is written and the cached
 * parent is closed.
 */
#include "extraction/TreeWriter.h"

#include <cstring>

#include "extraction/UndoList.h"
#include "log/Logger.h"
#include "payload/EntryPath.h"
#include "payload/ExtractionProgress.h"
#include "payload/LinkTarget.h"
#include "payload/PayloadFormat.h"
#include "payload/PayloadReader.h"
#include "platform/FileTimeValue.h"
#include "platform/LocalFileTime.h"
#include "platform/QuiverHandle.h"
#include "request/RunLog.h"
#include "streams/Output.h"
#include "streams/OutputFile.h"
#include "text/XString.h"

namespace {

// Logs the failure with the entry's name and returns false, so a caller can end the entry with one
// return.
bool failEntry(LogBase& log, const char* text, const StringBuffer& name) {
    log.logError(text);
    log.logData("filename", name.getString());
    return false;
}

// The entry's local time as a UTC file time of whole seconds, converted
// with the daylight-saving rule of its own date. Setting a time shifts it
// by the difference between the daylight-saving offset now and at that
// moment (adjustForDaylightSaving, meant for times read from a local
// clock); this time is UTC already, so the shift is undone in advance.
// Only within an hour of a switch can the two shifts differ.
FileTimeValue entryTimeUtc(uint64_t localTime) {
    uint64_t utc = localTime;
    localFileTimeToUtc(localTime, utc);
    FileTimeValue time = FileTimeValue::fromSystemFileTime(utc);
    FileTimeValue shifted = time;
    shifted.adjustForDaylightSaving();
    // Example: if adjusting moves a time one hour later, the stored time is set one hour earlier,
    // and the shift made when it is set brings it back.
    time.seconds += time.seconds - shifted.seconds;
    return time;
}

}  // namespace

TreeWriter::TreeWriter(DirectoryHandle* target, UndoList* undo, ExtractionProgress* progress,
                       RunLog& runLog, bool verbose)
    : m_target(target), m_undo(undo), m_progress(progress), m_runLog(runLog), m_verbose(verbose) {}

ExtractionResult TreeWriter::extractAll(EntrySource& reader) {
    ExtractionResult result;
    Logger log;
    log.enterContext("ExtractFile", true);
    bool done = false;
    result.ok = true;
    while (!done && result.ok) result.ok = extractNext(reader, done, log);
    // The cached parent is closed before the queued directory times are applied;
    // applyDirectoryTimes opens each directory afresh from the target.
    m_parent.close();
    m_parentOpen = false;
    applyDirectoryTimes();
    log.leaveContext();
    if (!result.ok) {
        log.logAsText(result.errorText);
        // A sharing failure is replaced by a message naming m_entryName, the most recent entry
        // name taken from a header.
        if (result.errorText.contains("used by another process")) {
            result.errorText.setString("Cannot overwrite ");
            result.errorText.appendSb(m_entryName);
            result.errorText.append(" because it is currently in use");
        }
    }
    return result;
}

bool TreeWriter::extractNext(EntrySource& reader, bool& done, LogBase& log) {
    // done starts true so that a failed header read or the end record ends the loop; it is cleared
    // only once a real entry is found.
    done = true;
    PayloadEntry entry;
    if (!reader.readEntryHeader(entry, &log)) return false;
    if (entry.type == payload::kEntryEnd) return true;
    m_entryName.setSb(entry.name);
    done = false;
    // Entry types other than directory, file and link are passed over without failing the run.
    if (entry.type != payload::kEntryDirectory && entry.type != payload::kEntryFile &&
        entry.type != payload::kEntryLink)
        return true;
    EntryPath path;
    const char* reason = nullptr;
    if (!path.assign(entry.name, reason, nameRulesFor(entry.hasMode))) {
        log.logError(
            "Entry name is not allowed: it would be written outside the extraction directory.");
        log.logData("reason", reason);
        return failEntry(log, "Refused entry.", entry.name);
    }
    if (entry.type == payload::kEntryFile) return writeFile(reader, entry, path, log);
    if (entry.type == payload::kEntryLink) return writeLink(reader, entry, path, log);
    if (!writeDirectory(entry, path, log)) return false;
    if (m_runLog.isOpen() && m_verbose) m_runLog.write("(dir) %s\r\n", entry.name.getString());
    // A directory entry reports its progress bytes as fully done in one call.
    if (m_progress) m_progress->onProgress(entry.progressBytes, entry.progressBytes);
    return true;
}

bool TreeWriter::openDirectory(const StringBuffer& path, int count, bool create, bool recordCreated,
                               DirectoryHandle& out, LogBase& log) {
    DirectoryHandle child;
    DirectoryHandle* current = m_target;
    StringBuffer name, made;
    int offset = 0;
    // count < 0 walks every component; otherwise the walk stops after count. Example: with a\b\c
    // and count 2, a and then a\b are opened and out ends on a\b.
    for (int i = 0; (count < 0 || i < count) && nextPathComponent(path, offset, name); ++i) {
        bool created = false;
        if (!current->openChild(name.getString(), create, false, child, created, &log))
            return false;
        if (i > 0) made.appendChar('\\');
        made.appendSb(name);
        // Only levels this call made are recorded, each by its path so far (a, then a\b).
        if (created && recordCreated && m_undo && !m_undo->addDirectory(made.getString()))
            return false;
        // out takes each opened level in turn and becomes the base for the next, so after the loop
        // it holds the deepest one; with no component it is left untouched.
        out.takeFrom(child);
        current = &out;
    }
    return true;
}

DirectoryHandle* TreeWriter::openParent(const EntryPath& path, StringBuffer& leaf, LogBase& log) {
    const char* text = path.text().getString();
    const char* cut = std::strrchr(text, '\\');
    // Example: x\y\f.txt gives leaf f.txt and parent x\y; a name without a backslash is made
    // directly in the target.
    leaf.setString(cut ? cut + 1 : text);
    if (!cut) return m_target;
    StringBuffer parentPath;
    parentPath.appendN(text, static_cast<int>(cut - text));
    // Consecutive entries in the same directory reuse the open handle instead of walking again
    // from the target.
    if (m_parentOpen && m_parentPath.equalsSb(parentPath)) return &m_parent;
    // Marked closed before the attempt, since a failed walk can leave m_parent on an intermediate
    // level.
    m_parentOpen = false;
    // Missing parent levels are made but not recorded in the undo list; only directory entries
    // record the levels they make.
    if (!openDirectory(parentPath, -1, true, false, m_parent, log)) return nullptr;
    m_parentPath.setSb(parentPath);
    m_parentOpen = true;
    return &m_parent;
}

bool TreeWriter::writeDirectory(const PayloadEntry& entry, const EntryPath& path, LogBase& log) {
    if (!m_target) return true;
    DirectoryHandle directory;
    if (!openDirectory(path.text(), path.componentCount(), true, true, directory, log))
        return failEntry(log, "Failed to ensure directory exists.", entry.name);
    // Its time and permissions wait until everything inside is written
    // (a read-only directory could not be filled); without memory for that,
    // they are set now.
    const FileTimeValue time = entryTimeUtc(entry.localTime);
    const uint32_t mode = entry.hasMode ? entry.mode : kNoMode;
    // Each record is 8 + 4 bytes and the path with its NUL: for a\b, 16 bytes.
    if (!m_pendingTimes.append(&time.seconds, sizeof time.seconds) ||
        !m_pendingTimes.append(&mode, sizeof mode) ||
        !m_pendingTimes.append(path.text().getString(),
                               static_cast<uint32_t>(path.text().getSize()) + 1)) {
        directory.setTimes(time, nullptr);
        if (entry.hasMode) directory.setPermissions(mode, nullptr);
    }
    return true;
}

bool TreeWriter::writeLink(EntrySource& reader, const PayloadEntry& entry, const EntryPath& path,
                           LogBase& log) {
    const char* target = entry.linkTarget.getString();
    // The depth of the link's own directory is passed: 2 for a\b\l.
    if (!reader.linksAsIs() && !linkTargetStaysInside(target, path.componentCount() - 1)) {
        log.logError("The link leads outside the extraction directory.");
        log.logData("target", target);
        return failEntry(log, "Refused entry.", entry.name);
    }
    // Progress is reported before the dry-run check, so a dry run counts link entries too.
    if (m_progress) m_progress->onProgress(entry.progressBytes, entry.progressBytes);
    if (!m_target) return true;
    if (!DirectoryHandle::makesLinks()) {
        if (m_runLog.isOpen())
            m_runLog.write("(link not made on this system) %s\r\n", entry.name.getString());
        return true;
    }
    StringBuffer leaf;
    DirectoryHandle* parent = openParent(path, leaf, log);
    if (!parent || !parent->createLink(leaf.getString(), target, &log))
        return failEntry(log, "Failed to make the link.", entry.name);
    if (m_runLog.isOpen() && m_verbose) m_runLog.write("(link) %s\r\n", entry.name.getString());
    if (m_undo && !m_undo->addFile(path.text().getString()))
        return failEntry(log, "Out of memory for the undo list.", entry.name);
    return true;
}

bool TreeWriter::writeFile(EntrySource& reader, const PayloadEntry& entry, const EntryPath& path,
                           LogBase& log) {
    QuiverHandle handle;
    bool skipped = false;
    DirectoryHandle* parent = nullptr;
    StringBuffer leaf;
    if (m_target) {
        parent = openParent(path, leaf, log);
        if (!parent) return failEntry(log, "Failed to ensure file can be created.", entry.name);
        const bool hidden = (entry.attributes & payload::kAttributeHidden) != 0;
        const uint32_t mode = entry.hasMode ? entry.mode : DirectoryHandle::kDefaultFileMode;
        if (!parent->createFile(leaf.getString(), mode, hidden, handle, &log)) {
            // Explorer keeps the thumbnail cache (Thumbs.db) of a folder it
            // shows open, so extracting again into a folder someone is
            // looking at would fail on it; the cache in place serves as well
            // as the packed one, so it is left as it is. Any other file in
            // the way fails the entry.
            if (!entry.name.endsWith("Thumbs.db")) {
                if (m_runLog.isOpen() && m_verbose)
                    m_runLog.write("(file) %s\r\n", entry.name.getString());
                return failEntry(log, "Failed to open file.", entry.name);
            }
            skipped = true;
        }
    }
    if (m_runLog.isOpen() && m_verbose) {
        if (skipped) m_runLog.writeText("(skipped)");
        m_runLog.write("(file) %s\r\n", entry.name.getString());
    }
    XString shownPath;
    shownPath.setFromUtf8(path.text().getString());
    Output discard;
    OutputFile file(handle, shownPath);
    // With no open handle, in a dry run or for a skipped Thumbs.db, the content is still read and
    // decoded, into a discarding Output.
    Output& output = file.isOpen() ? static_cast<Output&>(file) : discard;
    uint32_t crc = 0;
    uint64_t size = 0;
    const bool ok = reader.readFileContent(entry, output, m_progress, crc, size, &log);
    // Without a file, the result of the read is all there is to return; nothing needs removing.
    if (!file.isOpen()) return ok;
    if (!ok) {
        // A file whose content failed is not left behind cut short.
        file.close();
        // Removed through the parent under its leaf name; a failed removal is not reported.
        parent->removeFile(leaf.getString(), nullptr);
        return false;
    }
    file.setFileTime(entryTimeUtc(entry.localTime), &log);
    // Attributes are set only when they are anything other than the archive flag alone.
    if (entry.attributes != payload::kAttributeArchive)
        setAttributesByHandle(file.handle(), entry.attributes, nullptr);
    file.close();
    // The undo record follows the close, so only files written in full are listed.
    if (m_undo && !m_undo->addFile(path.text().getString()))
        return failEntry(log, "Out of memory for the undo list.", entry.name);
    return true;
}

void TreeWriter::applyDirectoryTimes() {
    // Last listed first, inner directories before the ones holding them.
    const uint8_t* records = m_pendingTimes.getData();
    // Records are variable-length; collect their offsets once, then apply
    // them backwards.
    constexpr uint32_t kFixed = sizeof(int64_t) + sizeof(uint32_t);
    DataBuffer offsets;
    // Each record is 12 fixed bytes and a NUL-ended path, so the next one starts after the NUL.
    // Example: records for a (14 bytes) and a\b (16 bytes) give offsets 0 and 14.
    for (uint32_t at = 0; at < m_pendingTimes.getSize();) {
        offsets.append(&at, sizeof at);
        at += kFixed;
        at += static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(records) + at)) + 1;
    }
    const uint32_t count = offsets.getSize() / sizeof(uint32_t);
    for (uint32_t i = count; i-- > 0;) {
        uint32_t at;
        std::memcpy(&at, offsets.getData() + i * sizeof at, sizeof at);
        FileTimeValue time;
        uint32_t mode;
        std::memcpy(&time.seconds, records + at, sizeof time.seconds);
        std::memcpy(&mode, records + at + sizeof time.seconds, sizeof mode);
        StringBuffer relative(reinterpret_cast<const char*>(records) + at + kFixed);
        LogNull quiet;
        DirectoryHandle directory;
        // A directory that can no longer be opened is skipped quietly: create is false, so nothing
        // is made here, and errors go to a LogNull.
        if (!openDirectory(relative, -1, false, false, directory, quiet)) continue;
        directory.setTimes(time, nullptr);
        if (mode != kNoMode) directory.setPermissions(mode, nullptr);
    }
    m_pendingTimes.clear();
}
