// The payload reader on payloads with authenticated encryption, laid out
// here from docs/payload-encryption.md with SealedPieces (OpenSSL natively).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogSearch.h"
#include "PayloadBuilder.h"
#include "SealedPieces.h"
#include "base/DataBuffer.h"
#include "log/Logger.h"
#include "payload/PayloadReader.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "text/StringBuffer.h"

namespace {

const uint64_t kTime = PayloadBuilder::fileTime(2021, 3, 4, 5, 6, 7);
const std::string kPassword = "sealed pw";
const std::string kSalt = "0123456789abcdef";
constexpr uint32_t kIterations = 1000;  // the tests' reader accepts from 1000
const std::string kAlpha = std::string(70000, 'a') + "alpha";
const std::string kBeta = "beta";

std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// What differs from the payload autopack would write.
struct Variant {
    std::string argument;          // the authEncryption value; empty: the right one
    std::string piecesPassword;    // the pieces made with another password's keys
    bool noTable = false;          // no content checksums
    bool flipTable = false;        // a byte of the checksums' tag changed
    bool flipName = false;         // a byte of the second entry's name changed
    bool otherTime = false;        // the second entry's time changed after sealing
    bool otherAttributes = false;  // its attributes changed after sealing
    bool flipChunk = false;        // a ciphertext byte of alpha's second chunk
    bool flipChunkTag = false;     // a tag byte of it
    bool flipStored = false;       // its stored flag
    bool swapChunks = false;       // alpha's two chunks in the other order
    bool dropBeta = false;         // the last file left out
};

// Entries: directory "d", file "d/alpha" in two chunks (stored, then
// deflated), file "d/beta" in one.
std::string sealedPayload(const Variant& v = Variant()) {
    SealedPieces keys(v.piecesPassword.empty() ? kPassword : v.piecesPassword, kSalt, kIterations);
    SealedPieces right(kPassword, kSalt, kIterations);
    PayloadBuilder b;
    b.marker().header(1, 2).arg("xmlConfig", "<SfxConfig/>");
    b.arg("authEncryption", v.argument.empty() ? right.argument() : v.argument);
    std::string table = keys.piece(SealedPieces::kContentChecksums, 0, 0, "",
                                   PayloadBuilder::checksums({kAlpha, kBeta}));
    if (v.flipTable) table.back() ^= 1;
    if (!v.noTable) b.arg("contentCrc32", table);
    b.argsEnd().u8(0);  // a verifier of length 0

    auto entry = [&](uint32_t index, uint8_t type, const std::string& name, bool flip,
                     bool otherTime, bool otherAttributes) {
        const uint32_t attributes = type == 1 ? 0x10 : 0x20;
        std::string stored = keys.piece(SealedPieces::kEntryName, index, 0,
                                        SealedPieces::nameFields(type, kTime, attributes), name);
        if (flip) stored[0] ^= 0x40;
        b.u32(0x6D27E59B).u8(type).u16(static_cast<uint16_t>(stored.size())).raw(stored);
        b.u64(otherTime ? kTime + 10000000 : kTime)
            .u32(otherAttributes ? attributes | 2 : attributes);
    };
    entry(0, 1, "d", false, false, false);
    entry(1, 2, "d/alpha", v.flipName, v.otherTime, v.otherAttributes);
    std::string first =
        keys.piece(SealedPieces::kChunk, 1, 0, std::string(1, '\1'), kAlpha.substr(0, 65536));
    std::string second = keys.piece(SealedPieces::kChunk, 1, 1, std::string(1, '\0'),
                                    PayloadBuilder::rawDeflate(kAlpha.substr(65536)));
    if (v.flipChunk) second[3] ^= 1;
    if (v.flipChunkTag) second.back() ^= 1;
    const uint32_t firstWord = 0x80000000u | static_cast<uint32_t>(first.size());
    const uint32_t secondWord =
        (v.flipStored ? 0x80000000u : 0) | static_cast<uint32_t>(second.size());
    if (v.swapChunks)
        b.chunk(secondWord, second).chunk(firstWord, first);
    else
        b.chunk(firstWord, first).chunk(secondWord, second);
    b.endOfFile();
    if (!v.dropBeta) {
        entry(2, 2, "d/beta", false, false, false);
        b.chunk(0x80000000u | 20,
                keys.piece(SealedPieces::kChunk, 2, 0, std::string(1, '\1'), kBeta))
            .endOfFile();
    }
    return b.end().bytes();
}

struct Reader {
    explicit Reader(std::string payload) : bytes(std::move(payload)) {
        source.initBorrowed(bytes.data(), static_cast<uint32_t>(bytes.size()));
        archive.setMinimumIterations(kIterations);
        StringBuffer error;
        EXPECT_TRUE(archive.open(&source, error)) << error.getString();
    }
    // Every entry to its end; false at the first failure, with its text.
    bool readAll(std::vector<std::string>& names, std::vector<std::string>& contents,
                 std::string& failure) {
        for (;;) {
            Logger log;
            PayloadEntry entry;
            if (!archive.readEntryHeader(entry, &log)) {
                failure = logsearch::errors(log).empty() ? "" : logsearch::errors(log).back();
                return false;
            }
            if (entry.type == 0) return true;
            names.emplace_back(entry.name.getString());
            if (entry.type != 2) continue;
            DataBuffer buffer;
            OutputDataBuffer output(&buffer);
            uint32_t crc = 0;
            uint64_t size = 0;
            const bool ok = archive.readFileContent(entry, output, nullptr, crc, size, &log);
            contents.emplace_back(reinterpret_cast<const char*>(buffer.getData()),
                                  buffer.getSize());
            if (!ok) {
                failure = logsearch::errors(log).empty() ? "" : logsearch::errors(log).front();
                return false;
            }
        }
    }
    std::string bytes;
    MemoryDataSource source;
    PayloadReader archive;
};

TEST(PayloadReaderSealed, RightPasswordReadsEverything) {
    Reader r(sealedPayload());
    ASSERT_TRUE(r.archive.isSealed());
    StringBuffer reason;
    EXPECT_TRUE(r.archive.checkSealSettings(reason)) << reason.getString();
    r.archive.setPassword("sealed pX");
    EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kWrong);
    r.archive.setPassword(kPassword.c_str());
    ASSERT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight) << reason.getString();
    const int64_t entriesStart = r.source.currentPosition();
    EXPECT_TRUE(r.archive.authenticateAll(reason)) << reason.getString();
    EXPECT_EQ(r.source.currentPosition(), entriesStart);
    std::vector<std::string> names, contents;
    std::string failure;
    ASSERT_TRUE(r.readAll(names, contents, failure)) << failure;
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d/alpha", "d/beta"}));
    EXPECT_EQ(contents, (std::vector<std::string>{kAlpha, kBeta}));
}

// The settings argument: damage, an unknown version and an iteration count
// out of range are each told, before any password; a salt or count changed
// with the checksum made to match gives other keys, so the password check
// fails.
TEST(PayloadReaderSealed, EncryptionSettings) {
    SealedPieces right(kPassword, kSalt, kIterations);
    const std::string good = right.argument();
    auto withCrc = [](std::string value) {
        value.resize(37);
        return value + le32(PayloadBuilder::crc32(value));
    };
    std::string badCrc = good, otherSalt = good, moreIterations = good;
    badCrc[7] ^= 1;
    otherSalt[7] ^= 1;
    moreIterations[1] ^= 1;
    struct Case {
        const char* what;
        std::string argument;
        const char* settingsError;  // null: the settings are usable
        PasswordCheck check;
    };
    const Case cases[] = {
        {"intact", good, nullptr, PasswordCheck::kRight},
        {"salt changed", badCrc, "encryption settings do not match their checksum",
         PasswordCheck::kFailed},
        {"cut short", good.substr(0, 40), "encryption settings do not match their checksum",
         PasswordCheck::kFailed},
        {"empty", std::string(), "encryption settings do not match their checksum",
         PasswordCheck::kFailed},
        {"unknown version", right.argument(2), "does not know (version 2)", PasswordCheck::kFailed},
        {"too few iterations", withCrc(good.substr(0, 1) + le32(999) + good.substr(5)),
         "asks for 999 iterations; this program takes 1000 to 10000000", PasswordCheck::kFailed},
        {"too many iterations", withCrc(good.substr(0, 1) + le32(10000001) + good.substr(5)),
         "asks for 10000001 iterations", PasswordCheck::kFailed},
        {"salt changed, checksum made to match", withCrc(otherSalt), nullptr,
         PasswordCheck::kWrong},
        {"count changed, checksum made to match", withCrc(moreIterations), nullptr,
         PasswordCheck::kWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant v;
        v.argument = c.argument;
        std::string payload = sealedPayload(v);
        if (c.argument.empty()) {
            // An empty value (the builder wrote the right one first).
            const std::string record = std::string("\x0e\x00", 2) + "authEncryption";
            const size_t at = payload.find(record) + record.size();
            payload =
                payload.substr(0, at) + std::string(2, '\0') + payload.substr(at + 2 + good.size());
        }
        Reader r(payload);
        StringBuffer reason;
        EXPECT_EQ(r.archive.checkSealSettings(reason), c.settingsError == nullptr);
        if (c.settingsError) {
            EXPECT_NE(std::string(reason.getString()).find(c.settingsError), std::string::npos)
                << reason.getString();
        }
        r.archive.setPassword(kPassword.c_str());
        EXPECT_EQ(r.archive.checkPassword(reason), c.check);
        StringBuffer damage;
        EXPECT_EQ(r.archive.verifyPayload(damage), c.settingsError == nullptr)
            << damage.getString();
        // The keys derived ahead: started only on usable settings, and the
        // same outcome.
        Reader ahead(payload);
        EXPECT_EQ(ahead.archive.deriveKeysAhead(StringBuffer(kPassword.c_str())),
                  c.settingsError == nullptr);
        ahead.archive.setPassword(kPassword.c_str());
        EXPECT_EQ(ahead.archive.checkPassword(reason), c.check);
    }
}

// Keys derived ahead are taken only for the password they were derived
// from: a password set since is derived anew, right or wrong.
TEST(PayloadReaderSealed, KeysDerivedAheadServeOnlyTheirPassword) {
    struct Case {
        const char* what;
        std::string ahead, checked;
        PasswordCheck check;
    };
    const Case cases[] = {
        {"right ahead", kPassword, kPassword, PasswordCheck::kRight},
        {"wrong ahead", "sealed pX", "sealed pX", PasswordCheck::kWrong},
        {"wrong ahead, then the right one", "sealed pX", kPassword, PasswordCheck::kRight},
        {"right ahead, then a wrong one", kPassword, "sealed pX", PasswordCheck::kWrong},
        {"right ahead, then one a byte longer", kPassword, kPassword + "!", PasswordCheck::kWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(sealedPayload());
        ASSERT_TRUE(r.archive.deriveKeysAhead(StringBuffer(c.ahead.c_str())));
        StringBuffer reason;
        ASSERT_TRUE(r.archive.verifyPayload(reason)) << reason.getString();
        r.archive.setPassword(c.checked.c_str());
        ASSERT_EQ(r.archive.checkPassword(reason), c.check) << reason.getString();
        if (c.check != PasswordCheck::kRight) continue;
        EXPECT_TRUE(r.archive.authenticateAll(reason, 2)) << reason.getString();
        std::vector<std::string> names, contents;
        std::string failure;
        ASSERT_TRUE(r.readAll(names, contents, failure)) << failure;
        EXPECT_EQ(contents, (std::vector<std::string>{kAlpha, kBeta}));
    }
    // Started and never taken: the reader waits for the thread as it goes.
    Reader left(sealedPayload());
    EXPECT_TRUE(left.archive.deriveKeysAhead(StringBuffer(kPassword.c_str())));
    // No password: nothing to derive.
    Reader none(sealedPayload());
    EXPECT_FALSE(none.archive.deriveKeysAhead(StringBuffer()));
}

// Every altered piece, or a piece moved, is refused before it is decrypted
// or inflated: the content read so far stops at the piece before it. The
// check of all pieces before extraction finds each of them first.
TEST(PayloadReaderSealed, AlteredOrMovedPiecesAreRefused) {
    struct Case {
        const char* what;
        Variant variant;
        const char* failure;
        size_t names;       // entries read before the failure
        size_t alphaBytes;  // of alpha's content given out
    };
    auto variant = [](bool Variant::*field) {
        Variant v;
        v.*field = true;
        return v;
    };
    const char* chunkFailure = "a chunk of this file fails its authentication";
    const char* nameFailure = "an entry's name, time or attributes fail their authentication";
    const Case cases[] = {
        {"chunk ciphertext", variant(&Variant::flipChunk), chunkFailure, 2, 65536},
        {"chunk tag", variant(&Variant::flipChunkTag), chunkFailure, 2, 65536},
        {"stored flag", variant(&Variant::flipStored), chunkFailure, 2, 65536},
        {"chunks swapped", variant(&Variant::swapChunks), chunkFailure, 2, 0},
        {"name", variant(&Variant::flipName), nameFailure, 1, 0},
        {"time", variant(&Variant::otherTime), nameFailure, 1, 0},
        {"attributes", variant(&Variant::otherAttributes), nameFailure, 1, 0},
        {"checksums' tag", variant(&Variant::flipTable),
         "content checksums fail their authentication", 2, 0},
        {"no checksums", variant(&Variant::noTable), "content checksums are missing", 2, 0},
        {"last file left out", variant(&Variant::dropBeta),
         "do not match its content checksums in number", 2, kAlpha.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(sealedPayload(c.variant));
        r.archive.setPassword(kPassword.c_str());
        StringBuffer reason;
        ASSERT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight);
        const int64_t entriesStart = r.source.currentPosition();
        EXPECT_FALSE(r.archive.authenticateAll(reason));
        EXPECT_NE(std::string(reason.getString()).find("The package was altered or is damaged: "),
                  std::string::npos)
            << reason.getString();
        EXPECT_EQ(r.source.currentPosition(), entriesStart);
        // The chunks' tags checked on threads: the same failure.
        for (unsigned threads : {2u, 3u}) {
            StringBuffer pooled;
            EXPECT_FALSE(r.archive.authenticateAll(pooled, threads)) << threads;
            EXPECT_STREQ(pooled.getString(), reason.getString()) << threads;
            EXPECT_EQ(r.source.currentPosition(), entriesStart);
        }
        std::vector<std::string> names, contents;
        std::string failure;
        EXPECT_FALSE(r.readAll(names, contents, failure));
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(names.size(), c.names);
        EXPECT_EQ(contents.empty() ? 0 : contents[0].size(), c.alphaBytes);
    }
}

// The whole-payload check on threads against the check on one, over a
// file of many chunks: every outcome and text the same, the first failure
// in payload order told, whether a chunk's tag or the layout fails first,
// and the source left where it was.
TEST(PayloadReaderSealed, CheckOnThreadsTellsTheFirstFailure) {
    constexpr uint32_t kChunks = 40;
    struct Damage {
        const char* what;
        int flipChunk;        // -1: none
        int cutInChunk;       // the payload ends inside this chunk; -1: whole
        const char* failure;  // null: every piece matches
    };
    const char* chunkFailure = "a chunk of a file fails its authentication";
    const char* cutFailure = "a file's data is cut short";
    const Damage cases[] = {
        {"intact", -1, -1, nullptr},
        {"second chunk", 1, -1, chunkFailure},
        {"last chunk", kChunks - 1, -1, chunkFailure},
        {"a chunk, then a cut", 3, kChunks - 2, chunkFailure},
        {"a cut", -1, 20, cutFailure},
        {"a cut before a changed chunk", 30, 20, cutFailure},
    };
    SealedPieces keys(kPassword, kSalt, kIterations);
    std::vector<std::string> contents;
    for (uint32_t i = 0; i < kChunks; ++i)
        contents.push_back(std::string(3000 + 97 * i, static_cast<char>('A' + i % 26)));
    std::string whole;
    for (const std::string& c : contents) whole += c;
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        PayloadBuilder b;
        b.marker()
            .header(1, 2)
            .arg("xmlConfig", "<SfxConfig/>")
            .arg("authEncryption", keys.argument());
        b.arg("contentCrc32", keys.piece(SealedPieces::kContentChecksums, 0, 0, "",
                                         PayloadBuilder::checksums({whole})));
        b.argsEnd().u8(0);
        const std::string name = keys.piece(SealedPieces::kEntryName, 0, 0,
                                            SealedPieces::nameFields(2, kTime, 0x20), "f");
        b.u32(0x6D27E59B)
            .u8(2)
            .u16(static_cast<uint16_t>(name.size()))
            .raw(name)
            .u64(kTime)
            .u32(0x20);
        size_t cutAt = 0;
        for (uint32_t i = 0; i < kChunks; ++i) {
            std::string piece =
                keys.piece(SealedPieces::kChunk, 0, i, std::string(1, '\1'), contents[i]);
            if (static_cast<int>(i) == d.flipChunk) piece[piece.size() / 2] ^= 1;
            if (static_cast<int>(i) == d.cutInChunk)
                cutAt = b.bytes().size() + 4 + piece.size() / 2;
            b.chunk(0x80000000u | static_cast<uint32_t>(piece.size()), piece);
        }
        std::string payload = b.endOfFile().end().bytes();
        if (cutAt) payload.resize(cutAt);
        Reader r(payload);
        r.archive.setPassword(kPassword.c_str());
        StringBuffer reason;
        ASSERT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight);
        const int64_t entriesStart = r.source.currentPosition();
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            StringBuffer text;
            EXPECT_EQ(r.archive.authenticateAll(text, threads), d.failure == nullptr);
            EXPECT_EQ(r.source.currentPosition(), entriesStart);
            if (d.failure) {
                EXPECT_NE(std::string(text.getString()).find(d.failure), std::string::npos)
                    << text.getString();
            } else {
                EXPECT_STREQ(text.getString(), "");
            }
        }
    }
}

// Pieces made with another password's keys, the settings intact: the
// password check already refuses the password the pieces were made for;
// the pieces refuse the keys of the password in the settings.
TEST(PayloadReaderSealed, PiecesOfOtherKeysAreRefused) {
    Variant v;
    v.piecesPassword = "another";
    Reader r(sealedPayload(v));
    r.archive.setPassword("another");
    StringBuffer reason;
    EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kWrong);
    r.archive.setPassword(kPassword.c_str());
    ASSERT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight);
    std::vector<std::string> names, contents;
    std::string failure;
    EXPECT_FALSE(r.readAll(names, contents, failure));
    EXPECT_TRUE(names.empty());
}

// Entries read on after a password check that could not be made (damaged
// settings; the fuzz target goes on so): no keys, so every piece fails.
TEST(PayloadReaderSealed, WithoutKeysNoPieceOpens) {
    Variant v;
    v.argument = SealedPieces(kPassword, kSalt, kIterations).argument();
    v.argument[10] ^= 1;
    Reader r(sealedPayload(v));
    r.archive.setPassword(kPassword.c_str());
    StringBuffer check;
    ASSERT_EQ(r.archive.checkPassword(check), PasswordCheck::kFailed);
    std::vector<std::string> names, contents;
    std::string failure;
    EXPECT_FALSE(r.readAll(names, contents, failure));
    EXPECT_NE(failure.find("fail their authentication"), std::string::npos) << failure;
    EXPECT_TRUE(names.empty());
    StringBuffer reason;
    EXPECT_FALSE(r.archive.authenticateAll(reason));
}

// A reader that knows only the MD5 key and AES-CBC (here: ours, with the
// settings argument gone) meets a verifier of length 0, which no password
// decrypts to "pxqv".
TEST(PayloadReaderSealed, WithoutItsSettingsNoPasswordOpensIt) {
    std::string payload = sealedPayload();
    const std::string record = std::string("\x0e\x00", 2) + "authEncryption";
    const size_t at = payload.find(record);
    ASSERT_NE(at, std::string::npos);
    payload.erase(at, record.size() + 2 + 41);
    for (const char* password : {"sealed pw", "", "pxqv", "x"}) {
        Reader r(payload);
        ASSERT_FALSE(r.archive.isSealed());
        r.archive.setPassword(password);
        StringBuffer reason;
        EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kWrong) << password;
    }
}

}  // namespace
