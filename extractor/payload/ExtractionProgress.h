#pragma once
#include <cstdint>

// Receives the progress of an extraction: payload bytes consumed and bytes
// produced since the previous call. The base does nothing.
class ExtractionProgress {
public:
    virtual ~ExtractionProgress() = default;
    virtual void onProgress(uint32_t consumed, uint32_t produced) {}
};
