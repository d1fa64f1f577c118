#pragma once

class DataBuffer;

// Raw deflate (RFC 1951) in memory.
class Gzip {
public:
    // Replaces out by the inflated content of compressed. False when the
    // data is damaged or the output could not grow; out then holds what
    // was decoded before the failure.
    static bool inflateBuffer(const DataBuffer& compressed, DataBuffer& out);
};
