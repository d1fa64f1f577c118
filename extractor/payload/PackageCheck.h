#pragma once
#include <cstdio>
#include <string>

// Reading back a program's payload through the extractor's own reader, so
// that what it shows is what the extractor will see: autopack's -l and -t,
// and the console program's --list and --check on its own file. Payloads
// from any writer of the format are read; nothing is written. The password
// is given as its bytes as the extractor gets them; it is needed only for
// an encrypted payload.

// One line per entry: type (d, f, l for a link, or ? for a type the writer
// does not use), content size, modification time as stored (local),
// attributes, POSIX mode in octal ("-" when the payload records none),
// name (for a link followed by " -> " and its target).
bool listPackage(const std::string& path, const std::string& password, FILE* out,
                 std::string& error);

// Decodes every chunk of every file; the reader checks the content
// checksums when the payload carries them. A link the extractor would
// refuse fails too.
bool testPackage(const std::string& path, const std::string& password, std::string& error);
