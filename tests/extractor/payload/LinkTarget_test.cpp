#include "payload/LinkTarget.h"

#include <gtest/gtest.h>

namespace {

// Which targets a link at a given depth below the extraction directory may
// hold: climbing only at the start and no higher than the directory itself.
TEST(LinkTarget, StaysInsideOnlyWhenItCannotClimbOut) {
    const struct Case {
        const char* target;
        int depth;
        bool inside;
    } cases[] = {
        {"libfoo.so.1", 0, true},
        {"sub/dir/file", 0, true},
        {".", 0, true},
        {"./a/./b", 0, true},
        {"a//b/", 0, true},
        {"../lib/libfoo.so", 1, true},
        {"../../share/x", 2, true},
        {"./../x", 1, true},
        {"..", 1, true},
        {"", 0, false},
        {"/etc/passwd", 3, false},
        {"..", 0, false},
        {"../x", 0, false},
        {"../../x", 1, false},
        {"a/../b", 3, false},
        {"a/../..", 0, false},
        {"../a/..", 2, false},
        {"a/..", 1, false},
        {"//server/x", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkTargetStaysInside(c.target, c.depth), c.inside)
            << c.target << " at depth " << c.depth;
    EXPECT_FALSE(linkTargetStaysInside(nullptr, 0));
}

}  // namespace
