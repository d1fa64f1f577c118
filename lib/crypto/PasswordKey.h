#pragma once

class DataBuffer;
class StringBuffer;

// The 32-byte key the ciphers derive from a password: MD5 of the password's
// bytes followed by MD5 of their Base64 text (standard alphabet, "="
// padding). Replaces key; false when memory runs out.
bool passwordKey32(const StringBuffer& password, DataBuffer& key);
