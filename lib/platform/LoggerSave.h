#pragma once

class Logger;

// Writes the log's record in its XML form to the file at the UTF-8 path,
// created or truncated.
bool saveLogAsXml(Logger& log, const char* path);
