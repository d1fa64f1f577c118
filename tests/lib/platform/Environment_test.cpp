/*
 * Tests the qv environment wrappers. Set and get must round-trip UTF-8 values, including ones
 * outside the ANSI code page and one longer than 5000 bytes. Unsetting must leave get returning
 * false with an emptied buffer. Names match regardless of case, and for ASCII values the results
 * agree with getenv. expandEnvironmentVariables replaces %NAME% pairs in place. Outside Windows,
 * TEMP and TMP fall back to TMPDIR or /tmp in backslash form while unset, and SavedVariable puts
 * back each variable a test touched.
 */
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "text/StringBuffer.h"

// The values are UTF-8; under Wine the ANSI code page is 1252, which has
// none of these letters, so they survive only through the wide calls.
namespace {

const char kCyrillic[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
const char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";              // 日本語

// Fails the current test, naming the variable, if the lookup misses, and returns the buffer's text
// either way.
std::string valueOf(const char* name) {
    StringBuffer value;
    EXPECT_TRUE(qv::getEnvironmentVariable(name, value)) << name;
    return value.getString();
}

TEST(Environment, NonAsciiValuesRoundTrip) {
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"QV_ENV_CYRILLIC", kCyrillic},
        {"QV_ENV_JAPANESE", std::string(kJapanese) + " " + kCyrillic + " \xF0\x9F\x98\x80"},
        {"QV_ENV_EMPTY", ""},
        // Longer than the first buffer the wide call is given.
        {"QV_ENV_LONG", std::string(5000, 'x') + kJapanese},
    };
    // Each case sets the value, reads it back, unsets it and checks the miss. For the empty value,
    // only get returning true separates it from the unset case.
    for (const Case& c : cases) {
        ASSERT_TRUE(qv::setEnvironmentVariable(c.name, c.value.c_str())) << c.name;
        EXPECT_EQ(valueOf(c.name), c.value);
        // Passing nullptr unsets the variable rather than setting it empty.
        ASSERT_TRUE(qv::setEnvironmentVariable(c.name, nullptr));
        // Seeded with text so the test sees that a failed lookup clears the buffer instead of
        // leaving it as it was.
        StringBuffer gone("stale");
        EXPECT_FALSE(qv::getEnvironmentVariable(c.name, gone)) << c.name;
        EXPECT_STREQ(gone.getString(), "");
    }
}

TEST(Environment, NamesMatchIgnoringCase) {
    // Set under a mixed-case name, then read under both an all-lowercase and an all-uppercase
    // spelling.
    ASSERT_TRUE(qv::setEnvironmentVariable("QV_Env_Mixed", kCyrillic));
    EXPECT_EQ(valueOf("qv_env_mixed"), kCyrillic);
    EXPECT_EQ(valueOf("QV_ENV_MIXED"), kCyrillic);
    qv::setEnvironmentVariable("QV_Env_Mixed", nullptr);
}

TEST(Environment, AgreesWithTheCLibraryOnAsciiValues) {
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    // Compares the wrapper with getenv for PATH, which must be set for the test to run.
    EXPECT_EQ(valueOf("PATH"), path);
    StringBuffer value;
    EXPECT_FALSE(qv::getEnvironmentVariable("QV_ENV_NEVER_SET", value));
    // An empty name is a miss, the same as a name that was never set.
    EXPECT_FALSE(qv::getEnvironmentVariable("", value));
}

TEST(Environment, ExpandEnvVars) {
#ifdef _WIN32
    // _putenv_s with an empty value removes the variable, so both branches leave QV_TEST_UNDEFINED
    // unset.
    _putenv_s("QV_TEST_HOME", "/home/q");
    _putenv_s("QV_TEST_UNDEFINED", "");
#else
    setenv("QV_TEST_HOME", "/home/q", 1);
    unsetenv("QV_TEST_UNDEFINED");
#endif
    // The cases cover these rules: a defined name expands, and an unset name expands to nothing. A
    // lone percent with no partner is kept, and an empty pair %% drops both signs. A trailing
    // percent after two complete pairs stays as it is.
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"%QV_TEST_HOME%/bin", "/home/q/bin"},
        {"a%QV_TEST_UNDEFINED%b", "ab"},
        {"100%", "100%"},
        {"%%x", "x"},
        {"[%QV_TEST_HOME%][%QV_TEST_HOME%]%", "[/home/q][/home/q]%"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.input);
        ASSERT_TRUE(qv::expandEnvironmentVariables(sb));
        EXPECT_STREQ(sb.getString(), c.expected) << c.input;
    }
}

TEST(Environment, ExpandEnvVarsTakesNonAsciiValues) {
    ASSERT_TRUE(qv::setEnvironmentVariable("QV_ENV_DIR", kJapanese));
    // Two references sit around a literal Cyrillic run, so expansion must copy the non-ASCII bytes
    // between them unchanged.
    StringBuffer text((std::string("C:\\%QV_ENV_DIR%\\") + kCyrillic + "%QV_ENV_DIR%").c_str());
    ASSERT_TRUE(qv::expandEnvironmentVariables(text));
    EXPECT_EQ(std::string(text.getString()),
              std::string("C:\\") + kJapanese + "\\" + kCyrillic + kJapanese);
    qv::setEnvironmentVariable("QV_ENV_DIR", nullptr);
}

#ifndef _WIN32
// Windows always defines TEMP and TMP; natively, unset, they name the
// temporary directory (TMPDIR, else /tmp), shown the Windows way.
class SavedVariable {
public:
    // Records the current value, or that there was none, so the destructor can restore it.
    explicit SavedVariable(const char* name) : m_name(name) {
        const char* value = std::getenv(name);
        m_wasSet = value != nullptr;
        if (value) m_value = value;
    }
    // The three objects in the test are destroyed in reverse order, after every case has run.
    ~SavedVariable() {
        if (m_wasSet)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }
    // Null unsets it.
    void set(const char* value) {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the test passes string
    // literals.
    const char* m_name;
    std::string m_value;
    bool m_wasSet = false;
};

TEST(Environment, UnsetTempNamesTheTemporaryDirectory) {
    SavedVariable temp("TEMP"), tmp("TMP"), tmpDir("TMPDIR");
    struct Case {
        const char* temp;
        const char* tmpDir;
        const char* expected;  // the value of TEMP, and of TMP when unset
    } cases[] = {
        {nullptr, "/var/qv-temp", "\\var\\qv-temp"},
        {nullptr, "/var/qv-temp//", "\\var\\qv-temp"},
        {nullptr, "/", "\\"},
        {nullptr, nullptr, "\\tmp"},
        {nullptr, "", "\\tmp"},
        // A value of its own wins, also an empty one.
        {"/home/q/t", "/var/qv-temp", "/home/q/t"},
        {"", "/var/qv-temp", ""},
    };
    for (const Case& c : cases) {
        temp.set(c.temp);
        // TMP is unset every time, so its fallback is checked against the same expected value as
        // TEMP.
        tmp.set(nullptr);
        tmpDir.set(c.tmpDir);
        std::string label =
            std::string(c.temp ? c.temp : "(unset)") + " " + (c.tmpDir ? c.tmpDir : "(unset)");
        EXPECT_EQ(valueOf("TEMP"), c.expected) << label;
        EXPECT_EQ(valueOf("temp"), c.expected) << label;
        StringBuffer unzipDir("%TEMP%\\myapp");
        ASSERT_TRUE(qv::expandEnvironmentVariables(unzipDir));
        EXPECT_EQ(std::string(unzipDir.getString()), std::string(c.expected) + "\\myapp") << label;
        if (!c.temp) {
            EXPECT_EQ(valueOf("Tmp"), c.expected) << label;
        }
    }
    // With TEMP unset and TMPDIR set, names that merely resemble TEMP, TMP or TMPDIR must still
    // miss. The fallback applies to the exact names alone.
    temp.set(nullptr);
    tmpDir.set("/var/qv-temp");
    StringBuffer other;
    for (const char* name : {"TEMPX", "TM", "QV_TEMP", "TMPDIR_"})
        EXPECT_FALSE(qv::getEnvironmentVariable(name, other)) << name;
}
#endif

}  // namespace
