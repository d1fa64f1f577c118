#pragma once
// The flat face's process-wide relay session (the sr* exports).
#include "relaywire.h"

namespace relaywire {

// The table's current onServerCertificate entry.
srCertificateCallback flatServerCertificateCallback();

}  // namespace relaywire
