// The processors that encrypt and decrypt traditional zip encryption on the
// way through a pipeline.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ZlibPeer.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "crypto/ZipCrypto.h"
#include "streams/DataPipeline.h"
#include "streams/DataSinks.h"
#include "streams/DeflateProcessor.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "streams/ZipCrcProcessor.h"
#include "streams/ZipDecodeProcessor.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed and only the letters a to e make the input repeatable and highly compressible.
Bytes randomText(size_t n) {
    std::mt19937 rng(9);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>('a' + rng() % 5);
    return v;
}

// Runs source -> processor -> buffer.
Bytes run(DataProcessor& processor, const Bytes& input) {
    DataBuffer target;
    OutputDataBuffer output(&target);
    OutputSink sink(&output);
    MemoryDataSource source(input.data(), uint32_t(input.size()));
    EXPECT_TRUE(processor.allocateInput(1000));  // small chunks: many passes
    // The processor reads from the memory source and writes through an OutputSink into target. The
    // pipeline holds only this processor.
    processor.setSource(&source);
    processor.setSink(&sink);
    DataPipeline pipeline;
    EXPECT_TRUE(pipeline.addProcessor(&processor));
    EXPECT_TRUE(pipeline.runPipeline(nullptr, nullptr));
    return Bytes(target.getData(), target.getData() + target.getSize());
}

// Decrypts what an encrypting processor wrote: header check, then the rest.
Bytes decryptAll(const Bytes& sealed, uint32_t crc, const char* password) {
    ZipCrypto keys;
    keys.setPassword(password);
    keys.initKeys();
    // The first 12 bytes are the encryption header. They are checked against the expected CRC, and
    // then the rest is decoded with the same keys.
    EXPECT_GE(sealed.size(), 12u);
    EXPECT_TRUE(keys.checkHeader(sealed.data(), 0, crc, false, nullptr));
    ZipDecodeProcessor decode;
    decode.attachDecryptor(&keys);
    return run(decode, Bytes(sealed.begin() + 12, sealed.end()));
}

TEST(ZipCrcProcessor, HeaderFirstThenEveryByteEncrypted) {
    // Even empty input gets the 12-byte header, so the sealed size is n + 12 in each case.
    for (size_t n : {0u, 1u, 2500u}) {
        Bytes plain = randomText(n);
        ZipCrcProcessor p;
        p.setTraditionalEncryption(true);
        p.setPassword("secret");
        p.setHeaderCrc(0xC0FFEE11u);
        Bytes sealed = run(p, plain);
        EXPECT_EQ(sealed.size(), n + 12);
        EXPECT_EQ(p.outputCount(), n + 12);  // the header counts as output
        EXPECT_EQ(p.inputCount(), n);
        // When a header CRC is set, finalCrc reports that value, and decryptAll checks the header
        // against it.
        EXPECT_EQ(p.finalCrc(), 0xC0FFEE11u);
        EXPECT_EQ(decryptAll(sealed, 0xC0FFEE11u, "secret"), plain);
    }
    // Without encryption it is a CRC pass-through.
    Bytes plain = randomText(3000);
    ZipCrcProcessor p;
    EXPECT_EQ(run(p, plain), plain);
    // Without encryption, the processor computes the CRC over the data passing through.
    EXPECT_EQ(p.finalCrc(), crc32Buffer(plain.data(), uint32_t(plain.size())));
}

TEST(ZipDecodeProcessor, CopiesWithoutKeys) {
    Bytes plain = randomText(2000);
    ZipDecodeProcessor p;
    // With no decryptor attached, the processor names itself PassThruProcessor and copies its
    // input unchanged.
    EXPECT_STREQ(p.processorName(), "PassThruProcessor");
    EXPECT_EQ(run(p, plain), plain);
}

#ifndef _WIN32
TEST(DeflateProcessor, TraditionalEncryptionOfTheCompressedBytes) {
    Bytes plain = randomText(100000);
    DeflateProcessor p(6, true, false);
    // Encryption applies to the compressed output. outputCount covers the header and the encrypted
    // deflate data together.
    p.setTraditionalEncryption(true);
    p.setPassword("pw");
    p.setHeaderCrc(0x12345678u);
    Bytes sealed = run(p, plain);
    EXPECT_EQ(p.outputCount(), sealed.size());
    EXPECT_EQ(p.finalCrc(), 0x12345678u);
    Bytes compressed = decryptAll(sealed, 0x12345678u, "pw");
    // Decrypting and then inflating with zlib must restore all 100000 bytes.
    EXPECT_EQ(zlibRawInflate(compressed, plain.size()), plain);
}
#endif

}  // namespace
