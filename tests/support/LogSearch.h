#pragma once
#include <string>
#include <vector>

class Logger;

// Looks through a log's record, depth first, for what a test expects.
namespace logsearch {

// Every error text, in the order written.
std::vector<std::string> errors(const Logger& log);
// The value of the first data item with key; empty when there is none.
std::string data(const Logger& log, const char* key);
bool hasData(const Logger& log, const char* key);
bool hasContext(const Logger& log, const char* name);

}  // namespace logsearch
