// libcurl and libcrypto linked into the executable (the Windows build): there
// is nothing to open, so loading always succeeds.

#include "kube/network_libraries.h"

namespace regsecret::kube {

Result<void> LoadLibcurl() { return {}; }
Result<void> LoadLibcrypto() { return {}; }

}  // namespace regsecret::kube
