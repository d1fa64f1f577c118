#pragma once

class RunLog;
class SfxConfig;
class StringBuffer;

// Applies the options of the program's 8-bit command line (the arguments
// after the program name): -unzipDir DIR, -pwd PASSWORD, -ap ARGS,
// -cleanup, -verbose, -debug, -log PATH. Options override the payload's
// settings; -pwd sets password; -log opens runLog. The trace of the
// options goes to the run log once all are parsed. The password never
// reaches the run log: wherever the command line or the trace would show
// it, the value is masked.
void parseCommandLine(const char* commandLine, SfxConfig& settings, StringBuffer& password,
                      RunLog& runLog);
