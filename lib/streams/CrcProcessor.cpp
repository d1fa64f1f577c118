#include "streams/CrcProcessor.h"

void CrcProcessor::beginProcessing() {
    PassThroughProcessor::beginProcessing();
    m_crc.beginCrc();
    m_finalCrc = 0;
}
