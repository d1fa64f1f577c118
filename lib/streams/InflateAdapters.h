#pragma once
#include <cstdint>

#include "compress/InflateSink.h"
#include "compress/InflateSource.h"
#include "streams/DataSink.h"
#include "streams/DataSource.h"

// The inflater's view of a data sink. Once the application has asked the
// sink's monitor to abort, the sink takes nothing more, which stops either
// decoding loop at its next window.
class InflateToDataSink : public InflateSink {
public:
    explicit InflateToDataSink(DataSink& sink) : m_sink(sink) {}
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override {
        return m_sink.writeChunk(data, length, log);
    }
    bool spaceAvailable(uint32_t& bytes) override {
        if (m_sink.isAborted()) {
            bytes = 0;
            return false;
        }
        return m_sink.spaceAvailable(bytes);
    }
    bool isAborted() const override { return m_sink.isAborted(); }
    unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) override {
        return m_sink.outputSpan(minBytes, wanted, granted);
    }
    bool commitSpan(uint32_t length, LogBase* log) override {
        return m_sink.commitSpan(length, log);
    }

private:
    DataSink& m_sink;
};

// The inflater's view of a data source.
class InflateFromDataSource : public InflateSource {
public:
    explicit InflateFromDataSource(DataSource& source) : m_source(source) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log) override {
        return m_source.getNextChunk(buffer, maxBytes, bytesRead, log);
    }

private:
    DataSource& m_source;
};
