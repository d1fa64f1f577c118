#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "streams/ZipCryptParams.h"
#include "text/StringBuffer.h"

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class QuiverHandle;
struct DeflateResult;
class XString;

// Turns the stored form of a zip entry into its plain form and back. One
// run takes a source (bytes in memory, a file, or a data source), and
// follows one of four roads named by whether the source and the destination hold
// deflate data: compressed to uncompressed, uncompressed to uncompressed,
// compressed to compressed and uncompressed to compressed. Configure, run
// once, destroy.
class ZipPipeline : public ZipCryptParams {
public:
    ZipPipeline() = default;
    ~ZipPipeline() override;

    void setCompressionLevel(int level) { m_compressionLevel = level; }
    void setSourceCompressed(bool on) { m_sourceCompressed = on; }
    void setDestCompressed(bool on) { m_destCompressed = on; }
    // 0 = stored: the source then counts as uncompressed whatever it says.
    void setActualCompressionMethod(int32_t method) { m_actualCompressionMethod = method; }
    void setOutput(Output* output) { m_output = output; }
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    // Copies the bytes (with 4 spare bytes for the inflater's reads).
    bool setSourceBytes(const void* data, uint32_t length);
    // The source is the file at utf8Path (its bytes in memory are dropped).
    bool setSourceFile(const char* utf8Path);
    void setSourceFileEmpty(bool empty) { m_sourceFileEmpty = empty; }
    // Where temporary files go; empty: the system's temporary directory.
    bool setTempDir(const char* utf8Dir) { return m_tempDir.setString(utf8Dir); }
    void setExpectedTempSize(int64_t size) { m_expectedTempSize = size; }
    void setDataSource(DataSource* borrowed) { m_borrowedSource = borrowed; }
    // The pipeline deletes the source.
    void adoptDataSource(DataSource* owned);

    // An encrypted source: WinZip AES (algorithm 4) with its key length in
    // bits, and/or traditional zip encryption with its password and the
    // values its header is checked against (the entry's CRC-32, or with a
    // data descriptor its DOS time).
    void setSourceAes(bool on, uint32_t algorithm, uint32_t keyBits) {
        m_sourceAes = on;
        m_sourceAesAlgorithm = algorithm;
        m_sourceAesKeyBits = keyBits;
    }
    void setSourcePasswordProtected(bool on) { m_sourcePasswordProtected = on; }
    bool setSourcePassword(const char* password) { return m_sourcePassword.setString(password); }
    void setPasswordCheck(uint32_t crc, uint32_t dosTime, bool dataDescriptor) {
        m_checkCrc = crc;
        m_checkDosTime = dosTime;
        m_checkDataDescriptor = dataDescriptor;
    }

    // The tag Gzip::inflateBuffer runs the pipeline with.
    static constexpr int32_t kCallerGzipInflate = 18921;

    // crcOut: CRC-32 of the uncompressed data that passed. callerTag names
    // the caller in the verbose log.
    bool zipStreamingPipeline(uint32_t& crcOut, LogBase* log, int32_t callerTag, bool verbose);

    // Steps that replace the source by a temporary file holding it
    // inflated (context names the caller in the log), or by its deflated
    // form (in memory when small, else in a temporary file). A replaced
    // temporary file is deleted, and so is the last one when the pipeline
    // goes.
    bool inflateToTemp(const char* context, LogBase* log);
    bool compressToTemp(LogBase* log);

    bool sourceIsFile() const { return m_sourceIsFile; }
    bool sourceIsTemp() const { return m_sourcePathIsTemp; }
    const char* sourcePath() const { return m_sourcePath.getString(); }
    bool sourceCompressed() const { return m_sourceCompressed; }
    const DataBuffer& sourceBytes() const { return m_sourceBytes; }

    uint64_t outputByteCount() const { return m_outputByteCount; }
    uint64_t inputByteCount() const { return m_inputByteCount; }
    // Bytes read from a data source past the end of the deflate data.
    uint32_t overrun() const { return m_overrun; }

private:
    // What a run reads, by one rule on every road: a data source when one
    // is set (the owned one before the borrowed one), else the file when
    // the source is a file, else the source bytes.
    enum class Input { DataSource, File, Memory };
    Input input() const;
    DataSource* dataSource() const { return m_ownedSource ? m_ownedSource : m_borrowedSource; }
    // Opens the file source; failText is logged when it cannot be.
    bool openSourceFile(QuiverHandle& handle, const char* failText, LogBase* log);
    // Deflates the input into output at the compression level with the
    // CRC-32 of the input; a file source that cannot be opened logs
    // openFailText.
    bool deflateInputTo(Output* output, DeflateResult& result, const char* openFailText,
                        LogBase* log);
    void releaseDataSources();
    bool encryptionRequested() const;

    bool compressedToUncompressed(uint32_t& crcOut, LogBase* log);
    bool uncompressedToUncompressed(uint32_t& crcOut, LogBase* log);
    bool compressedToCompressed(uint32_t& crcOut, LogBase* log);
    bool uncompressedToCompressed(uint32_t& crcOut, LogBase* log);
    bool streamToDest(uint32_t& crcOut, LogBase* log);
    bool compress64(uint32_t& crcOut, LogBase* log);
    bool makeTempPath(XString& result, LogBase* log);
    // Makes the temporary file at path (size bytes) the source, deleting a
    // previous temporary source file.
    void replaceSourceFile(const XString& path, int64_t size, LogBase* log);
    void deleteTempSource(const char* failText, LogBase* log);
    bool compressToTempFile(LogBase* log);

    // The encrypted roads (ZipPipelineCrypt.cpp).
    bool sourceAesStep(LogBase* log);
    bool passwordDecode(LogBase* log);
    // Replaces the source by its inflated bytes in memory; it is then
    // uncompressed.
    bool inflateSourceToMemory(LogBase* log);
    // Replaces the source by its deflated bytes in memory; crcOut is the
    // CRC-32 of what was read.
    bool compressToMemory(uint32_t& crcOut, LogBase* log);
    // Reads a data source to its end; its bytes become the source bytes.
    bool loadSourceIntoMemory(LogBase* log);
    bool WzAesEncryptSource(LogBase* log);
    // The library's own password-based scheme: the source bytes become
    // their encryption (one PKCS#7 padding) with the cipher the encryption
    // kind names.
    bool passwordEncryptSource(LogBase* log);
    bool copyWithPassword(uint32_t& crcOut, LogBase* log);
    bool CompressToDestPwd64(uint32_t& crcOut, LogBase* log);

    bool m_verbose = false;
    bool m_sourceIsFile = false;
    bool m_sourcePathIsTemp = false;
    bool m_sourceFileEmpty = false;
    StringBuffer m_sourcePath;
    int64_t m_sourceFileSize = 0;
    StringBuffer m_tempDir;
    int64_t m_expectedTempSize = -1;
    bool m_sourceCompressed = false;
    bool m_destCompressed = false;
    int32_t m_actualCompressionMethod = -1;
    Output* m_output = nullptr;
    DataSource* m_borrowedSource = nullptr;
    DataSource* m_ownedSource = nullptr;
    DataBuffer m_sourceBytes;
    int32_t m_compressionLevel = 6;
    uint64_t m_outputByteCount = 0;
    uint64_t m_inputByteCount = 0;
    uint32_t m_overrun = 0;
    ProgressMonitor* m_monitor = nullptr;
    bool m_sourceAes = false;
    uint32_t m_sourceAesAlgorithm = 0;
    uint32_t m_sourceAesKeyBits = 0;
    bool m_sourcePasswordProtected = false;
    StringBuffer m_sourcePassword;
    uint32_t m_checkCrc = 0;
    uint32_t m_checkDosTime = 0;
    bool m_checkDataDescriptor = false;
};
