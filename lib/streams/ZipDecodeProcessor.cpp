#include "streams/ZipDecodeProcessor.h"

#include "crypto/ZipCrypto.h"

void ZipDecodeProcessor::outputWork(uint8_t* data, uint32_t n) {
    if (m_keys) m_keys->decryptBytes(data, n);
}
