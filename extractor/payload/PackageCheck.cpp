/*
 * Reads a program file back through PayloadReader and walks its entries, either printing one line
 * per entry or checking them. PayloadReading opens the payload in the order the reader needs:
 * marker, internal header and internal arguments, then for an encrypted payload the seal settings
 * and the password check. FailureLog gathers the reader's error texts and the failing entry's name
 * into one message for each step. listPackage and testPackage both stop at the end record or at
 * the first failure, and they tell the two apart by whether error is empty.
 */
#include "payload/PackageCheck.h"

#include <cinttypes>
#include <memory>

#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "payload/EntryPath.h"
#include "payload/LinkTarget.h"
#include "payload/PayloadFormat.h"
#include "payload/PayloadReader.h"
#include "platform/FileTimeValue.h"
#include "streams/FileDataSource.h"
#include "streams/Output.h"
#include "text/StringBuffer.h"
#include "text/TerminalText.h"

namespace {

// Keeps what the reader reports as errors, for a one-line message.
class FailureLog : public LogBase {
public:
    // Errors are joined with "; ", so several reported during one reader call all show.
    bool logError(const char* text) override {
        if (!m_text.empty()) m_text += "; ";
        m_text += text;
        return true;
    }
    bool logData(const char* key, const char* value) override {
        // Only the entry's name is kept, passed through appendTerminalText like the listed names;
        // other data is dropped.
        if (std::string(key) != "filename") return true;
        StringBuffer shown;
        appendTerminalText(shown, value, false);
        m_name = shown.getString();
        return true;
    }
    // With no error text the caller's fallback is used, so a call that reported only a name gives,
    // for example, "damaged entry record (a\b.txt)".
    std::string message(const std::string& fallback) const {
        std::string text = m_text.empty() ? fallback : m_text;
        return m_name.empty() ? text : text + " (" + m_name + ")";
    }

private:
    std::string m_text;
    std::string m_name;
};

// Walks the entries of one program's payload.
class PayloadReading {
public:
    // The steps must run in this order: each reads the payload from where the step before left the
    // source.
    bool open(const std::string& path, const std::string& password, std::string& error) {
        LogNull quiet;
        m_source.reset(FileDataSource::openFileDataSource(path.c_str(), &quiet));
        if (!m_source) {
            error = "cannot open '" + path + "'";
            return false;
        }
        m_archive.setSource(m_source.get());
        if (!m_archive.findMarker()) {
            error = "'" + path + "' holds no payload";
            return false;
        }
        StringBuffer headerError;
        if (!m_archive.readInternalHeader(headerError)) {
            error = std::string("cannot read the payload header: ") + headerError.getString();
            return false;
        }
        if (!m_archive.readInternalArgs()) {
            error = "cannot read the payload's internal arguments";
            return false;
        }
        // An unencrypted payload needs no password, and any password given is not used.
        if (!m_archive.isEncrypted()) return true;
        if (password.empty()) {
            error = "the payload is encrypted: give its password";
            return false;
        }
        StringBuffer reason;
        if (!m_archive.checkSealSettings(reason)) {
            error = reason.getString();
            return false;
        }
        m_archive.setPassword(password.c_str());
        // checkPassword reads the verifier section that lies before the first entry record, so
        // entries can be read only after it has run.
        switch (m_archive.checkPassword(reason)) {
        case PasswordCheck::kRight: return true;
        case PasswordCheck::kWrong: error = "wrong password"; return false;
        case PasswordCheck::kFailed: error = reason.getString(); return false;
        }
        return false;
    }

    // The whole payload against its digest, as the self-extractors check it.
    bool verify(std::string& error) {
        StringBuffer damage;
        if (m_archive.verifyPayload(damage)) return true;
        error = damage.getString();
        return false;
    }

    // The next entry; false at the end (error empty) or on a failure.
    // Files are decoded to their end, size receiving their length.
    bool next(PayloadEntry& entry, uint64_t& size, std::string& error) {
        error.clear();
        size = 0;
        FailureLog log;
        if (!m_archive.readEntryHeader(entry, &log)) {
            error = log.message("damaged entry record");
            return false;
        }
        // The end record ends the walk with error left empty, which the callers take as success.
        if (entry.type == payload::kEntryEnd) return false;
        // Directories and links have no chunk records, so their size stays 0.
        if (entry.type != payload::kEntryFile) return true;
        Output discard;
        uint32_t crc = 0;
        // Decoding every chunk moves the source to the next entry record and lets the reader check
        // the file's CRC-32; the decoded bytes are not kept.
        if (!m_archive.readFileContent(entry, discard, nullptr, crc, size, &log)) {
            error = log.message("damaged file content");
            return false;
        }
        return true;
    }

    // Whether the extractor would make the link: error says why not.
    bool linkAllowed(const PayloadEntry& entry, std::string& error) {
        EntryPath path;
        const char* reason = nullptr;
        // Links pass outright when the payload asks for links as they are. Otherwise the name must
        // be accepted by the rules for its kind of payload, and the target may climb no further
        // than the directories the link lies in. A name of three components such as "a\b\l" gives
        // depth 2.
        if (m_archive.linksAsIs() ||
            (path.assign(entry.name, reason, nameRulesFor(entry.hasMode)) &&
             linkTargetStaysInside(entry.linkTarget.getString(), path.componentCount() - 1)))
            return true;
        StringBuffer shown;
        appendTerminalText(shown, entry.name.getString(), false);
        error = std::string("the link leads outside the extraction directory (") +
                shown.getString() + ")";
        return false;
    }

private:
    std::unique_ptr<FileDataSource> m_source;
    PayloadReader m_archive;
};

// One letter per entry type for the listing; any other type prints '?'.
char typeLetter(uint8_t type) {
    switch (type) {
    case payload::kEntryDirectory: return 'd';
    case payload::kEntryFile: return 'f';
    case payload::kEntryLink: return 'l';
    default: return '?';
    }
}

// The stored local time's own clock reading, without any zone conversion.
std::string storedTimeText(uint64_t localTime) {
    // A value the conversion cannot turn into a calendar date prints a placeholder in place of the
    // date.
    CalendarTime date;
    if (!FileTimeValue::fromSystemFileTime(localTime).toCalendarUtc(date))
        return "(time out of range) ";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", date.year, date.month,
                  date.day, date.hour, date.minute, date.second);
    return text;
}

}  // namespace

// Stops at the first failure. Lines already printed stay, and the return value tells whether the
// walk reached the end record.
bool listPackage(const std::string& path, const std::string& password, FILE* out,
                 std::string& error) {
    PayloadReading reading;
    if (!reading.open(path, password, error)) return false;
    PayloadEntry entry;
    uint64_t size = 0;
    while (reading.next(entry, size, error)) {
        // Names come from the payload: control characters are shown, never sent.
        StringBuffer shown;
        appendTerminalText(shown, entry.name.getString(), false);
        if (entry.type == payload::kEntryLink) {
            shown.append(" -> ");
            appendTerminalText(shown, entry.linkTarget.getString(), false);
        }
        // "-" marks a payload without modes. Modes are masked to 0777 by the reader, so "%04o"
        // always fits the buffer; 0755 prints as "0755".
        char mode[8] = "-";
        if (entry.hasMode)
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
        // Columns: type letter, size right-aligned in 12, stored time, attributes as 8 hex digits,
        // mode padded to 4, then the shown name.
        std::fprintf(out, "%c %12" PRIu64 " %s %08" PRIX32 " %-4s %s\n", typeLetter(entry.type),
                     size, storedTimeText(entry.localTime).c_str(), entry.attributes, mode,
                     shown.getString());
    }
    return error.empty();
}

// Unlike the listing, the test checks the whole-payload digest before any entry is read. It then
// decodes every entry, which checks the file CRCs, and tests each link's target.
bool testPackage(const std::string& path, const std::string& password, std::string& error) {
    PayloadReading reading;
    if (!reading.open(path, password, error) || !reading.verify(error)) return false;
    PayloadEntry entry;
    uint64_t size = 0;
    // A refused link stops the test at once with error set, so the loop's empty-error test is not
    // reached.
    while (reading.next(entry, size, error))
        if (entry.type == payload::kEntryLink && !reading.linkAllowed(entry, error)) return false;
    return error.empty();
}
