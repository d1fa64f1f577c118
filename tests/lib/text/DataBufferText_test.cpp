/*
 * Tests DataBuffer's text helpers: toLowerWide lowers UTF-16 units in place, and encodeTo applies
 * a coding by name with the same results as encodeByName. lowered copies two bytes per unit into a
 * buffer and reads the units back.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

std::u16string lowered(const std::u16string& in) {
    DataBuffer db;
    db.append(in.data(), static_cast<uint32_t>(in.size() * 2));
    db.toLowerWide();
    return std::u16string(reinterpret_cast<const char16_t*>(db.getData()), db.getSize() / 2);
}

TEST(DataBufferText, ToLowerWide) {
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

TEST(DataBufferText, EncodeToByCodingName) {
    DataBuffer db;
    db.append("\xE9x", 2);
    const struct {
        const char* name;
        bool known;
        const char* out;
    } cases[] = {
        {" \tBaSe64\r\n", true, "pre:6Xg="}, {"base-64", true, "pre:6Xg="}, {"QP", true, "pre:=E9x"},
        {"quoted-printable", true, "pre:=E9x"}, {"hex", true, "pre:E978"}, {"Hexidecimal", true, "pre:E978"},
        {"asc", true, "pre:\xE9x"},          {"ANSI", true, "pre:\xE9x"},    {"uu", false, ""},
        {nullptr, false, ""},
    };
    for (const auto& c : cases) {
        StringBuffer out("pre:");
        EXPECT_EQ(db.encodeTo(c.name, out), c.known) << (c.name ? c.name : "null");
        EXPECT_STREQ(out.getString(), c.out) << (c.name ? c.name : "null");
    }
}

}  // namespace
