#include "streams/ZipPipeline.h"

#include <cstring>

#include "crypto/ZipCRC.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "platform/QuiverHandle.h"
#include "streams/CopyToOutput.h"
#include "streams/DataSource.h"
#include "streams/DeflateToOutput.h"
#include "streams/InflateToOutput.h"
#include "streams/OutputDataBuffer.h"
#include "streams/OutputFile.h"
#include "text/XString.h"

namespace {

// Sources up to these sizes are compressed into memory.
const int64_t kFileCompressInMemoryBelow = 6000000;
const uint32_t kMemoryCompressInMemoryBelow = 134217728;

}  // namespace

ZipPipeline::~ZipPipeline() {
    releaseDataSources();
    deleteTempSource(nullptr, nullptr);
}

bool ZipPipeline::setSourceFile(const char* utf8Path) {
    if (!m_sourcePath.setString(utf8Path)) return false;
    m_sourceIsFile = true;
    m_sourceBytes.clear();
    XString path;
    path.setFromUtf8(utf8Path);
    bool known = false;
    m_sourceFileSize = getFileSizeByPath(path, known, nullptr);
    return true;
}

bool ZipPipeline::setSourceBytes(const void* data, uint32_t length) {
    m_sourceIsFile = false;
    m_sourceBytes.clear();
    if (!m_sourceBytes.ensureCapacity(length + 4)) return false;
    if (length) std::memcpy(m_sourceBytes.getData(), data, length);
    std::memset(m_sourceBytes.getData() + length, 0, 4);
    m_sourceBytes.setSize(length);
    return true;
}

void ZipPipeline::adoptDataSource(DataSource* owned) {
    delete m_ownedSource;
    m_ownedSource = owned;
}

void ZipPipeline::releaseDataSources() {
    delete m_ownedSource;
    m_ownedSource = nullptr;
    m_borrowedSource = nullptr;
}

bool ZipPipeline::encryptionRequested() const {
    return encryptionKind() != kNoEncryption || traditionalEncryption();
}

ZipPipeline::Input ZipPipeline::input() const {
    if (dataSource() != nullptr) return Input::DataSource;
    return m_sourceIsFile ? Input::File : Input::Memory;
}

bool ZipPipeline::openSourceFile(QuiverHandle& handle, const char* failText, LogBase* log) {
    if (openForReadUtf8(m_sourcePath.getString(), handle, log)) return true;
    log->logError(failText);
    return false;
}

bool ZipPipeline::deflateInputTo(Output* output, DeflateResult& result, const char* openFailText,
                                 LogBase* log) {
    const DeflateOptions options{m_compressionLevel, true, this};
    switch (input()) {
    case Input::DataSource:
        return deflateSourceToOutput(dataSource(), output, options, result, m_monitor, log);
    case Input::File: {
        QuiverHandle handle;
        return openSourceFile(handle, openFailText, log) &&
               deflateFileHandleToOutput(&handle, output, options, result, m_monitor, log);
    }
    case Input::Memory: break;
    }
    return deflateMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), output, options,
                                 result, m_monitor, log);
}

bool ZipPipeline::zipStreamingPipeline(uint32_t& crcOut, LogBase* log, int32_t callerTag,
                                       bool verbose) {
    crcOut = 0;
    m_verbose = verbose;
    m_overrun = 0;
    LogNull discard;
    if (log == nullptr) log = &discard;
    if (m_verbose) {
        log->logInfo("zipStreamingPipeline");
        log->logDataInt("callerTag", callerTag);
    }
    if (m_verbose) {
        log->logDataInt("m_srcAes", m_sourceAes);
        log->logDataInt("m_srcAesAlgorithm", static_cast<int32_t>(m_sourceAesAlgorithm));
    }
    const bool originallyWinZipAes = m_sourceAes && m_sourceAesAlgorithm == kWinZipAes;
    if (!sourceAesStep(log)) {
        log->logError("AES decryption failed.");
        return false;
    }
    if (m_actualCompressionMethod == 0) m_sourceCompressed = false;
    if (!passwordDecode(log)) {
        log->logError("Password decode failed (Zip 2.0 legacy encryption).");
        return false;
    }
    if (m_verbose) log->logDataInt("originallyWinZipAesEncrypted", originallyWinZipAes);
    if (m_verbose) {
        log->logDataInt("srcIsCompressed", m_sourceCompressed);
        log->logDataInt("destIsCompressed", m_destCompressed);
        log->logDataInt("actualCompressionMethod", m_actualCompressionMethod);
    }

    bool ok = false;
    const char* failText = nullptr;
    if (m_sourceCompressed && m_destCompressed && originallyWinZipAes) {
        // Decrypted WinZip AES data is compressed again for its new form.
        LogContext context(m_verbose ? log : nullptr, "u2c_1");
        ok = m_actualCompressionMethod == 0 || m_sourceBytes.getSize() == 0 ||
             inflateSourceToMemory(log);
        if (!ok) log->logError("Failed to inflate WinZip AES encrypted data to temp");
        ok = ok && uncompressedToCompressed(crcOut, log);
        failText = "Uncompressed to compressed failed. (after WinZip AES decryption)";
    } else if (m_sourceCompressed && m_destCompressed) {
        LogContext context(m_verbose ? log : nullptr, "c2c");
        ok = compressedToCompressed(crcOut, log);
        failText = "Compressed to compressed failed.";
    } else if (m_sourceCompressed) {
        LogContext context(m_verbose ? log : nullptr, "c2u");
        ok = compressedToUncompressed(crcOut, log);
        failText = "Compressed to uncompressed failed.";
    } else if (!m_destCompressed) {
        LogContext context(m_verbose ? log : nullptr, "u2u");
        ok = uncompressedToUncompressed(crcOut, log);
        failText = "Uncompressed to uncompressed failed.";
    } else {
        LogContext context(m_verbose ? log : nullptr, "u2c_2");
        ok = uncompressedToCompressed(crcOut, log);
        failText = "Uncompressed to compressed failed.";
    }
    releaseDataSources();
    if (!ok) log->logError(failText);
    if (m_sourcePathIsTemp && m_verbose) log->logData("deletingTempFile", m_sourcePath.getString());
    deleteTempSource(nullptr, log);
    return ok;
}

bool ZipPipeline::compressedToUncompressed(uint32_t& crcOut, LogBase* log) {
    if (m_verbose) log->logInfo("Compressed to uncompressed (c_to_u)");
    crcOut = 0;
    if (m_output == nullptr) {
        log->logError("No dest out for inflate.");
        return false;
    }
    const Input from = input();
    if (from == Input::DataSource) {
        log->logInfo("inflating from a data source");
        if (!inflateSourceToOutput(dataSource(), m_output, m_monitor, log, m_overrun, crcOut,
                                   m_verbose)) {
            log->logError("Inflate from data source failed.");
            return false;
        }
        return true;
    }
    if (from == Input::File) {
        log->logInfo("inflating from a file");
        log->logData("fromFile", m_sourcePath.getString());
        if (!inflateFileToOutput(m_sourcePath.getString(), m_output, crcOut, m_monitor, log,
                                 m_verbose)) {
            log->logError("Inflate from file source failed.");
            return false;
        }
        return true;
    }
    if (m_sourceBytes.getSize() == 0) {
        if (m_verbose) log->logInfo("compressed source is empty.");
        return true;
    }
    log->logInfo("inflating from in-memory compressed data");
    if (!inflateMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), m_output, crcOut,
                               m_monitor, log)) {
        log->logError("Inflate from memory source failed.");
        return false;
    }
    return true;
}

bool ZipPipeline::uncompressedToUncompressed(uint32_t& crcOut, LogBase* log) {
    if (m_verbose) log->logInfo("Uncompressed to uncompressed (u_to_u)");
    if (encryptionKind() == kWinZipAes) {
        if (!loadSourceIntoMemory(log)) return false;
        crcOut = crc32Buffer(m_sourceBytes.getData(), m_sourceBytes.getSize());
        return WzAesEncryptSource(log);
    }
    if (encryptionKind() != kNoEncryption) {
        if (!loadSourceIntoMemory(log)) return false;
        crcOut = crc32Buffer(m_sourceBytes.getData(), m_sourceBytes.getSize());
        if (!passwordEncryptSource(log)) return false;
        uint32_t copiedCrc = 0;
        return streamToDest(copiedCrc, log);
    }
    if (traditionalEncryption()) return copyWithPassword(crcOut, log);
    return streamToDest(crcOut, log);
}

bool ZipPipeline::compressedToCompressed(uint32_t& crcOut, LogBase* log) {
    log->logInfo("Compressed to compressed (c_to_c)");
    if (encryptionKind() != kNoEncryption && encryptionKind() != kWinZipAes) {
        // The compressed bytes are encrypted as they are, then deflated: the
        // stored form is deflate(cipher(deflate(plain))) on every road.
        uint32_t ignored = 0;
        LogContext context(m_verbose ? log : nullptr, "InflateToTemp6");
        return loadSourceIntoMemory(log) && passwordEncryptSource(log) && compress64(ignored, log);
    }
    if (!encryptionRequested()) return streamToDest(crcOut, log);
    if (encryptionKind() == kWinZipAes && m_output == nullptr) {
        log->logError("Internal Error: dest output is NULL (25)");
        return false;
    }
    LogContext context(m_verbose ? log : nullptr,
                       encryptionKind() == kWinZipAes ? "InflateToTemp5" : "InflateToTemp7");
    return inflateSourceToMemory(log) && uncompressedToCompressed(crcOut, log);
}

bool ZipPipeline::uncompressedToCompressed(uint32_t& crcOut, LogBase* log) {
    log->logInfo("Uncompressed to compressed (u_to_c)");
    if (encryptionKind() == kWinZipAes) {
        log->logInfo("Will need to encrypt, but compression comes first...");
        if (!compressToMemory(crcOut, log)) {
            log->logError("Failed to compress to temp for encryption.");
            return false;
        }
        log->logInfo("WinZip compatible AES Encrypting...");
        LogContext context(m_verbose ? log : nullptr, "WzAesEncryptSource");
        if (!WzAesEncryptSource(log)) return false;
        if (m_verbose)
            log->logDataInt64("wzAesOutputByteCount", static_cast<int64_t>(m_outputByteCount));
        return true;
    }
    if (encryptionKind() != kNoEncryption) {
        log->logInfo("Will need to encrypt, but compression comes first...");
        if (!compressToMemory(crcOut, log)) {
            log->logError("Failed to compress to temp for encryption.");
            return false;
        }
        uint32_t encryptedCrc = 0;
        return passwordEncryptSource(log) && compress64(encryptedCrc, log);
    }
    if (traditionalEncryption()) {
        log->logInfo("Password protecting...");
        return CompressToDestPwd64(crcOut, log);
    }
    log->logInfo("Compressing...");
    return compress64(crcOut, log);
}

bool ZipPipeline::streamToDest(uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (m_output == nullptr) {
        log->logError("No dest output.");
        return false;
    }
    const Input from = input();
    if (from == Input::DataSource) {
        DataSource* source = dataSource();
        log->logInfo("streamToDest from data source...");
        uint64_t before = source->totalBytesRead();
        bool ok = source->copyToOutput(m_output, m_monitor, log);
        m_inputByteCount = m_outputByteCount = source->totalBytesRead() - before;
        if (m_verbose) log->logDataInt64("dsByteCount", static_cast<int64_t>(m_inputByteCount));
        return ok;
    }
    if (from == Input::File) {
        log->logInfo("streamToDest from file...");
        QuiverHandle handle;
        if (!openSourceFile(handle, "Failed to open file for reading (4)", log)) return false;
        int64_t size = handle.getFileSize64(log);
        bool ok = copyFileHandleToOutput(&handle, m_output, crcOut, m_monitor, log);
        if (ok && size >= 0) m_inputByteCount = m_outputByteCount = static_cast<uint64_t>(size);
        return ok;
    }
    log->logInfo("streamToDest from memory...");
    bool ok = copyMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), m_output, crcOut,
                                 m_monitor, log);
    if (ok) m_inputByteCount = m_outputByteCount = m_sourceBytes.getSize();
    return ok;
}

bool ZipPipeline::compress64(uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (m_output == nullptr) {
        log->logError("No dest output for compress64");
        return false;
    }
    DeflateResult result;
    if (!deflateInputTo(m_output, result, "Failed to open file for reading (5)", log)) return false;
    crcOut = result.crc;
    m_inputByteCount = result.inputBytes;
    m_outputByteCount = result.outputBytes;
    return true;
}

bool ZipPipeline::makeTempPath(XString& result, LogBase* log) {
    XString baseName;
    baseName.setFromUtf8("qvZ.dat");
    if (m_tempDir.getSize() == 0) return makeTempFilePath(baseName, result, log);
    XString dir;
    dir.setFromUtf8(m_tempDir.getString());
    return makeTempFilePathInDir(dir, baseName, result, log);
}

void ZipPipeline::deleteTempSource(const char* failText, LogBase* log) {
    if (!m_sourcePathIsTemp) return;
    m_sourcePathIsTemp = false;
    if (!deleteFileUtf8(m_sourcePath.getString(), log) && failText && log) log->logError(failText);
}

void ZipPipeline::replaceSourceFile(const XString& path, int64_t size, LogBase* log) {
    if (m_verbose && m_sourcePathIsTemp) log->logData("deletingFile", m_sourcePath.getString());
    deleteTempSource(nullptr, log);
    releaseDataSources();
    m_sourcePath.setString(path.getUtf8());
    m_sourceIsFile = true;
    m_sourcePathIsTemp = true;
    m_sourceFileSize = size;
    m_sourceFileEmpty = size == 0;
    m_sourceBytes.clear();
}

bool ZipPipeline::inflateToTemp(const char* context, LogBase* log) {
    LogNull discard;
    if (log == nullptr) log = &discard;
    LogContext scope(log, context);
    XString tempPath;
    if (!makeTempPath(tempPath, log)) {
        log->logError("Failed to get temp file for inflating");
        return false;
    }
    if (m_verbose) {
        log->logData("inflateToTempFilename", tempPath.getUtf8());
        log->logDataInt64("expectedTempSize", m_expectedTempSize);
    }
    OutputFile* temp = OutputFile::createOutputFile(tempPath, log);
    if (temp == nullptr) {
        log->logError("Failed to create temporary output file");
        log->logData("filename", tempPath.getUtf8());
        return false;
    }
    uint32_t crc = 0;
    bool ok;
    const Input from = input();
    if (from == Input::DataSource) {
        log->logInfo("Inflating from data source.");
        ok = inflateSourceToOutput(dataSource(), temp, m_monitor, log, m_overrun, crc, m_verbose);
        if (!ok) log->logError("Failed to inflate from data source to temp file");
    } else if (from == Input::File) {
        log->logInfo("Inflating from source file.");
        ok = inflateFileToOutput(m_sourcePath.getString(), temp, crc, m_monitor, log, m_verbose);
        if (!ok) {
            log->logError("Failed to inflate from file to temp file");
            log->logData("srcFilename", m_sourcePath.getString());
        }
    } else {
        log->logInfo("Inflating from memory.");
        log->logDataInt64("srcDataSize", m_sourceBytes.getSize());
        ok = m_sourceBytes.getSize() == 0 ||
             inflateMemoryToOutput(m_sourceBytes.getData(), m_sourceBytes.getSize(), temp, crc,
                                   m_monitor, log);
        if (!ok) log->logError("Failed to inflate from data buffer to temp file");
    }
    int64_t size = static_cast<int64_t>(temp->size());
    delete temp;
    replaceSourceFile(tempPath, size, log);
    m_sourceCompressed = false;
    if (m_verbose) {
        log->logData("newSrcFilename", m_sourcePath.getString());
        log->logDataInt64("newSrcFileSize", static_cast<int64_t>(size));
    }
    return ok;
}

bool ZipPipeline::compressToTemp(LogBase* log) {
    LogNull discard;
    if (log == nullptr) log = &discard;
    const Input from = input();
    if (from == Input::File && (m_sourceFileEmpty || m_sourceFileSize == 0)) {
        log->logInfo("Source is an empty file.");
        return true;
    }
    if (from == Input::Memory && m_sourceBytes.getSize() == 0) {
        log->logInfo("Source is in-memory and zero-length.");
        return true;
    }
    const bool smallFile = from == Input::File && m_sourceFileSize < kFileCompressInMemoryBelow;
    const bool smallMemory =
        from == Input::Memory && m_sourceBytes.getSize() < kMemoryCompressInMemoryBelow;
    if (!smallFile && !smallMemory) return compressToTempFile(log);

    if (smallFile) {
        log->logInfo("Source file is small enough to compress to memory.");
        log->logDataInt64("sourceFileSize", m_sourceFileSize);
    }
    DataBuffer compressed;
    OutputDataBuffer output(&compressed);
    DeflateResult result;
    if (!deflateInputTo(&output, result, "Failed to open file for reading (6a)", log)) return false;
    if (smallFile) {
        if (m_sourcePathIsTemp && m_verbose)
            log->logData("deletingTempFile", m_sourcePath.getString());
        deleteTempSource("Failed to delete zip temp file (A)", log);
        m_sourceIsFile = false;
    }
    // The compressed bytes become the source, with the inflater's spare bytes.
    if (!compressed.ensureCapacity(compressed.getSize() + 4)) return false;
    m_sourceBytes.takeFrom(compressed);
    m_sourceCompressed = true;
    m_inputByteCount = result.inputBytes;
    m_outputByteCount = result.outputBytes;
    return true;
}

bool ZipPipeline::compressToTempFile(LogBase* log) {
    log->logInfo("Source file too large to compress to memory.");
    XString tempPath;
    if (!makeTempPath(tempPath, log)) {
        log->logError("Failed to get temp file for compression");
        return false;
    }
    log->logData("tempFile", tempPath.getUtf8());
    OutputFile* temp = OutputFile::createOutputFile(tempPath, log);
    if (temp == nullptr) {
        log->logError("Failed to open temp file (2)");
        log->logData("tempFilename", tempPath.getUtf8());
        return false;
    }
    if (input() == Input::File) {
        log->logInfo("Deflating file-to-file");
        log->logDataInt("compressionLevel", m_compressionLevel);
    }
    DeflateResult result;
    const bool ok = deflateInputTo(temp, result, "Failed to open file for reading (6)", log);
    delete temp;
    if (!ok) {
        deleteFile(tempPath, nullptr);
        return false;
    }
    if (m_sourcePathIsTemp && m_verbose) log->logData("deletingTempFile", m_sourcePath.getString());
    deleteTempSource("Failed to delete zip temp file (B)", log);
    replaceSourceFile(tempPath, static_cast<int64_t>(result.outputBytes), log);
    m_sourceCompressed = true;
    m_inputByteCount = result.inputBytes;
    m_outputByteCount = result.outputBytes;
    return true;
}
