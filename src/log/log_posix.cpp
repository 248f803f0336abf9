// Log file primitives on POSIX systems.
#include "log/log_os.h"

namespace Quorvel::detail {

// O_APPEND makes every write land whole at the end: no lock between processes.
bool PlatformLockLogFile(std::FILE *) {
    return false;
}

void PlatformUnlockLogFile(std::FILE *) {}

} // namespace Quorvel::detail
