#pragma once
#include <cstdint>

class DataSource;
class InflateSink;
class Inflater;
class LogBase;
class Output;
class ProgressMonitor;

// Inflating raw deflate data into an output, with the CRC-32 of what was
// written (0 on failure). Memory (and small files) decode whole in memory,
// a data source (and large files) through the streaming loop. The output
// and the inflater report to the monitor (which may be null); damaged data
// fails with a text naming the damage.

bool inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output, uint32_t& crcOut,
                           ProgressMonitor* monitor, LogBase* log);
// overrunOut: bytes read from the source past the end of the stream.
bool inflateSourceToOutput(DataSource* source, Output* output, ProgressMonitor* monitor,
                           LogBase* log, uint32_t& overrunOut, uint32_t& crcOut, bool verbose);
// Files above 4,000,000 bytes are streamed, smaller ones loaded.
bool inflateFileToOutput(const char* utf8Path, Output* output, uint32_t& crcOut,
                         ProgressMonitor* monitor, LogBase* log, bool verbose);

// The same from memory into a sink of the caller's, with an inflater the
// caller keeps from one stream to the next (restarted here): nothing is
// allocated. The sink takes all it is given.
bool inflateMemoryToSink(Inflater& inflater, const uint8_t* data, uint32_t length,
                         InflateSink& sink, LogBase* log);
