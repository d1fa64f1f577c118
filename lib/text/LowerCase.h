#pragma once
#include <cstdint>

class DataBuffer;

// The simple lower-case mapping of a UTF-16 code unit of the Basic
// Multilingual Plane (U+0130 maps to U+0069); a unit without one is
// returned unchanged.
uint16_t lowerCaseUnit(uint16_t unit);

// Lower-cases every UTF-16 unit (little-endian) of units: ASCII,
// U+00C0-U+00DE (except U+00D7), then the simple lower-case mappings above.
void lowerCaseUnits(DataBuffer& units);
