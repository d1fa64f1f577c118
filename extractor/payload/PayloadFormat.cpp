#include "payload/PayloadFormat.h"

namespace payload {
namespace {
// The high bytes live in writable data the compiler cannot fold into the
// code's constants.
volatile uint32_t g_markerHighBytes[2] = {0xBF000000u, 0xAA000000u};
}  // namespace

uint32_t markerFirstHalf() { return g_markerHighBytes[0] | 0x6CD207u; }
uint32_t markerSecondHalf() { return g_markerHighBytes[1] | 0xAB5921u; }

}  // namespace payload
