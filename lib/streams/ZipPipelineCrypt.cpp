// The encrypted roads of the zip pipeline: undoing a source's WinZip AES or
// traditional encryption, and encrypting the destination with either.
// Intermediate forms are kept in memory.
#include <cstring>
#include <memory>

#include "crypto/PasswordEncryption.h"
#include "crypto/WinZipAes.h"
#include "crypto/ZipCRC.h"
#include "crypto/ZipCrypto.h"
#include "log/LogBase.h"
#include "streams/CrcScan.h"
#include "streams/DataSource.h"
#include "streams/DeflateToOutput.h"
#include "streams/FileDataSource.h"
#include "streams/InflateToOutput.h"
#include "streams/MemoryDataSource.h"
#include "streams/Output.h"
#include "streams/OutputDataBuffer.h"
#include "streams/TraditionalCryptCopy.h"
#include "streams/ZipPipeline.h"

namespace {

// The cipher of the library's own scheme: encryption kinds and source
// algorithms 2 and 3 name Twofish and Blowfish, every other one AES.
int pbeCipherCode(uint32_t kind) {
    return kind == kPbeTwofish || kind == kPbeBlowfish ? int(kind) : kPbeAes;
}

}  // namespace

bool ZipPipeline::passwordEncryptSource(LogBase* log) {
    std::unique_ptr<DataBuffer> sealed(
        pbeEncryptPaddedToNewBuffer(m_sourceBytes, pbeCipherCode(encryptionKind()),
                                    static_cast<int>(keyLength()), password(), log));
    if (!sealed) {
        log->logError("Failed to AES encrypt source data");
        return false;
    }
    return setSourceBytes(sealed->getData(), sealed->getSize());
}

bool ZipPipeline::loadSourceIntoMemory(LogBase* log) {
    const Input from = input();
    if (from == Input::Memory) return true;
    std::unique_ptr<FileDataSource> file;
    if (from == Input::File) {
        file.reset(FileDataSource::openFileDataSource(m_sourcePath.getString(), log));
        if (!file) {
            log->logError("Failed to open file for reading (7)");
            return false;
        }
    }
    DataSource* source = file ? file.get() : dataSource();
    DataBuffer buffer;
    uint8_t chunk[20000];
    while (!source->endOfStream()) {
        uint32_t got = 0;
        if (!source->getNextChunk(chunk, sizeof chunk, &got, log)) return false;
        if (got == 0) break;
        if (!buffer.append(chunk, got)) {
            log->logAllocationFailure(0, got);
            return false;
        }
    }
    file.reset();
    releaseDataSources();
    deleteTempSource("Failed to delete zip temp file (C)", log);
    return setSourceBytes(buffer.getData(), buffer.getSize());
}

bool ZipPipeline::sourceAesStep(LogBase* log) {
    if (!m_sourceAes) return true;
    if (m_sourceAesAlgorithm != kWinZipAes) {
        // Stored as deflate(cipher(deflate(plain))).
        {
            LogContext context(m_verbose ? log : nullptr, "InflateToTemp2");
            if (!inflateSourceToMemory(log)) {
                log->logError("Failed to inflate to temp for AES decryption");
                return false;
            }
        }
        std::unique_ptr<DataBuffer> plain(
            pbeDecryptToNewBuffer(m_sourceBytes, pbeCipherCode(m_sourceAesAlgorithm),
                                  static_cast<int>(m_sourceAesKeyBits), m_sourcePassword, log));
        if (!plain) {
            log->logError("Failed to AES decrypt file");
            return false;
        }
        if (!setSourceBytes(plain->getData(), plain->getSize())) return false;
        m_sourceCompressed = true;
        LogContext context(m_verbose ? log : nullptr, "InflateToTemp3");
        return inflateSourceToMemory(log);
    }
    LogContext context(m_verbose ? log : nullptr, "DecryptWzAes");
    if (m_verbose) log->logInfo("Decrypting WZ AES data");
    if (!loadSourceIntoMemory(log)) return false;
    if (m_verbose) log->logDataInt64("srcDataLen", m_sourceBytes.getSize());
    DataBuffer plain;
    WinZipAes wz;
    bool badPassword = false, badAuthentication = false;
    bool ok =
        wz.decryptMemory(m_sourceBytes.getData(), m_sourceBytes.getSize(), m_sourcePassword,
                         WinZipAes::strengthForKeyLength(static_cast<int>(m_sourceAesKeyBits)),
                         plain, log, m_verbose, badPassword, badAuthentication);
    if (badPassword) log->logError("Invalid password");
    if (badAuthentication) log->logError("Invalid auth code");
    if (!ok) {
        if (m_verbose) log->logError("Decrypt failed.");
        return false;
    }
    if (m_verbose) {
        log->logDataInt64("decryptedLen", plain.getSize());
        log->logInfo("Decrypt successful.");
    }
    return setSourceBytes(plain.getData(), plain.getSize());
}

bool ZipPipeline::passwordDecode(LogBase* log) {
    LogContext context(m_verbose ? log : nullptr, "passwordDecode");
    if (m_verbose) log->logDataInt("m_srcPwdProt", m_sourcePasswordProtected);
    if (!m_sourcePasswordProtected) {
        if (m_verbose) log->logInfo("Not password protected.");
        return true;
    }
    const Input from = input();
    DataSource* source = from == Input::DataSource ? dataSource() : nullptr;
    uint8_t header[12];
    if (from == Input::File) {
        log->logError("Source is password-protected, but not in memory");
        return false;
    }
    if (source != nullptr) {
        uint32_t got = 0;
        if (!source->getNextChunk(header, 12, &got, log) || got != 12) {
            log->logError("Failed to get encryption header for pwd-protect");
            return false;
        }
    } else if (m_sourceBytes.getSize() < 12) {
        log->logError("Source is password-protected, but less than 12 bytes");
        return false;
    } else {
        std::memcpy(header, m_sourceBytes.getData(), 12);
    }
    ZipCrypto keys;
    keys.setPassword(m_sourcePassword.getString());
    keys.initKeys();
    if (!keys.checkHeader(header, m_checkDosTime, m_checkCrc, m_checkDataDescriptor, log)) {
        log->logError("Password incorrect for password-protected Zip");
        return false;
    }
    DataBuffer decoded;
    OutputDataBuffer output(&decoded);
    bool ok = source != nullptr
                  ? decodeSourceToOutput(source, keys, &output, m_monitor, log)
                  : decodeMemoryToOutput(m_sourceBytes.getData() + 12, m_sourceBytes.getSize() - 12,
                                         keys, &output, m_monitor, log);
    if (!ok || output.hasFailed()) {
        log->logError("Failed to password-decode data");
        return false;
    }
    releaseDataSources();
    if (!setSourceBytes(decoded.getData(), decoded.getSize())) return false;
    m_sourcePasswordProtected = false;
    if (m_sourceCompressed) {
        LogContext inflating(m_verbose ? log : nullptr, "InflateToTemp4");
        if (!inflateSourceToMemory(log)) return false;
    }
    m_sourceCompressed = false;
    if (m_verbose) log->logInfo("Password decode successful.");
    return true;
}

bool ZipPipeline::inflateSourceToMemory(LogBase* log) {
    if (input() == Input::File && !loadSourceIntoMemory(log)) return false;
    DataBuffer inflated;
    OutputDataBuffer output(&inflated);
    uint32_t crc = 0;
    bool ok;
    if (input() == Input::DataSource) {
        log->logInfo("Inflating from data source.");
        ok =
            inflateSourceToOutput(dataSource(), &output, m_monitor, log, m_overrun, crc, m_verbose);
        if (!ok) log->logError("Failed to inflate from data source to temp file");
    } else {
        log->logInfo("Inflating from memory.");
        ok = inflateMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), &output, crc,
                                   m_monitor, log);
        if (!ok) log->logError("Failed to inflate from data buffer to temp file");
    }
    if (!ok) return false;
    releaseDataSources();
    m_sourceCompressed = false;
    return setSourceBytes(inflated.getData(), inflated.getSize());
}

bool ZipPipeline::compressToMemory(uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (!loadSourceIntoMemory(log)) return false;
    if (m_sourceBytes.getSize() == 0) log->logInfo("Source is in-memory and zero-length.");
    DataBuffer compressed;
    OutputDataBuffer output(&compressed);
    // No encryption settings: encryption comes after compression here.
    const DeflateOptions options{m_compressionLevel, true};
    DeflateResult result;
    if (!deflateMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), &output, options,
                               result, m_monitor, log) ||
        output.hasFailed())
        return false;
    crcOut = result.crc;
    m_inputByteCount = result.inputBytes;
    return setSourceBytes(compressed.getData(), compressed.getSize());
}

bool ZipPipeline::WzAesEncryptSource(LogBase* log) {
    if (m_output == nullptr) {
        log->logError("No dest output.");
        return false;
    }
    if (!loadSourceIntoMemory(log)) return false;
    DataBuffer sealed;
    WinZipAes wz;
    if (!wz.encryptMemory(m_sourceBytes.getData(), m_sourceBytes.getSize(), password(),
                          WinZipAes::strengthForKeyLength(static_cast<int>(keyLength())), sealed,
                          log, m_verbose))
        return false;
    if (sealed.getSize() && m_output->write(sealed.getData(), 1, sealed.getSize(), m_monitor,
                                            log) != sealed.getSize()) {
        log->logError("Failed to write WinZip AES encrypted data.");
        return false;
    }
    m_outputByteCount = sealed.getSize();
    return true;
}

bool ZipPipeline::copyWithPassword(uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (m_output == nullptr) {
        log->logError("No dest output for copy PWD");
        return false;
    }
    if (!loadSourceIntoMemory(log)) return false;
    crcOut = crc32Buffer(m_sourceBytes.getData(), m_sourceBytes.getSize());
    setHeaderCrc(crcOut);
    MemoryDataSource source(m_sourceBytes.getData(), m_sourceBytes.getSize());
    if (!encryptingCopyToOutput(&source, *this, m_output, m_outputByteCount, m_monitor, log))
        return false;
    m_inputByteCount = m_sourceBytes.getSize();
    return true;
}

bool ZipPipeline::CompressToDestPwd64(uint32_t& crcOut, LogBase* log) {
    LogContext context(m_verbose ? log : nullptr, "CompressToDestPwd64");
    crcOut = 0;
    if (m_output == nullptr) {
        log->logError("No dest output for compress PWD.");
        return false;
    }
    if (!loadSourceIntoMemory(log)) return false;
    static const uint8_t kNothing = 0;  // an empty source that was never set
    const uint8_t* plain = m_sourceBytes.getData() ? m_sourceBytes.getData() : &kNothing;
    const uint32_t size = m_sourceBytes.getSize();
    uint32_t crc = 0;
    if (!crcOfMemory(plain, size, crc, m_monitor, log)) {
        log->logError("Failed to compute CRC for password-protected Zip (2)");
        return false;
    }
    if (m_verbose) log->logDataHex("foundCrc", crc);
    setHeaderCrc(crc);  // for the encryption header the deflate run writes
    const DeflateOptions options{m_compressionLevel, true, this};
    DeflateResult result;
    if (!deflateMemoryToOutput(plain, size, m_output, options, result, m_monitor, log))
        return false;
    crcOut = crc;
    m_inputByteCount = result.inputBytes;
    m_outputByteCount = result.outputBytes;
    if (m_verbose) {
        log->logDataInt64("outputByteCount", static_cast<int64_t>(m_outputByteCount));
        log->logDataInt64("inputByteCount", static_cast<int64_t>(m_inputByteCount));
        log->logInfo("compressToDestPwd64_success");
    }
    return true;
}
