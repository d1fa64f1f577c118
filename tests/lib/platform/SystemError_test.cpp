// The system's message texts as the byte string and the log take them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogSearch.h"
#include "log/Logger.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "text/StringBuffer.h"

namespace {

constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kInvalidHandle = 6;

bool trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    return !s.empty() && !std::strchr(blanks, s.front()) && !std::strchr(blanks, s.back());
}

TEST(SystemMessage, AppendedTrimmedAndTheWholeStringTrimmed) {
    StringBuffer sb("  error: ");
    EXPECT_TRUE(qv::appendSystemMessage(sb, kFileNotFound));
    std::string text = sb.getString();
    EXPECT_EQ(text.rfind("error: ", 0), 0u);
    EXPECT_GT(text.size(), std::string("error: ").size());
    EXPECT_TRUE(trimmed(text)) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SystemMessage, UnknownCodeAppendsNothing) {
    StringBuffer sb("x ");
    EXPECT_FALSE(qv::appendSystemMessage(sb, 0x2BADF00Du));
    EXPECT_STREQ(sb.getString(), "x");
}

TEST(SystemMessage, LastErrorComesFromTheFailedCall) {
    QuiverHandle none;
    Logger log;
    EXPECT_FALSE(none.seekToEnd(&log));  // no handle: the system refuses it
    StringBuffer viaString;
    EXPECT_TRUE(qv::appendSystemMessage(viaString, qv::lastSystemError()));
    StringBuffer direct;
    qv::appendSystemMessage(direct, kInvalidHandle);
    EXPECT_STREQ(viaString.getString(), direct.getString());

    EXPECT_TRUE(qv::logLastSystemError(log));
    EXPECT_EQ(logsearch::data(log, "WindowsErrorCode"), "0x6");
    EXPECT_EQ(logsearch::data(log, "WindowsError"), direct.getString());
    ASSERT_EQ(logsearch::errors(log).size(), 1u);
    EXPECT_EQ(logsearch::errors(log)[0], "Failed to SetFilePointer to end of file.");
}

TEST(SystemMessage, WindowsErrorOnlyForNonZeroCodes) {
    Logger log;
    qv::logSystemError(log, 0);
    EXPECT_FALSE(logsearch::hasData(log, "WindowsError"));
    qv::logSystemError(log, kFileNotFound);
    std::string text = logsearch::data(log, "WindowsError");
    EXPECT_TRUE(trimmed(text)) << text;
}

}  // namespace
