/*
 * Compresses a whole buffer at one level with the library's Deflater in one finishing call,
 * failing the test unless it finishes, and returns the output cut to its size.
 */
#pragma once
// The library's own deflater in one call, for the inflater tests.
#include <gtest/gtest.h>

#include "CompressCorpus.h"
#include "compress/Deflater.h"

inline compress_corpus::Bytes deflateOurs(const compress_corpus::Bytes& in, int level) {
    Deflater zs(level, false);
    zs.setLevel(level);
    // Room for an eighth more than the input plus 1024 bytes.
    compress_corpus::Bytes out(in.size() + in.size() / 8 + 1024);
    zs.nextIn = in.data();
    zs.availIn = static_cast<uint32_t>(in.size());
    zs.nextOut = out.data();
    zs.availOut = static_cast<uint32_t>(out.size());
    bool finished = false;
    EXPECT_TRUE(zs.deflate(true, finished));
    EXPECT_TRUE(finished);
    out.resize(zs.totalOut);
    return out;
}
