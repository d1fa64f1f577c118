// autopack's writer checked from the outside: every program is parsed with
// the layout alone (PayloadParser.h), and natively its pieces are inflated
// with zlib and decrypted with OpenSSL, whose results are compared with the
// files packed.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Packer.h"
#include "PayloadBuilder.h"
#include "PayloadParser.h"
#include "SealedPieces.h"
#include "TempDir.h"
#include "platform/SystemRandom.h"

#ifndef _WIN32
#include <openssl/evp.h>
#include <sys/stat.h>

#include "ZlibPeer.h"
#endif

namespace fs = std::filesystem;
using payload_test::Chunk;
using payload_test::Entry;
using payload_test::Payload;

namespace {

// Any bytes will do as the stub, provided they hold no payload marker. build() checks that the
// program starts with exactly these bytes and that the parsed payload begins right after them.
const std::string kStub = "MZ stub bytes standing in for the extractor";

// Seeded Mersenne Twister bytes, so each run gets the same content. Deflate cannot shrink them, so
// their chunks are stored.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Text that deflate shrinks well but not trivially.
std::string textBytes(size_t n, unsigned seed) {
    // Ten words picked with gen() % 10. resize then cuts the last word so the length is exactly n.
    static const char* const kWords[] = {"archive ", "chunk ", "deflate ", "payload ", "stub ",
                                         "setup ",   "entry ", "window\n", "marker ",  "key "};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += kWords[gen() % 10];
    s.resize(n);
    return s;
}

class PackerTest : public ::testing::Test {
protected:
    // Each test gets a fresh stub file and an empty "in" directory under its own temporary
    // directory.
    void SetUp() override {
        m_stub = m_dir / "stub.bin";
        writeFile(m_stub, kStub);
        fs::create_directory(m_dir / "in");
    }

    fs::path input(const std::string& relative, const std::string& bytes) {
        // u8path keeps UTF-8 names intact. Missing parent directories are made, so "a/b/c.txt" can
        // be written directly.
        fs::path p = m_dir / "in" / fs::u8path(relative);
        fs::create_directories(p.parent_path());
        writeFile(p, bytes);
        return p;
    }

    // The output always goes to out.exe in the temporary directory, with two worker threads unless
    // a test changes it.
    PackOptions options(const std::vector<fs::path>& inputs) {
        PackOptions o;
        o.output = utf8(m_dir / "out.exe");
        o.stubPath = utf8(m_stub);
        for (const fs::path& p : inputs) o.inputs.push_back(utf8(p));
        o.threads = 2;
        return o;
    }

    // Builds, reads the program back and parses it.
    std::string build(const PackOptions& o, Payload& payload) {
        // Files skipped with a note are ignored here; the tests that check notes call buildPackage
        // directly.
        std::vector<std::string> skipped;
        std::string error;
        EXPECT_TRUE(buildPackage(o, skipped, error)) << error;
        std::string program = readFile(fs::u8path(o.output));
        EXPECT_EQ(program.compare(0, kStub.size(), kStub), 0) << "the stub comes first";
        // If parsing fails, 0 is compared with the stub size, so an unparsable program also fails
        // this check.
        EXPECT_EQ(payload_test::parsePayload(program, payload) ? payload.offset : 0, kStub.size());
        return program;
    }

    const Entry* find(const Payload& p, const std::string& name) {
        for (const Entry& e : p.entries)
            if (e.name == name) return &e;
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }

    TempDir m_dir;
    fs::path m_stub;
};

#ifndef _WIN32
// The 16-byte raw MD5 digest, as bytes and not as hex.
std::string md5(const std::string& s) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), digest, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), n);
}

// The payload key as documented: MD5(password), then for 192 and 256 bits
// the first 8 or 16 bytes of MD5(password + "7").
std::string referenceKey(const std::string& password, int bits) {
    // The key length follows the bit count: 128 gives the 16-byte digest alone, 192 adds 8 bytes
    // to make 24, and 256 adds 16 to make 32.
    std::string key = md5(password);
    if (bits != 128) key += md5(password + "7").substr(0, bits == 192 ? 8 : 16);
    return key;
}

// AES-CBC, zero IV, PKCS#7, through OpenSSL; fails the test on bad padding.
std::string opensslDecrypt(const std::string& in, const std::string& key) {
    // The cipher is chosen by key length. Any length other than 16 or 24 gets AES-256.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                                                  : EVP_aes_256_cbc();
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One spare block of room, for what EVP_DecryptFinal_ex may write after the update. The string
    // is then cut to n1 + n2 bytes, or to nothing on failure.
    std::string out(in.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    EVP_DecryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       iv);
    bool ok = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n1,
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[n1]), &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok) << "OpenSSL rejects the piece";
    out.resize(ok ? n1 + n2 : 0);
    return out;
}

// A chunk's content: stored bytes as they are, compressed ones through
// zlib's raw inflate (which must end exactly at expectedSize).
std::string chunkContent(const std::string& data, bool stored, size_t expectedSize) {
    // Stored chunks are the content itself. Compressed ones go through zlibRawInflate, which
    // returns nothing unless the stream ends within expectedSize bytes; the size check then
    // reports that.
    if (stored) return data;
    std::vector<uint8_t> in(data.begin(), data.end());
    std::vector<uint8_t> out = zlibRawInflate(in, expectedSize);
    EXPECT_EQ(out.size(), expectedSize) << "zlib does not inflate the chunk to its size";
    return std::string(out.begin(), out.end());
}

// zlib's CRC-32 from a start value of 0, so the empty string gives 0.
uint32_t zlibCrc(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The file's last write time as a local FILETIME, through the C library.
uint64_t referenceLocalTime(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    struct tm local;
    // The local broken-down time is read back with timegm as if it were UTC, which gives local
    // wall-clock seconds since 1970. Adding 11644473600 moves the count to the FILETIME epoch of
    // 1601, and multiplying by 10^7 turns it into 100 ns units. A file changed at time 0 in a UTC
    // zone gives 11644473600 × 10^7.
    localtime_r(&st.st_mtime, &local);
    const int64_t wallSeconds = static_cast<int64_t>(timegm(&local));
    return static_cast<uint64_t>(wallSeconds + 11644473600LL) * 10000000ULL;
}
#endif

// The input sizes chunks must have: 90,000 bytes four times, then 1 MiB.
std::vector<size_t> expectedChunkSizes(size_t fileSize) {
    // The size of each chunk follows this schedule. For example, 200000 bytes gives 90000, 90000
    // and 20000, and 0 bytes gives no chunks at all, as an empty file has none.
    std::vector<size_t> sizes;
    for (size_t done = 0; done < fileSize;) {
        size_t want = sizes.size() < 4 ? 90000 : 1048576;
        sizes.push_back(std::min(want, fileSize - done));
        done += sizes.back();
    }
    return sizes;
}

TEST_F(PackerTest, SmallPayloadFollowsTheLayoutByteForByte) {
    input("pkg/b.txt", "hello");
    input("pkg/a/empty.dat", "");
    fs::create_directories(m_dir / "in" / "pkg" / "c");
    Payload p;
    // The one input is the pkg directory itself, so every name starts with "pkg". The empty
    // directory c is still packed.
    std::string program = build(options({m_dir / "in" / "pkg"}), p);

    // The header right after the marker: 1, plain, key code 0.
    EXPECT_EQ(program.substr(kStub.size() + 8, 6), std::string("\x01\x00\x00\x00\x00\x00", 6));
    // Exactly three arguments, in this order, when there is no password and the stub is not a
    // Linux one.
    ASSERT_EQ(p.args.size(), 3u);
    EXPECT_EQ(p.args[0].first, "xmlConfig");
    EXPECT_EQ(p.args[1].first, "payloadCrc32");
    EXPECT_EQ(p.args[2].first, "contentCrc32");
    EXPECT_TRUE(p.verifier.empty());

    // Directories before their contents, names sorted, '\' separators.
    ASSERT_EQ(p.entries.size(), 5u);
    // "pkg\a" sorts before "pkg\a\empty.dat", which sorts before "pkg\b.txt". So each directory is
    // followed by its contents before the next sibling. Type 1 is a directory and type 2 a file.
    const char* const names[] = {"pkg", "pkg\\a", "pkg\\a\\empty.dat", "pkg\\b.txt", "pkg\\c"};
    const uint8_t types[] = {1, 1, 2, 2, 1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p.entries[i].name, names[i]);
        EXPECT_EQ(p.entries[i].type, types[i]) << names[i];
        // Attribute bit 0x10 is set for the directories and for nothing else.
        EXPECT_EQ((p.entries[i].attributes & 0x10) != 0, types[i] == 1) << names[i];
    }
    // A 0-byte file: the size word 0 right after the attributes.
    EXPECT_TRUE(p.entries[2].chunks.empty());
    // Five bytes do not shrink under deflate: one stored chunk.
    ASSERT_EQ(p.entries[3].chunks.size(), 1u);
    EXPECT_TRUE(p.entries[3].chunks[0].stored);
    EXPECT_EQ(p.entries[3].chunks[0].data, "hello");
    // Bit 0x01 is masked out because its value may differ; the rest of the file's attributes must
    // be exactly 0x20.
    EXPECT_EQ(p.entries[3].attributes & ~0x01u, 0x20u);

    // The end record closes the program.
    EXPECT_EQ(program.substr(program.size() - 5), std::string("\x9B\xE5\x27\x6D\x00", 5));
#ifndef _WIN32
    // The entry times must equal the modification time as local wall-clock FILETIME, for files and
    // directories alike.
    EXPECT_EQ(p.entries[3].time, referenceLocalTime(m_dir / "in" / "pkg" / "b.txt"));
    EXPECT_EQ(p.entries[0].time, referenceLocalTime(m_dir / "in" / "pkg"));
    // One CRC-32 per file, in entry order.
    const std::string& crcs = *p.arg("contentCrc32");
    // Two files make 8 bytes. The empty file keeps its place with CRC 0, and empty.dat comes
    // before b.txt as in the entry list.
    ASSERT_EQ(crcs.size(), 8u);
    EXPECT_EQ(payload_test::loadLe32(crcs, 0), zlibCrc(""));
    EXPECT_EQ(payload_test::loadLe32(crcs, 4), zlibCrc("hello"));
    // The whole payload: its length, and its CRC-32 with these 12 bytes zero.
    const size_t digestAt = program.find("payloadCrc32") + 12 + 2;
    std::string payload = program.substr(kStub.size());
    const std::string digest = payload.substr(digestAt - kStub.size(), 12);
    EXPECT_EQ(payload_test::loadLe32(digest, 0), payload.size());
    EXPECT_EQ(payload_test::loadLe32(digest, 4), 0u);
    // The CRC is taken over the payload with its own 12-byte value zeroed, so the same zeroing is
    // done here before the CRC is recomputed.
    payload.replace(digestAt - kStub.size(), 12, std::string(12, '\0'));
    EXPECT_EQ(payload_test::loadLe32(digest, 8), zlibCrc(payload));
#endif
}

TEST_F(PackerTest, FileInputIsNamedWithoutItsDirectoryAndNamesStayUtf8) {
    // The file name uses multi-byte UTF-8 characters. The entry name must be those bytes
    // unchanged, with no directory part, since the input is a single file.
    const std::string name =
        "Gr\xC3\xBC\xC3\x9F"
        "e-\xE6\x97\xA5\xE6\x9C\xAC.txt";
    fs::path file = input(name, "content");
    Payload p;
    build(options({file}), p);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].name, name);
    EXPECT_EQ(p.entries[0].type, 2);
}

TEST_F(PackerTest, ChunksAreCutAndEachInflatesOnItsOwn) {
    struct Case {
        const char* what;
        std::string content;
        bool stored;
    };
    // The text case makes 4 × 90000, then 2 × 1048576, then 12345, which is 7 chunks, all
    // compressed. The random case makes 4 × 90000, 1048576 and 7, which is 6 chunks, all stored
    // byte for byte.
    const Case cases[] = {
        {"text", textBytes(4 * 90000 + 2 * 1048576 + 12345, 1), false},
        {"random", randomBytes(4 * 90000 + 1048576 + 7, 2), true},
        {"one short chunk", textBytes(1000, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file = input("file.bin", c.content);
        Payload p;
        build(options({file}), p);
        ASSERT_EQ(p.entries.size(), 1u);
        const std::vector<size_t> sizes = expectedChunkSizes(c.content.size());
        ASSERT_EQ(p.entries[0].chunks.size(), sizes.size());
        size_t at = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const Chunk& chunk = p.entries[0].chunks[i];
            EXPECT_EQ(chunk.stored, c.stored) << "chunk " << i;
            if (chunk.stored) {
                EXPECT_EQ(chunk.data, c.content.substr(at, sizes[i])) << "chunk " << i;
            } else {
                // A compressed chunk is only kept when it is smaller than its input; otherwise it
                // would have been stored.
                EXPECT_LT(chunk.data.size(), sizes[i]) << "chunk " << i;
#ifndef _WIN32
                // Each chunk is inflated with no state from the chunk before it. This only works
                // if every chunk is a complete deflate stream of its own.
                EXPECT_EQ(chunkContent(chunk.data, false, sizes[i]), c.content.substr(at, sizes[i]))
                    << "chunk " << i;
#endif
            }
            at += sizes[i];
        }
    }
}

TEST_F(PackerTest, LevelZeroStoresEveryChunk) {
    // Under level 0 the 200000 bytes of text still make 90000, 90000 and 20000, and all three are
    // stored even though they would compress.
    fs::path file = input("file.txt", textBytes(200000, 4));
    PackOptions o = options({file});
    o.level = 0;
    Payload p;
    build(o, p);
    ASSERT_EQ(p.entries[0].chunks.size(), 3u);
    for (const Chunk& c : p.entries[0].chunks) EXPECT_TRUE(c.stored);
}

TEST_F(PackerTest, OutputIsTheSameWhateverTheThreadCount) {
    input("tree/a.txt", textBytes(3 * 1048576 + 5, 5));
    input("tree/b.bin", randomBytes(500000, 6));
    input("tree/c/d.txt", textBytes(70000, 7));
    input("tree/c/e.txt", "");
    // Authenticated encryption's salt from a fixed source, so that two runs
    // may give the same bytes.
    qv::setRandomSource([](int n, void* buffer) {
        std::memset(buffer, 0x5A, static_cast<size_t>(n));
        return true;
    });
    struct Mode {
        const char* password;
        bool compatible;
    };
    // No password, compatible encryption and authenticated encryption. Under each one, 1, 2 and 4
    // threads must give byte-identical programs.
    for (const Mode& mode : {Mode{"", false}, Mode{"secret", true}, Mode{"secret", false}}) {
        SCOPED_TRACE(std::string(mode.password) + (mode.compatible ? " compatible" : ""));
        std::string first;
        for (int threads : {1, 2, 4}) {
            PackOptions o = options({m_dir / "in" / "tree"});
            o.threads = threads;
            o.password = mode.password;
            o.compatibleEncryption = mode.compatible;
            o.settings.keyBits = 256;
            Payload p;
            std::string program = build(o, p);
            // The single-thread build is the reference. It is never empty because it starts with
            // the stub.
            if (first.empty())
                first = program;
            else
                EXPECT_TRUE(program == first) << threads << " threads give another program";
        }
    }
    // The fixed source is cleared once the loop ends.
    qv::setRandomSource(nullptr);
}

// The counts an observer is told: the input count only grows, up to the
// files' sizes, and the last report (done) has every file and byte, and the
// output's size; for every thread count.
TEST_F(PackerTest, ProgressCountsGrowToTheTotalsAndEndDone) {
    const std::string a = textBytes(2 * 1048576 + 7, 21), b = randomBytes(300000, 22);
    input("tree/a.txt", a);
    input("tree/b.bin", b);
    // Keeps every report and its done flag in the order they arrive.
    struct Recorder : PackProgress {
        std::vector<PackCounts> seen;
        std::vector<bool> done;
        void update(const PackCounts& counts, bool isDone) override {
            seen.push_back(counts);
            done.push_back(isDone);
        }
    };
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Recorder recorder;
        PackOptions o = options({m_dir / "in" / "tree"});
        o.threads = threads;
        o.progress = &recorder;
        Payload p;
        const std::string program = build(o, p);
        // At least one report before the done one.
        ASSERT_GE(recorder.seen.size(), 2u);
        for (size_t i = 0; i < recorder.seen.size(); ++i) {
            const PackCounts& c = recorder.seen[i];
            EXPECT_EQ(c.bytesTotal, a.size() + b.size());
            EXPECT_LE(c.bytesIn, c.bytesTotal);
            if (i > 0) {
                EXPECT_GE(c.bytesIn, recorder.seen[i - 1].bytesIn) << i;
            }
            // Only the last report may say done, and the last report must say it.
            EXPECT_EQ(recorder.done[i], i + 1 == recorder.seen.size()) << i;
        }
        const PackCounts& last = recorder.seen.back();
        EXPECT_EQ(last.files, 2u);
        EXPECT_EQ(last.filesDone, 2u);
        EXPECT_EQ(last.bytesIn, a.size() + b.size());
        // The final output count is the size of the whole program, stub included.
        EXPECT_EQ(last.bytesOut, program.size());
    }
}

#ifndef _WIN32
TEST_F(PackerTest, ChecksumArgumentHoldsEachFilesCrc32InEntryOrder) {
    const std::vector<std::string> contents = {textBytes(400000, 8), randomBytes(1000, 9), "", "x"};
    // The names f0 to f3 sort in index order, so entry i holds contents[i]. The empty file still
    // takes its 4 bytes.
    for (size_t i = 0; i < contents.size(); ++i) input("set/f" + std::to_string(i), contents[i]);
    Payload p;
    build(options({m_dir / "in" / "set"}), p);
    const std::string* crcs = p.arg("contentCrc32");
    ASSERT_NE(crcs, nullptr);
    ASSERT_EQ(crcs->size(), 4 * contents.size());
    for (size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(payload_test::loadLe32(*crcs, 4 * i), zlibCrc(contents[i])) << i;
}

// For the Linux stub, every entry's mode goes into the posixModes table and
// links are link entries ('L': path, a zero byte, target; no chunks), which
// a reader of the plain layout passes over and still reads every file. A
// Windows stub gets no modes; --follow-links stores copies.
TEST_F(PackerTest, LinuxPackagesKeepModesAndLinksAsEntriesOtherReadersPassOver) {
    const std::string library = textBytes(200000, 12);
    fs::path lib = input("tree/lib/libfoo.so.1.2", library);
    fs::path script = input("tree/run.sh", "#!/bin/sh\n");
    fs::permissions(lib, static_cast<fs::perms>(0755));
    fs::permissions(script, static_cast<fs::perms>(0700));
    fs::permissions(lib.parent_path(), static_cast<fs::perms>(0750));
    // A relative link to a file that is packed too, so it stays inside the input.
    fs::create_symlink("libfoo.so.1.2", lib.parent_path() / "libfoo.so");
    const fs::path elfStub = m_dir / "elf-stub";
    // The stub starts with the ELF magic, which makes this a Linux package; the rest of the text
    // is filler.
    writeFile(elfStub, std::string("\x7F"
                                   "ELF",
                                   4) +
                           "standing in for the Linux program");

    PackOptions linux = options({m_dir / "in" / "tree"});
    linux.stubPath = utf8(elfStub);
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(buildPackage(linux, notes, error)) << error;
    EXPECT_TRUE(notes.empty());
    Payload p;
    ASSERT_TRUE(payload_test::parsePayload(readFile(fs::u8path(linux.output)), p));
    std::vector<std::string> names;
    for (const Entry& e : p.entries) names.push_back(e.name);
    // The link entry's name is the path, a zero byte and the target: 18 + 1 + 13 = 32 bytes. It
    // sorts before libfoo.so.1.2 because its path is a prefix of that name.
    EXPECT_EQ(names,
              (std::vector<std::string>{"tree", "tree\\lib",
                                        std::string("tree\\lib\\libfoo.so\0libfoo.so.1.2", 32),
                                        "tree\\lib\\libfoo.so.1.2", "tree\\run.sh"}));
    // 0x4C is 'L', a link entry, which has no chunks.
    EXPECT_EQ(p.entries[2].type, 0x4C);
    EXPECT_TRUE(p.entries[2].chunks.empty());
    const std::vector<size_t> sizes = expectedChunkSizes(library.size());
    ASSERT_EQ(p.entries[3].chunks.size(), sizes.size());
    std::string content;
    for (size_t i = 0; i < sizes.size(); ++i)
        content +=
            chunkContent(p.entries[3].chunks[i].data, p.entries[3].chunks[i].stored, sizes[i]);
    EXPECT_TRUE(content == library);
    const std::string* modes = p.arg("posixModes");
    ASSERT_NE(modes, nullptr);
    // Past its first two bytes, the table holds little-endian 16-bit modes. For example, E8 01 is
    // 0x01E8 = 488 = 0750 octal, and FF 01 is 0777, the link's mode.
    EXPECT_EQ(modes->substr(2), std::string("\xE8\x01\xFF\x01\xED\x01\xC0\x01", 8))
        << "0750, 0777, 0755, 0700 in entry order";
    // Every link stays inside the input, so no consent argument is written.
    EXPECT_EQ(p.arg("linksAsIs"), nullptr);

    Payload windows;
    // With the default MZ stub the package is still built, but one note says that modes are not
    // kept. build() then runs again to parse the result.
    ASSERT_TRUE(buildPackage(options({m_dir / "in" / "tree"}), notes, error)) << error;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Windows program does not make"), std::string::npos) << notes[0];
    build(options({m_dir / "in" / "tree"}), windows);
    EXPECT_EQ(windows.arg("posixModes"), nullptr);
    EXPECT_EQ(windows.entries[2].type, 0x4C);

    // With follow set, the link becomes a copy of its target: a plain file entry under the link's
    // own name. There are still five entries.
    PackOptions followed = options({m_dir / "in" / "tree"});
    followed.links.follow = true;
    Payload copies;
    build(followed, copies);
    ASSERT_EQ(copies.entries.size(), 5u);
    EXPECT_EQ(copies.entries[2].type, 2);
    EXPECT_EQ(copies.entries[2].name, "tree\\lib\\libfoo.so");
}

// A link that leads outside what is packed is refused, naming both ways
// out; kept as it is on request, with the argument that lets the
// extractor make it.
TEST_F(PackerTest, LinksLeadingOutsideNeedConsent) {
    input("tree/a.txt", "a");
    // An absolute target outside the packed tree.
    fs::create_symlink("/etc/passwd", m_dir / "in" / "tree" / "passwd");
    std::vector<std::string> notes;
    std::string error;
    EXPECT_FALSE(buildPackage(options({m_dir / "in" / "tree"}), notes, error));
    EXPECT_NE(error.find("--keep-links-as-is"), std::string::npos) << error;
    EXPECT_NE(error.find("--follow-links"), std::string::npos) << error;
    // A refused build leaves no output file.
    EXPECT_FALSE(fs::exists(m_dir / "out.exe"));

    PackOptions asIs = options({m_dir / "in" / "tree"});
    asIs.links.keepAsIs = true;
    Payload p;
    build(asIs, p);
    ASSERT_NE(p.arg("linksAsIs"), nullptr);
    EXPECT_EQ(*p.arg("linksAsIs"), "1");
    // The target is kept exactly as given, with forward slashes: "tree\passwd" (11 bytes), a zero
    // byte, and "/etc/passwd" (11 bytes), 23 bytes in all.
    EXPECT_EQ(p.entries[2].name, std::string("tree\\passwd\0/etc/passwd", 23));
}

// Authenticated encryption from a fixed salt: the settings argument and
// every piece exactly as SealedPieces makes them from the documented layout
// with OpenSSL (level 0 stores every chunk, so the plaintexts are known).
TEST_F(PackerTest, AuthenticatedPiecesAreThoseOfTheDocumentedLayout) {
    const std::string big = randomBytes(4 * 90000 + 1048576 + 7, 12);
    input("auth/big.bin", big);
    input("auth/d/note.txt", "note");
    input("auth/empty", "");
    // Every random byte becomes 0xC3, which gives the 16-byte salt the peer is built with below.
    qv::setRandomSource([](int n, void* buffer) {
        std::memset(buffer, 0xC3, static_cast<size_t>(n));
        return true;
    });
    PackOptions o = options({m_dir / "in" / "auth"});
    o.password = "pass word";
    o.level = 0;
    Payload p;
    build(o, p);
    qv::setRandomSource(nullptr);

    const SealedPieces peer("pass word", std::string(16, '\xC3'), 600000);
    EXPECT_EQ(p.encrypted, 1);
    // No key bits are set, yet key code 2 and KeyLength 256 are expected under authenticated
    // encryption.
    EXPECT_EQ(p.keyCode, 2);
    // The verifier is empty under authenticated encryption.
    EXPECT_EQ(p.verifier, "") << "the verifier section is its length byte 0 alone";
    ASSERT_NE(p.arg("authEncryption"), nullptr);
    EXPECT_TRUE(*p.arg("authEncryption") == peer.argument());
    const std::string& xml = *p.arg("xmlConfig");
    EXPECT_NE(xml.find("<KeyLength>256</KeyLength>"), std::string::npos) << xml;

    struct Expected {
        uint8_t type;
        std::string name;
        std::vector<std::string> chunks;
    };
    // Level 0 stores every chunk, so each plaintext is a known slice: 4 × 90000, then 1048576,
    // then the last 7 bytes of big. Directories have no chunks, and the empty file has none
    // either.
    const std::vector<Expected> expected = {
        {1, "auth", {}},
        {2,
         "auth\\big.bin",
         {big.substr(0, 90000), big.substr(90000, 90000), big.substr(180000, 90000),
          big.substr(270000, 90000), big.substr(360000, 1048576), big.substr(360000 + 1048576)}},
        {1, "auth\\d", {}},
        {2, "auth\\d\\note.txt", {"note"}},
        {2, "auth\\empty", {}},
    };
    ASSERT_EQ(p.entries.size(), expected.size());
    std::string crcs;
    for (uint32_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const Entry& e = p.entries[i];
        EXPECT_EQ(e.type, expected[i].type);
        // The name piece is built from entry index i, chunk 0, and the entry's type, time and
        // attributes together with its name. Changing any of these fields changes the expected
        // bytes.
        EXPECT_TRUE(e.name == peer.piece(SealedPieces::kEntryName, i, 0,
                                         SealedPieces::nameFields(e.type, e.time, e.attributes),
                                         expected[i].name));
        ASSERT_EQ(e.chunks.size(), expected[i].chunks.size());
        std::string content;
        for (uint32_t c = 0; c < e.chunks.size(); ++c) {
            EXPECT_TRUE(e.chunks[c].stored);
            // Each chunk piece depends on its entry index and its chunk index, so reordering
            // chunks or entries would not match.
            EXPECT_TRUE(e.chunks[c].data == peer.piece(SealedPieces::kChunk, i, c,
                                                       std::string(1, '\1'), expected[i].chunks[c]))
                << "chunk " << c;
            content += expected[i].chunks[c];
        }
        // Only files add a CRC, in entry order. The sealed checksum piece is then compared with
        // the one in the program.
        if (e.type == 2) crcs += PayloadBuilder::checksums({content});
    }
    ASSERT_NE(p.arg("contentCrc32"), nullptr);
    EXPECT_TRUE(*p.arg("contentCrc32") ==
                peer.piece(SealedPieces::kContentChecksums, 0, 0, "", crcs));
}

TEST_F(PackerTest, EncryptedPiecesDecryptWithOpenSslUnderThePayloadKey) {
    const std::string text = textBytes(4 * 90000 + 100000, 10);
    const std::string noise = randomBytes(5000, 11);
    input("enc/text.txt", text);
    input("enc/noise.bin", noise);
    struct Case {
        int bits;
        uint8_t code;
    };
    // The key sizes 128, 192 and 256 must give key codes 0, 1 and 2.
    for (const Case& c : {Case{128, 0}, Case{192, 1}, Case{256, 2}}) {
        SCOPED_TRACE(c.bits);
        PackOptions o = options({m_dir / "in" / "enc"});
        o.password = "pass word";
        o.compatibleEncryption = true;
        o.settings.keyBits = c.bits;
        Payload p;
        build(o, p);
        const std::string key = referenceKey(o.password, c.bits);
        EXPECT_EQ(p.encrypted, 1);
        EXPECT_EQ(p.keyCode, c.code);
        // The verifier must decrypt to a fixed four-byte text under the payload key.
        EXPECT_EQ(opensslDecrypt(p.verifier, key), "pxqv");
        const std::string& xml = *p.arg("xmlConfig");
        EXPECT_NE(xml.find("<Encryption>1</Encryption>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<KeyLength>" + std::to_string(c.bits) + "</KeyLength>"),
                  std::string::npos);

        ASSERT_EQ(p.entries.size(), 3u);
        const std::string names[] = {"enc", "enc\\noise.bin", "enc\\text.txt"};
        const std::string* contents[] = {nullptr, &noise, &text};
        for (size_t i = 0; i < 3; ++i) {
            // Names are sealed as whole 16-byte blocks, padding included.
            EXPECT_EQ(p.entries[i].name.size() % 16, 0u);
            EXPECT_EQ(opensslDecrypt(p.entries[i].name, key), names[i]);
            if (!contents[i]) continue;
            const std::vector<size_t> sizes = expectedChunkSizes(contents[i]->size());
            ASSERT_EQ(p.entries[i].chunks.size(), sizes.size());
            std::string content;
            for (size_t k = 0; k < sizes.size(); ++k) {
                const Chunk& chunk = p.entries[i].chunks[k];
                // Each chunk is decrypted first and only then inflated, so compression comes
                // before encryption, chunk by chunk.
                content += chunkContent(opensslDecrypt(chunk.data, key), chunk.stored, sizes[k]);
            }
            EXPECT_TRUE(content == *contents[i]) << names[i];
        }
        // In sorted order noise.bin comes before text.txt, so entry 1 holds the random bytes and
        // entry 2 the text.
        EXPECT_TRUE(p.entries[1].chunks[0].stored) << "random bytes are stored";
        EXPECT_FALSE(p.entries[2].chunks[0].stored) << "text is compressed";

        // The CRC table is encrypted under the same key: two files, 4 bytes each.
        const std::string crcs = opensslDecrypt(*p.arg("contentCrc32"), key);
        ASSERT_EQ(crcs.size(), 8u);
        EXPECT_EQ(payload_test::loadLe32(crcs, 0), zlibCrc(noise));
        EXPECT_EQ(payload_test::loadLe32(crcs, 4), zlibCrc(text));
    }
}
#endif

TEST_F(PackerTest, SettingsComeFromTheDefaultsThenTheDocumentThenEachSetThenThePayloadItself) {
    fs::path config = m_dir / "settings.xml";
    // The document asks for Encryption 1 and a 256-bit key, although the build has no password.
    writeFile(config,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SfxConfig><SetupExe>old.exe</SetupExe>"
              "<Encryption>1</Encryption><KeyLength>256</KeyLength><UnzipDir>C:\\Target</UnzipDir>"
              "</SfxConfig>");
    PackOptions o = options({input("f.txt", "abc")});
    o.settings.configPath = utf8(config);
    o.settings.values = {{"SetupExe", "setup.exe"}, {"ShowFin", "1"}};
    Payload p;
    build(o, p);
    const std::string& xml = *p.arg("xmlConfig");
    // The value setup.exe wins over the document's old.exe. UnzipDir comes from the document, and
    // ShowFin comes from a value alone.
    EXPECT_NE(xml.find("<SetupExe>setup.exe</SetupExe>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<UnzipDir>C:\\Target</UnzipDir>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ShowFin>1</ShowFin>"), std::string::npos) << xml;
    // The document is laid over the defaults: a key it leaves out keeps its default.
    EXPECT_NE(xml.find("<ShowMain>1</ShowMain>"), std::string::npos) << xml;
    // No password: the document's Encryption is put right.
    EXPECT_NE(xml.find("<Encryption>0</Encryption>"), std::string::npos) << xml;
    // VersionCreatedBy is written by the packer itself, whatever the settings say.
    EXPECT_NE(xml.find("<VersionCreatedBy>1.0.0</VersionCreatedBy>"), std::string::npos) << xml;
    EXPECT_EQ(p.encrypted, 0);
}

TEST_F(PackerTest, DefaultSettingsWhenNoDocumentIsGiven) {
    Payload p;
    build(options({input("f.txt", "abc")}), p);
    const std::string& xml = *p.arg("xmlConfig");
    // With no document and no values, these defaults are what gets packed.
    for (const char* element :
         {"<AutoTemp>0</AutoTemp>", "<ShowMain>1</ShowMain>", "<WaitForSetup>1</WaitForSetup>",
          "<Encryption>0</Encryption>", "<KeyLength>128</KeyLength>"})
        EXPECT_NE(xml.find(element), std::string::npos) << element << " in " << xml;
}

TEST_F(PackerTest, FailuresLeaveNoOutputBehind) {
    // A stub that already contains the marker after its own bytes.
    std::string withMarker = kStub + payload_test::kMarker + "rest";
    fs::path usedStub = m_dir / "used.exe";
    writeFile(usedStub, withMarker);
    struct Case {
        const char* what;
        bool useMarkedStub;
        bool missingInput;
        const char* errorPart;
    };
    const Case cases[] = {
        {"stub with a payload", true, false, "already holds a payload"},
        {"missing input", false, true, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The missing case names a path that was never made.
        PackOptions o = options({c.missingInput ? m_dir / "nothing" : input("f.txt", "abc")});
        if (c.useMarkedStub) o.stubPath = utf8(usedStub);
        std::vector<std::string> skipped;
        std::string error;
        EXPECT_FALSE(buildPackage(o, skipped, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // Neither the output nor out.exe.tmp may be left after a failure.
        EXPECT_FALSE(fs::exists(m_dir / "out.exe"));
        EXPECT_FALSE(fs::exists(m_dir / "out.exe.tmp"));
    }
}

TEST_F(PackerTest, AMarkerSplitAcrossTheStubsReadsIsFound) {
    // The stub is read 1 MiB at a time; put the marker across the boundary.
    std::string stub(1048576 - 3, 'S');
    stub += payload_test::kMarker;
    fs::path usedStub = m_dir / "big.exe";
    writeFile(usedStub, stub);
    PackOptions o = options({input("f.txt", "abc")});
    o.stubPath = utf8(usedStub);
    std::vector<std::string> skipped;
    std::string error;
    EXPECT_FALSE(buildPackage(o, skipped, error));
    EXPECT_NE(error.find("already holds a payload"), std::string::npos) << error;
}

TEST_F(PackerTest, TwoInputsWithTheSameNameAreRefused) {
    // Both file inputs are named by file name alone, so both would land at the root as same.txt.
    fs::path a = input("one/same.txt", "a");
    fs::path b = input("two/same.txt", "b");
    std::vector<std::string> skipped;
    std::string error;
    EXPECT_FALSE(buildPackage(options({a, b}), skipped, error));
    EXPECT_NE(error.find("same.txt"), std::string::npos) << error;
}

}  // namespace

#ifndef _WIN32
TEST_F(PackerTest, NamesTheWindowsProgramCannotMakeAreRefused) {
    const struct {
        const char* name;
        const char* reason;  // a part of the message
    } cases[] = {{"a:b", "the character ':'"},       {"star*", "the character '*'"},
                 {"what?", "the character '?'"},     {"say\"", "the character '\"'"},
                 {"in<", "the character '<'"},       {"out>", "the character '>'"},
                 {"pipe|", "the character '|'"},     {"bell\x07", "the control character 0x07"},
                 {"dot.", "a dot at its end"},       {"blank ", "a blank at its end"},
                 {"CON", "a reserved device name"},  {"nul.txt", "a reserved device name"},
                 {"com1", "a reserved device name"}, {"back\\slash", "'\\'"}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own tree directory (tree0, tree1, and so on), so a name from one case
        // cannot fail another.
        const fs::path tree = m_dir / "in" / ("tree" + std::to_string(n++));
        input(tree.filename().string() + "/" + c.name, "x");
        std::vector<std::string> notes;
        std::string error;
        EXPECT_FALSE(buildPackage(options({tree}), notes, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // The message must name the whole offending path as well as the reason.
        EXPECT_NE(error.find(utf8(tree / c.name)), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(fs::exists(m_dir / "out.exe")) << c.name;
    }
}

TEST_F(PackerTest, NamesThatDifferOnlyInCaseAreRefusedForWindowsOnly) {
    // Two distinct files on this filesystem, but their names differ only in case.
    input("tree/Readme.txt", "a");
    input("tree/README.txt", "b");
    std::vector<std::string> notes;
    std::string error;
    EXPECT_FALSE(buildPackage(options({m_dir / "in" / "tree"}), notes, error));
    EXPECT_NE(error.find("only in case"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(m_dir / "out.exe"));
}

TEST_F(PackerTest, PipesTheOutputAndTheStubAreLeftOutWithANote) {
    const fs::path tree = m_dir / "in" / "tree";
    input("tree/kept.txt", "kept");
    // A named pipe inside the input, which has no content to pack.
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);
    // The stub and an earlier output inside the input, and a copy of the
    // stub, which is packed: only the same file is left out.
    fs::rename(m_stub, tree / "stub.bin");
    m_stub = tree / "stub.bin";
    writeFile(tree / "stub-copy.bin", kStub);
    writeFile(tree / "out.exe", "an earlier output");
    PackOptions o = options({tree});
    o.output = utf8(tree / "out.exe");
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(buildPackage(o, notes, error)) << error;
    // The notes are expected in this order: the output, then the pipe, then the stub.
    const std::vector<std::string> want = {
        "skipped '" + utf8(tree / "out.exe") + "': it is the output",
        "skipped '" + utf8(tree / "pipe") + "': a named pipe",
        "skipped '" + utf8(tree / "stub.bin") + "': it is the stub"};
    EXPECT_EQ(notes, want);
    Payload p;
    ASSERT_TRUE(payload_test::parsePayload(readFile(tree / "out.exe"), p));
    std::vector<std::string> names;
    for (const Entry& e : p.entries) names.push_back(e.name);
    // The byte-for-byte copy of the stub under another name is packed like any other file.
    EXPECT_EQ(names, (std::vector<std::string>{"tree", "tree\\kept.txt", "tree\\stub-copy.bin"}));
}
#endif

TEST_F(PackerTest, ContentsOfADirectoryGoAtTheRootDotFilesIncluded) {
    input("tree/.hidden", "h");
    input("tree/sub/b.txt", "b");
    const fs::path other = input("c.txt", "c");
    PackOptions o = options({other});
    // The tree's contents go at the root without the tree directory, and the dot file is included.
    // In this case they come before the separate c.txt input.
    o.contentsOf = {utf8(m_dir / "in" / "tree")};
    Payload p;
    build(o, p);
    std::vector<std::string> names;
    for (const Entry& e : p.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "sub", "sub\\b.txt", "c.txt"}));
}
