#pragma once
#include <cstdint>

class DataSource;
class LogBase;
class ProgressMonitor;
class QuiverHandle;

// CRC-32 scans: the input read to its end through a CrcProcessor into a
// null sink, reporting to the monitor (which may be null). On failure the
// CRC-32 is 0.
bool crcOfMemory(const void* data, uint32_t length, uint32_t& crcOut, ProgressMonitor* monitor,
                 LogBase* log);
// Reads the source to its end; rewinding it is the caller's affair.
bool crcOfSource(DataSource* source, uint32_t& crcOut, ProgressMonitor* monitor, LogBase* log);
// Reads the open file from its current position to its end.
bool crcOfFileHandle(QuiverHandle* handle, uint32_t& crcOut, ProgressMonitor* monitor,
                     LogBase* log);
