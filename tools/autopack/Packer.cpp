#include "Packer.h"

#include <memory>
#include <mutex>

#include "ChunkEncoder.h"
#include "InputTree.h"
#include "LibraryLock.h"
#include "PackageOutput.h"
#include "ParallelChunks.h"
#include "PayloadFormat.h"
#include "PayloadWriter.h"
#include "StubImage.h"
#include "base/DataBuffer.h"
#include "crypto/PayloadCipher.h"
#include "crypto/PayloadSeal.h"
#include "crypto/ZipCRC.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemRandom.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

bool openInput(const InputEntry& entry, QuiverHandle& handle) {
    std::lock_guard<std::mutex> hold(libraryObjectLock());
    XString path;
    LogNull log;
    int errorKind = 0;
    return path.setFromUtf8(entry.path.c_str()) && openForReadWin32(path, handle, errorKind, &log);
}

// Fills want bytes; false on a read error or when the file ends first.
bool readFully(QuiverHandle& handle, uint8_t* buffer, uint32_t want) {
    LogNull log;
    while (want > 0) {
        uint32_t got = 0;
        bool endOfFile = false;
        if (!handle.readChunk(buffer, want, got, endOfFile, &log) || got == 0) return false;
        buffer += got;
        want -= got;
    }
    return true;
}

// Cuts one file into chunks and hands them to the workers; crc receives
// the CRC-32 of the content.
bool queueFileContent(const InputEntry& entry, uint32_t entryIndex, ParallelChunks& chunks, uint32_t& crc,
                      std::string& error) {
    QuiverHandle handle;
    LogNull log;
    int64_t size = -1;
    if (!openInput(entry, handle) || (size = handle.getFileSize64(&log)) < 0) {
        error = "cannot read '" + entry.path + "'";
        return false;
    }
    ZipCRC content;
    content.beginCrc();
    uint64_t remaining = static_cast<uint64_t>(size);
    for (uint64_t index = 0; remaining > 0; ++index) {
        ChunkBuffers* chunk = chunks.acquire();
        if (chunk == nullptr) {
            error = chunks.error();
            return false;
        }
        const uint32_t want = static_cast<uint32_t>(
            std::min<uint64_t>(remaining, chunking::inputSizeOfChunk(index)));
        if (!readFully(handle, chunk->input.data(), want)) {
            error = "cannot read '" + entry.path + "' (did it change while being packed?)";
            return false;
        }
        chunk->inputSize = want;
        chunk->entryIndex = entryIndex;
        chunk->chunkIndex = static_cast<uint32_t>(std::min<uint64_t>(index, UINT32_MAX));
        content.updateCrc(chunk->input.data(), want);
        chunks.submit();
        remaining -= want;
    }
    crc = content.getCrc();
    return true;
}

bool writeEntries(const std::vector<InputEntry>& entries, PayloadWriter& writer,
                  ParallelChunks& chunks, std::vector<uint32_t>& crcs, std::string& error) {
    for (size_t index = 0; index < entries.size(); ++index) {
        const InputEntry& entry = entries[index];
        if (index > UINT32_MAX) {
            error = "too many entries";
            return false;
        }
        const uint32_t entryIndex = static_cast<uint32_t>(index);
        std::string record;
        if (!writer.appendEntryHeader(record, entryIndex, entry.type, entry.name, entry.localTime,
                                      entry.attributes, error))
            return false;
        if (!chunks.queueBytes(record)) {
            error = chunks.error();
            return false;
        }
        if (entry.type != payload::kEntryFile) continue;
        uint32_t crc = 0;
        if (!queueFileContent(entry, entryIndex, chunks, crc, error)) return false;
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
    if (!chunks.queueBytes(end) || !chunks.finish()) {
        error = chunks.error();
        return false;
    }
    return true;
}

// The keys for an encrypted payload. Authenticated encryption takes a fresh
// salt from the system's cryptographic source for every package, never a
// weaker one, and records it with the iteration count and the password
// check value.
bool setUpEncryption(const PackOptions& options, const SettingsChoice& settings, PayloadEncryption& encryption,
                     DataBuffer& key, PayloadSeal& seal, std::string& error) {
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
    if (!qv::systemRandom(payloadseal::kSaltBytes, parameters.salt)) {
        error = "the system's random source cannot be read";
        return false;
    }
    if (!seal.deriveKeys(reinterpret_cast<const uint8_t*>(options.password.data()),
                         static_cast<uint32_t>(options.password.size()), parameters.salt, parameters.iterations,
                         parameters.check)) {
        error = "out of memory while deriving the keys";
        return false;
    }
    encryption.mode = PayloadEncryption::kAuthenticated;
    encryption.seal = &seal;
    return true;
}

}  // namespace

bool buildPackage(const PackOptions& options, std::vector<std::string>& skipped, std::string& error) {
    SettingsChoice settings = options.settings;
    settings.encrypted = !options.password.empty();
    // Authenticated encryption is AES-256 only.
    if (settings.encrypted && !options.compatibleEncryption) settings.keyBits = 256;
    std::string xml;
    if (!buildSettingsXml(settings, xml, error)) return false;

    std::vector<InputEntry> entries;
    if (!collectInputs(options.inputs, entries, skipped, error)) return false;
    size_t fileCount = 0;
    for (const InputEntry& entry : entries)
        if (entry.type == payload::kEntryFile) ++fileCount;

    PayloadEncryption encryption;
    DataBuffer key;
    PayloadSeal seal;
    if (settings.encrypted && !setUpEncryption(options, settings, encryption, key, seal, error)) return false;

    PackageOutput output(options.output);
    if (!output.open()) {
        error = output.error();
        return false;
    }
    if (!copyStub(options.stubPath, output, error)) return false;

    PayloadWriter writer(encryption);
    std::string start;
    PayloadWriter::Room room;
    if (!writer.appendStart(start, xml, fileCount, room, error)) return false;
    const uint64_t startPosition = output.position();
    if (!output.write(start)) {
        error = output.error();
        return false;
    }

    std::vector<uint32_t> crcs;
    {
        std::vector<std::unique_ptr<ChunkEncoder>> encoders;
        for (int i = 0; i < options.threads; ++i)
            encoders.push_back(std::make_unique<ChunkEncoder>(options.level, encryption));
        ParallelChunks chunks(output, std::move(encoders));
        if (!writeEntries(entries, writer, chunks, crcs, error)) return false;
    }

    // The checksums and the digest come first in the payload but are known
    // last; the digest is taken with its own room still zero.
    std::string value;
    if (!writer.checksumValue(crcs, value, error)) return false;
    for (size_t part = 0, taken = 0; part < room.checksumParts.size(); ++part) {
        const size_t size = room.checksumSizes[part];
        if (!output.overwriteAt(startPosition + room.checksumParts[part], value.data() + taken, size)) {
            error = output.error();
            return false;
        }
        taken += size;
    }
    const uint64_t length = output.position() - startPosition;
    uint32_t crc = 0;
    const std::string digest = length > 0 && output.crc32Of(startPosition, length, crc)
                                   ? PayloadWriter::digestValue(length, crc)
                                   : std::string();
    if (digest.empty() || !output.overwriteAt(startPosition + room.digest, digest.data(), digest.size())) {
        error = output.error();
        return false;
    }
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    return true;
}
