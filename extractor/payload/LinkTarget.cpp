/*
 * Checks a link target in one pass over its '/'-separated components, counting the leading ".."
 * ones against depth.
 */
#include "payload/LinkTarget.h"

#include <cstring>

bool linkTargetStaysInside(const char* target, int depth) {
    if (target == nullptr || *target == '\0' || *target == '/') return false;
    bool climbing = true;
    for (const char* at = target; *at;) {
        const char* end = std::strchr(at, '/');
        const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
        const bool dotDot = length == 2 && at[0] == '.' && at[1] == '.';
        const bool dot = length == 1 && at[0] == '.';
        if (dotDot) {
            // With depth 1, "../a" passes and leaves depth 0, while "../../a" fails at its second
            // "..". A ".." after a name fails because climbing is off by then.
            if (!climbing || depth == 0) return false;
            --depth;
        } else if (length > 0 && !dot) {
            climbing = false;
        }
        at += length;
        if (*at == '/') ++at;
    }
    return true;
}
