#pragma once
#include <cstdint>

// The simple lower-case mapping of a UTF-16 code unit of the Basic
// Multilingual Plane (U+0130 maps to U+0069); a unit without one is
// returned unchanged.
uint16_t lowerCaseUnit(uint16_t unit);
