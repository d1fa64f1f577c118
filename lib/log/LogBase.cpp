/*
 * Formats numbers and bytes as text and hands them to the virtual logData, so each subclass
 * receives them as plain key and value strings.
 */
#include "log/LogBase.h"

#include <cstdio>

#include "text/StringBuffer.h"

bool LogBase::logDataInt(const char* key, int32_t n) {
    // Twelve characters hold -2147483648 and its NUL.
    char digits[12];
    formatInt32(n, digits);
    return logData(key, digits);
}

bool LogBase::logDataInt64(const char* key, int64_t n) {
    // Twenty-one characters hold -9223372036854775808 and its NUL.
    char digits[21];
    formatInt64(n, digits);
    return logData(key, digits);
}

bool LogBase::logDataHex(const char* key, uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", n);
    return logData(key, text);
}

bool LogBase::logDataBytes(const char* key, const void* bytes, int n) {
    if (n <= 0) return logData(key, "(empty)");
    StringBuffer dump;
    dump.appendHexDump(bytes, n);
    dump.trim();
    return logData(key, dump.getString());
}

bool LogBase::logAllocationFailure(int point, uint32_t bytes) {
    logError("Memory allocation failed.");
    logDataInt("failurePoint", point);
    // bytes widens to 64 bits so large values never print negative; only this last call's result
    // is returned.
    return logDataInt64("numBytes", bytes);
}
