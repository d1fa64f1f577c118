#include "streams/ProcessorRun.h"

#include "streams/DataPipeline.h"
#include "streams/DataProcessor.h"
#include "streams/DataSinks.h"

bool runProcessor(DataSource* source, DataProcessor& processor, DataSink& sink,
                  ProgressMonitor* monitor, LogBase* log) {
    sink.setProgressMonitor(monitor);
    processor.setSource(source);
    processor.setSink(&sink);
    DataPipeline pipeline;
    return pipeline.addProcessor(&processor) && pipeline.runPipeline(monitor, log);
}

bool runProcessorToOutput(DataSource* source, DataProcessor& processor, Output* output,
                          ProgressMonitor* monitor, LogBase* log) {
    OutputSink sink(output);
    return runProcessor(source, processor, sink, monitor, log);
}
