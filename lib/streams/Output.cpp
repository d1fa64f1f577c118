#include "streams/Output.h"

#include "text/StringBuffer.h"

uint32_t Output::write(const void*, uint32_t, uint32_t count, ProgressMonitor*, LogBase*) {
    return count;
}

uint32_t Output::write64(const void*, uint64_t, uint32_t count, ProgressMonitor*, LogBase*) {
    return count;
}

bool Output::moveToEnd(LogBase*) { return true; }
bool Output::seekAbsolute(uint64_t, LogBase*) { return true; }
uint64_t Output::currentPosition() { return 0; }
bool Output::restart(LogBase*) { return true; }
void Output::describe(StringBuffer& text) { text.setString("unknown"); }
void Output::appendContentTo(DataBuffer&) {}
DataBuffer* Output::getDataBuffer() { return nullptr; }
bool Output::hasFailed() { return false; }
bool Output::reserve(uint32_t) { return true; }

uint8_t* Output::outputSpan(uint32_t, uint32_t, uint32_t& granted) {
    granted = 0;
    return nullptr;
}

bool Output::commitSpan(uint32_t) { return false; }
