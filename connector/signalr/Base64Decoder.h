#pragma once
// Base64 (RFC 4648 alphabet) decoding that skips every character outside the
// alphabet, padding and line breaks included.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace relaywire::signalr {

// Appends the bytes encoded by `text` to `out`. A trailing group of two or
// three characters gives one or two bytes; a single trailing character none.
void decodeBase64Skipping(const char* text, size_t length, std::vector<uint8_t>& out);

}  // namespace relaywire::signalr
