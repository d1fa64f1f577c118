#include "streams/Gzip.h"

#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "streams/OutputDataBuffer.h"
#include "streams/ZipPipeline.h"

bool Gzip::inflateBuffer(const DataBuffer& compressed, DataBuffer& out) {
    out.clear();
    if (compressed.getSize() == 0) return true;
    OutputDataBuffer output(&out);
    ZipPipeline pipeline;
    pipeline.setCompressionLevel(6);
    pipeline.setOutput(&output);
    if (!pipeline.setSourceBytes(compressed.getData(), compressed.getSize())) return false;
    pipeline.setSourceCompressed(true);
    pipeline.setDestCompressed(false);
    LogNull discard;
    uint32_t crc = 0;
    return pipeline.zipStreamingPipeline(crc, &discard, ZipPipeline::kCallerGzipInflate, false);
}
