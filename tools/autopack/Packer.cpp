/*
 * Runs a whole packing job. It builds the settings XML, lists the inputs under name rules chosen
 * from the stub kind, and sets up encryption. It then writes the stub, the payload start, every
 * entry and the end record through parallel chunk workers into a PackageOutput. The tables and the
 * digest sit early in the payload but depend on everything after them, so appendStart reserves
 * room for them, and they are patched with overwriteAt once the entries are out. The digest goes
 * in last among these, because it covers the filled tables. When writeStub reports a checksum
 * field, that field is computed over the whole file and patched in before commit renames the file
 * into place.
 */
#include "Packer.h"

#include <memory>

#include "ChunkEncoder.h"
#include "InputTree.h"
#include "PackageOutput.h"
#include "ParallelChunks.h"
#include "PayloadWriter.h"
#include "PeChecksum.h"
#include "StubImage.h"
#include "SystemReason.h"
#include "base/ByteFields.h"
#include "base/DataBuffer.h"
#include "crypto/PayloadCipher.h"
#include "crypto/PayloadSeal.h"
#include "crypto/ZipCRC.h"
#include "log/LogBase.h"
#include "payload/PayloadFormat.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemRandom.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// The counts of a run, told to the observer, if any.
class ProgressCounter {
public:
    // The observer may be null, and then tell does nothing. The output is read only for its
    // position.
    ProgressCounter(PackProgress* observer, const PackageOutput& output)
        : m_observer(observer), m_output(output) {}

    PackCounts counts;

    // The chunk workers whose progress the input count follows, until
    // null keeps their last count.
    void follow(const ParallelChunks* chunks) {
        // Before switching away from the current workers, bytesIn takes their final count, so
        // after follow(nullptr) the last value stays.
        if (m_chunks != nullptr) counts.bytesIn = m_chunks->bytesEncoded();
        m_chunks = chunks;
    }

    void tell(bool done = false) {
        if (m_observer == nullptr) return;
        // bytesOut includes bytes still gathered in the output's buffer.
        counts.bytesOut = m_output.position();
        if (m_chunks != nullptr) counts.bytesIn = m_chunks->bytesEncoded();
        m_observer->update(counts, done);
    }

private:
    PackProgress* m_observer;
    const PackageOutput& m_output;
    const ParallelChunks* m_chunks = nullptr;
};

bool openInput(const InputEntry& entry, QuiverHandle& handle) {
    XString path;
    LogNull log;
    int errorKind = 0;
    return path.setFromUtf8(entry.path.c_str()) &&
           openAsNamedForRead(path, handle, errorKind, &log);
}

// Fills want bytes; false on a read error or when the file ends first.
bool readFully(QuiverHandle& handle, uint8_t* buffer, uint32_t want) {
    LogNull log;
    while (want > 0) {
        uint32_t got = 0;
        bool endOfFile = false;
        // A zero-byte read before want is filled means the file is shorter than it was when
        // listed, and the caller reports that it changed.
        if (!handle.readChunk(buffer, want, got, endOfFile, &log) || got == 0) return false;
        buffer += got;
        want -= got;
    }
    return true;
}

// Cuts one file into chunks and hands them to the workers; crc receives
// the CRC-32 of the content.
bool queueFileContent(const InputEntry& entry, uint32_t entryIndex, ParallelChunks& chunks,
                      ProgressCounter& progress, uint32_t& crc, std::string& error) {
    QuiverHandle handle;
    LogNull log;
    int64_t size = -1;
    // The size is read from the open handle rather than taken from entry.size, so the chunks
    // follow the file as it is now.
    if (!openInput(entry, handle) || (size = handle.getFileSize64(&log)) < 0) {
        error = withSystemReason("cannot read '" + entry.path + "'");
        return false;
    }
    ZipCRC content;
    content.beginCrc();
    uint64_t remaining = static_cast<uint64_t>(size);
    // Chunk lengths depend on the chunk index through inputSizeOfChunk. An empty file queues no
    // chunk and gets the CRC-32 of no data.
    for (uint64_t index = 0; remaining > 0; ++index) {
        // A null chunk means the workers failed, and their error is passed on.
        ChunkBuffers* chunk = chunks.acquire();
        if (chunk == nullptr) {
            error = chunks.error();
            return false;
        }
        const uint32_t want =
            static_cast<uint32_t>(std::min<uint64_t>(remaining, chunking::inputSizeOfChunk(index)));
        if (!readFully(handle, chunk->input.data(), want)) {
            error = "cannot read '" + entry.path + "' (did it change while being packed?)";
            return false;
        }
        chunk->inputSize = want;
        chunk->entryIndex = entryIndex;
        // Chunk indexes beyond 32 bits are clamped to UINT32_MAX.
        chunk->chunkIndex = static_cast<uint32_t>(std::min<uint64_t>(index, UINT32_MAX));
        // The CRC-32 is taken before submit, which hands the buffer over to the workers.
        content.updateCrc(chunk->input.data(), want);
        chunks.submit();
        remaining -= want;
        progress.tell();
    }
    crc = content.getCrc();
    ++progress.counts.filesDone;
    progress.tell();
    return true;
}

bool writeEntries(const std::vector<InputEntry>& entries, PayloadWriter& writer,
                  ParallelChunks& chunks, ProgressCounter& progress, std::vector<uint32_t>& crcs,
                  std::string& error) {
    for (size_t index = 0; index < entries.size(); ++index) {
        const InputEntry& entry = entries[index];
        // Entry indexes must fit in 32 bits, because each record and chunk carries one as
        // uint32_t.
        if (index > UINT32_MAX) {
            error = "too many entries";
            return false;
        }
        const uint32_t entryIndex = static_cast<uint32_t>(index);
        std::string record;
        // A link's record name carries the name, a zero byte, then the target, all in one string.
        const std::string name =
            entry.type == payload::kEntryLink ? entry.name + '\0' + entry.linkTarget : entry.name;
        if (!writer.appendEntryHeader(record, entryIndex, entry.type, name, entry.localTime,
                                      entry.attributes, error))
            return false;
        if (!chunks.queueBytes(record)) {
            error = chunks.error();
            return false;
        }
        // Only files carry content and a file-end record. Their CRCs are pushed in entry order,
        // one per file, to match layout.fileCount.
        if (entry.type != payload::kEntryFile) continue;
        uint32_t crc = 0;
        if (!queueFileContent(entry, entryIndex, chunks, progress, crc, error)) return false;
        crcs.push_back(crc);
        record.clear();
        PayloadWriter::appendFileEnd(record);
        if (!chunks.queueBytes(record)) {
            error = chunks.error();
            return false;
        }
    }
    std::string end;
    PayloadWriter::appendEndRecord(end);
    // The end record is queued before finish, and a failure in either reports the chunks' error.
    if (!chunks.queueBytes(end) || !chunks.finish()) {
        error = chunks.error();
        return false;
    }
    return true;
}

// Fills a table's room in the output with value, part by part.
bool fillRoom(PackageOutput& output, uint64_t start, const PayloadWriter::TableRoom& room,
              const std::string& value, std::string& error) {
    // The value is split across the room's parts in order, each at start plus its offset. For
    // example, sizes 4 and 8 put value bytes 0–3 at start + parts[0] and bytes 4–11 at start +
    // parts[1].
    for (size_t part = 0, taken = 0; part < room.parts.size(); ++part) {
        const size_t size = room.sizes[part];
        if (!output.overwriteAt(start + room.parts[part], value.data() + taken, size)) {
            error = output.error();
            return false;
        }
        taken += size;
    }
    return true;
}

// A Windows program's header checksum covers the whole file, payload and all.
bool writeChecksum(PackageOutput& output, uint64_t checksumAt) {
    PeChecksum sum(checksumAt);
    // The whole file is read back from offset 0, stub and payload included, so this must run after
    // every other patch.
    if (!output.readBack(0, output.position(),
                         [&](const uint8_t* bytes, size_t n) { sum.update(bytes, n); }))
        return false;
    uint8_t field[4];
    bytefields::store32(field, sum.value());
    return output.overwriteAt(checksumAt, field, sizeof field);
}

// The keys for an encrypted payload. Authenticated encryption takes a fresh
// salt from the system's cryptographic source for every package, never a
// weaker one, and records it with the iteration count and the password
// check value.
bool setUpEncryption(const PackOptions& options, const SettingsChoice& settings,
                     PayloadEncryption& encryption, DataBuffer& key, PayloadSeal& seal,
                     std::string& error) {
    // Compatible mode derives one key from the password and keyBits. encryption keeps only a
    // pointer to key, so key must outlive the writing.
    if (options.compatibleEncryption) {
        StringBuffer password;
        if (!password.appendN(options.password.data(), static_cast<int>(options.password.size())) ||
            !payloadKey(password, settings.keyBits, key)) {
            error = "out of memory while deriving the key";
            return false;
        }
        encryption.mode = PayloadEncryption::kCompatible;
        encryption.keyBits = settings.keyBits;
        encryption.key = &key;
        return true;
    }
    SealParameters& parameters = encryption.parameters;
    parameters.version = payload::kSealVersion;
    parameters.iterations = payload::kSealIterations;
    // The salt comes fresh from qv::systemRandom for each package, and packing stops if that
    // source fails.
    if (!qv::systemRandom(payloadseal::kSaltBytes, parameters.salt)) {
        error = "the system's random source cannot be read";
        return false;
    }
    // The derivation also fills the check value that is stored in the parameters.
    if (!seal.deriveKeys(reinterpret_cast<const uint8_t*>(options.password.data()),
                         static_cast<uint32_t>(options.password.size()), parameters.salt,
                         parameters.iterations, parameters.check)) {
        error = "out of memory while deriving the keys";
        return false;
    }
    encryption.mode = PayloadEncryption::kAuthenticated;
    encryption.seal = &seal;
    return true;
}

}  // namespace

bool buildPackage(const PackOptions& options, std::vector<std::string>& notes, std::string& error) {
    SettingsChoice settings = options.settings;
    // Any non-empty password turns encryption on.
    settings.encrypted = !options.password.empty();
    // Authenticated encryption is AES-256 only.
    if (settings.encrypted && !options.compatibleEncryption) settings.keyBits = 256;
    std::string xml;
    if (!buildSettingsXml(settings, xml, error)) return false;

    StubKind stub = StubKind::kWindows;
    InputTree tree;
    // The output and stub paths are passed as left-out files, so an input tree that contains them
    // does not pack them.
    if (!readStubKind(options.stubPath, stub, error) ||
        !collectInputs(options.contentsOf, options.inputs, options.links,
                       stub == StubKind::kWindows ? NameRules::kWindows : NameRules::kPosix,
                       {{options.output, "the output"}, {options.stubPath, "the stub"}}, tree,
                       error))
        return false;
    notes = tree.skipped;
    if (stub == StubKind::kWindows && tree.links > 0)
        notes.push_back(std::to_string(tree.links) +
                        " link(s) stored as links, which the Windows program does not make "
                        "(--follow-links stores what they lead to)");
    const std::vector<InputEntry>& entries = tree.entries;
    PayloadWriter::Layout layout;
    std::vector<uint32_t> modes;
    for (const InputEntry& entry : entries) {
        if (entry.type == payload::kEntryFile) ++layout.fileCount;
        // Modes are recorded only for a Linux stub, so for other stubs modeCount stays 0.
        if (stub == StubKind::kLinux) modes.push_back(entry.mode);
    }
    layout.modeCount = modes.size();
    // Links are marked as kept as-is only when the option is set and at least one link was listed.
    layout.linksAsIs = options.links.keepAsIs && tree.links > 0;

    PayloadEncryption encryption;
    DataBuffer key;
    PayloadSeal seal;
    if (settings.encrypted && !setUpEncryption(options, settings, encryption, key, seal, error))
        return false;

    PackageOutput output(options.output);
    ProgressCounter progress(options.progress, output);
    // The totals are known before anything is written, so the first progress report already has
    // them.
    for (const InputEntry& entry : entries) {
        progress.counts.files += entry.type == payload::kEntryFile;
        progress.counts.directories += entry.type == payload::kEntryDirectory;
        progress.counts.links += entry.type == payload::kEntryLink;
        if (entry.type == payload::kEntryFile) progress.counts.bytesTotal += entry.size;
    }
    if (!output.open()) {
        error = output.error();
        return false;
    }
    uint64_t checksumAt = 0;
    // writeStub sets checksumAt. A value of 0 means there is no checksum field to patch at the
    // end.
    if (!writeStub(options.stubPath, options.resources, output, checksumAt, error)) return false;

    PayloadWriter writer(encryption);
    std::string start;
    PayloadWriter::Room room;
    if (!writer.appendStart(start, xml, layout, room, error)) return false;
    // The room offsets returned by appendStart are relative to this position.
    const uint64_t startPosition = output.position();
    if (!output.write(start)) {
        error = output.error();
        return false;
    }

    std::vector<uint32_t> crcs;
    {
        // Each worker gets its own encoder with the same compression level and encryption.
        std::vector<std::unique_ptr<ChunkEncoder>> encoders;
        for (int i = 0; i < options.threads; ++i)
            encoders.push_back(std::make_unique<ChunkEncoder>(options.level, encryption));
        ParallelChunks chunks(output, std::move(encoders), [&progress] { progress.tell(); });
        // follow(nullptr) runs before chunks is destroyed, so the counter never points at dead
        // workers and keeps their last bytesIn.
        progress.follow(&chunks);
        const bool written = writeEntries(entries, writer, chunks, progress, crcs, error);
        progress.follow(nullptr);
        if (!written) return false;
    }

    // The tables and the digest come first in the payload but are known
    // last; the digest is taken with its own room still zero.
    std::string value;
    // The checksum table is built from the per-file CRCs, and both tables are filled before the
    // digest is taken over them.
    if (!writer.checksumValue(crcs, value, error) ||
        !fillRoom(output, startPosition, room.checksums, value, error) ||
        !fillRoom(output, startPosition, room.modes, PayloadWriter::modesValue(modes), error))
        return false;
    // The payload's length runs from the start record to the current end of the file.
    const uint64_t length = output.position() - startPosition;
    uint32_t crc = 0;
    // digestValue records the payload's length and CRC-32. An empty string here stands for a
    // failed read-back.
    const std::string digest = length > 0 && output.crc32Of(startPosition, length, crc)
                                   ? PayloadWriter::digestValue(length, crc)
                                   : std::string();
    if (digest.empty() ||
        !output.overwriteAt(startPosition + room.digest, digest.data(), digest.size())) {
        error = output.error();
        return false;
    }
    // The program checksum comes after the digest, so it covers the final payload bytes.
    if (checksumAt != 0 && !writeChecksum(output, checksumAt)) {
        error = output.error();
        return false;
    }
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    // The observer hears done only after the rename has succeeded.
    progress.tell(true);
    return true;
}
