#include "base/QuiverObject.h"

uint64_t QuiverObject::s_nextSerial = 0;
