#pragma once
#include <cstdint>

namespace blowfish {

extern const uint32_t kPiWords[1042];

}  // namespace blowfish
