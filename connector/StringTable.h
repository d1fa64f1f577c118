#pragma once
// The library's message strings, loaded by id like string resources.

namespace relaywire {

enum MessageId {
    msgMalformedLink = 101,
    msgNoSession = 102,
    msgSessionInUse = 103,
};

// Size of the buffer the messages are loaded into.
constexpr int messageBufferSize = 4096;

// Copies message `id` into `buffer` (narrow, zero-terminated, truncated to
// fit); returns its length, or 0 (and an empty buffer) for an unknown id.
int loadMessageString(int id, char* buffer, int bufferSize);

}  // namespace relaywire
