#pragma once
#include <atomic>

#include "base/ExtPtrArray.h"
#include "text/StringBuffer.h"

class DataProcessor;
class LogBase;
class ProgressMonitor;

// Runs its processors in passes until the first one's source has ended
// and no processor holds data any more.
class DataPipeline {
public:
    DataPipeline();
    DataPipeline(const DataPipeline&) = delete;
    DataPipeline& operator=(const DataPipeline&) = delete;

    // The processor stays the caller's.
    bool addProcessor(DataProcessor* processor);
    bool runPipeline(ProgressMonitor* monitor, LogBase* log);
    const char* name() const { return m_name.getString(); }

private:
    StringBuffer m_name;
    ExtPtrArray m_processors;
    static std::atomic<int> s_counter;  // names stay distinct across threads
};
