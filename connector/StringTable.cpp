#include "StringTable.h"

#include <cstring>

namespace relaywire {
namespace {

struct Entry {
    int id;
    const char* text;
};

const Entry stringTable[] = {
    {msgMalformedLink, "The session link is not formatted correctly"},
    {msgNoSession, "The requested session does not exist or has expired."},
    {msgSessionInUse, "Another VSL agent is already connected to this session."},
};

}  // namespace

int loadMessageString(int id, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    for (const Entry& e : stringTable) {
        if (e.id != id) continue;
        size_t n = std::strlen(e.text);
        if (n >= static_cast<size_t>(bufferSize)) n = static_cast<size_t>(bufferSize) - 1;
        std::memcpy(buffer, e.text, n);
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    return 0;
}

}  // namespace relaywire
