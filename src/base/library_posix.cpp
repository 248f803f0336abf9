// The load sequence on POSIX: no loader lock, so every slot does its work at load.
#include "base/library.h"

namespace Quorvel::detail {

const bool kPlatformDefersLoaderWork = false;

} // namespace Quorvel::detail
