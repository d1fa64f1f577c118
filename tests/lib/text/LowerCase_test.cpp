/*
 * Checks that lowerCaseUnits lowers the UTF-16 units in a DataBuffer in place, mapping letters of
 * several scripts while leaving ×, no-break space, ß and embedded zero units untouched.
 */
#include "text/LowerCase.h"

#include <gtest/gtest.h>

#include <string>

#include "base/DataBuffer.h"

namespace {

std::u16string lowered(const std::u16string& in) {
    DataBuffer db;
    db.append(in.data(), static_cast<uint32_t>(in.size() * 2));
    lowerCaseUnits(db);
    // Two bytes per unit each way, so a 6-byte buffer reads back as 3 units.
    return std::u16string(reinterpret_cast<const char16_t*>(db.getData()), db.getSize() / 2);
}

TEST(LowerCase, UnitsOfABuffer) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"ABC xyz 09", u"abc xyz 09"},
        {u"\u00C9\u00D7\u00A0\u00DE\u00DF", u"\u00E9\u00D7\u00A0\u00FE\u00DF"},
        {u"\u0130\u0178\u0410\u03A3\uFF21", u"i\u00FF\u0430\u03C3\uFF41"},
        {std::u16string(u"A\0B", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(lowered(c.in), c.out);
}

}  // namespace
