#include "streams/DataPipeline.h"

#include "log/LogBase.h"
#include "streams/DataProcessor.h"
#include "streams/DataSource.h"
#include "streams/ProgressMonitor.h"

std::atomic<int> DataPipeline::s_counter{0};

DataPipeline::DataPipeline() {
    m_name.append("DataPipeline_");
    m_name.appendInt(s_counter.fetch_add(1, std::memory_order_relaxed));
}

bool DataPipeline::addProcessor(DataProcessor* processor) { return m_processors.append(processor); }

bool DataPipeline::runPipeline(ProgressMonitor* monitor, LogBase* log) {
    int n = m_processors.count();
    auto at = [this](int i) { return static_cast<DataProcessor*>(m_processors.itemAt(i)); };
    for (int i = 0; i < n; ++i) at(i)->beginProcessing();

    for (;;) {
        bool firstSourceEnded = true;
        uint64_t pending = 0;
        for (int i = 0; i < n; ++i) {
            DataProcessor* processor = at(i);
            if (processor->pump(log) == -1) {
                if (log) log->logError("Data pipeline failure (1)");
                return false;
            }
            if (processor->hasFailed()) {
                if (log) log->logError("Data pipeline failure (2)");
                return false;
            }
            if (monitor != nullptr && monitor->isAborted()) {
                if (log) log->logError("Application aborted data pipeline.");
                return false;
            }
            if (i == 0 && processor->source() != nullptr)
                firstSourceEnded = processor->source()->endOfStream();
            pending += processor->pendingBytes();
        }
        if (pending == 0 && firstSourceEnded) break;
    }

    for (int i = 0; i < n; ++i) at(i)->endProcessing();
    return true;
}
