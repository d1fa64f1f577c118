/*
 * Tests Logger, which records nested contexts, messages and key-value data and renders them as
 * text, XML or HTML under a QuiverLog root. It can also write each entry to a line file as the
 * entry is made. The render helpers start from a non-empty buffer, so each expected string also
 * shows that a rendering replaces what the buffer held. LogNull is checked to accept every call
 * and to render nothing.
 */
#include "log/Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Calls one rendering method through a member pointer, so the three forms share one helper.
std::string render(Logger& log, void (Logger::*form)(StringBuffer&)) {
    StringBuffer out("stale");
    (log.*form)(out);
    return out.getString();
}

std::string xml(Logger& log) { return render(log, &Logger::logAsXml); }
std::string html(Logger& log) { return render(log, &Logger::logAsHtml); }
std::string text(Logger& log) { return render(log, &Logger::logAsText); }

TEST(Logger, ThreeRenderingsOfOneRecord) {
    Logger log;
    log.enterContext("LoadXml", true);
    log.logError("Unclosed comment");
    log.logData("file size", "12");
    log.logInfo("a < b");
    log.logText("plain");
    log.leaveContext();

    // Text uses two spaces of indent per level, a "--Name" line closing each context and CRLF line
    // ends. Spaces in a data key become underscores.
    EXPECT_EQ(text(log),
              "QuiverLog:\r\n"
              "  LoadXml:\r\n"
              "    Unclosed comment\r\n"
              "    file_size: 12\r\n"
              "    a < b\r\n"
              "    plain\r\n"
              "  --LoadXml\r\n"
              "--QuiverLog\r\n");
    // In XML the info text holding '<' is wrapped in CDATA, and logText output appears bare.
    EXPECT_EQ(xml(log),
              "<QuiverLog>\r\n"
              "<LoadXml>\r\n"
              "<error>Unclosed comment</error>\r\n"
              "<file_size>12</file_size>\r\n"
              "<info><![CDATA[a < b]]></info>\r\n"
              "plain\r\n"
              "</LoadXml>\r\n"
              "</QuiverLog>\r\n");
    // In HTML each context opens a blockquote, lines end in <br> and '<' is escaped.
    EXPECT_EQ(html(log),
              "QuiverLog:<blockquote>\r\n"
              "LoadXml:<blockquote>\r\n"
              "Unclosed comment<br>\r\n"
              "file_size: 12<br>\r\n"
              "a &lt; b<br>\r\n"
              "plain<br>\r\n"
              "</blockquote>\r\n"
              "</blockquote>\r\n");
}

TEST(Logger, CdataOnlyWhenNeededAndNotTwice) {
    Logger log;
    log.logError("line1\nline2");
    log.logError("tab\there");
    log.logError("<![CDATA[x<y]]>");
    log.logError("plain & simple");
    // A newline, tab, '<' or '&' each bring CDATA, and text already in CDATA is kept as it is
    // rather than wrapped again.
    EXPECT_EQ(xml(log),
              "<QuiverLog>\r\n"
              "<error><![CDATA[line1\nline2]]></error>\r\n"
              "<error><![CDATA[tab\there]]></error>\r\n"
              "<error><![CDATA[x<y]]></error>\r\n"
              "<error><![CDATA[plain & simple]]></error>\r\n"
              "</QuiverLog>\r\n");
}

TEST(Logger, DataItems) {
    Logger log;
    // The key is trimmed and its inner space becomes an underscore; a null value shows as (NULL).
    EXPECT_TRUE(log.logData("  spaced key ", nullptr));
    // A blank or empty key is refused, and nothing is logged.
    EXPECT_FALSE(log.logData("   ", "x"));
    EXPECT_FALSE(log.logData("", "x"));
    log.logDataInt("n", -5);
    log.logDataInt64("big", 1LL << 40);
    log.logDataHex("code", 0x2a);
    log.logDataBytes("bytes", "\x01\xAB", 2);
    log.logDataBytes("none", "", 0);
    // An allocation failure logs a fixed message followed by two data items.
    log.logAllocationFailure(7, 4096);
    EXPECT_EQ(text(log),
              "QuiverLog:\r\n"
              "  spaced_key: (NULL)\r\n"
              "  n: -5\r\n"
              "  big: 1099511627776\r\n"
              "  code: 0x2a\r\n"
              "  bytes: 01AB\r\n"
              "  none: (empty)\r\n"
              "  Memory allocation failed.\r\n"
              "  failurePoint: 7\r\n"
              "  numBytes: 4096\r\n"
              "--QuiverLog\r\n");
}

TEST(Logger, EmptyContextsDisappearExceptUnderTheRoot) {
    Logger log;
    log.enterContext("Outer", true);
    log.enterContext("Inner", true);
    log.leaveContext();
    log.leaveContext();
    log.enterContext("Kept", true);
    log.enterContext("Used", true);
    log.logInfo("x");
    log.leaveContext();
    log.leaveContext();
    log.leaveContext();  // more leaves than enters are harmless
    // Inner is empty and dropped, which leaves Outer empty too, yet Outer stays because it sits
    // right under the root.
    EXPECT_EQ(text(log),
              "QuiverLog:\r\n"
              "  Outer:\r\n"
              "  --Outer\r\n"
              "  Kept:\r\n"
              "    Used:\r\n"
              "      x\r\n"
              "    --Used\r\n"
              "  --Kept\r\n"
              "--QuiverLog\r\n");
    // A null message is accepted, and clearLog then leaves just the empty root in all three forms.
    log.logError(nullptr);
    log.clearLog();
    EXPECT_EQ(text(log), "QuiverLog:\r\n--QuiverLog\r\n");
    EXPECT_EQ(xml(log), "<QuiverLog>\r\n</QuiverLog>\r\n");
    EXPECT_EQ(html(log), "QuiverLog:<blockquote>\r\n</blockquote>\r\n");
}

TEST(Logger, LineFileFollowsEveryEntry) {
    std::string path = ::testing::TempDir() + "qv_logger_lines.txt";
    std::remove(path.c_str());
    Logger log;
    // Entries are written as they are made, with four spaces per level and no root line. logText
    // is left out, and each leave is written as (leaveContext).
    log.setLineFile(path.c_str());
    log.enterContext("Outer", true);
    log.logError("failed");
    log.logData("key", "value");
    log.logText("never in the line file");
    log.enterContext("Inner", true);
    log.logInfo("deep");
    log.leaveContext();
    log.leaveContext();
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string lines = content.str();
#ifdef _WIN32
    // Text mode on Windows writes CR LF.
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
#endif
    EXPECT_EQ(lines,
              "Outer:\n"
              "    failed\n"
              "    key: value\n"
              "    Inner:\n"
              "        deep\n"
              "        (leaveContext)\n"
              "    (leaveContext)\n");
    std::remove(path.c_str());
}

TEST(LogBase, NullLogAcceptsEverything) {
    LogNull null;
    LogBase& log = null;
    // Every call returns true, even logData with an empty key, which Logger refuses.
    EXPECT_TRUE(log.logError("x"));
    EXPECT_TRUE(log.enterContext("c", true));
    EXPECT_TRUE(log.logData("", "v"));
    StringBuffer out("kept");
    // Rendering leaves the buffer as it was.
    log.logAsText(out);
    EXPECT_STREQ(out.getString(), "kept");
}

}  // namespace
