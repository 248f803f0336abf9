// The identifier generator on Windows: a process is never forked, so no handler is needed.
#include "base/uid_os.h"

namespace Quorvel::detail {

bool PlatformRegisterForkHandlers(void (*)(), void (*)(), void (*)()) {
    return true;
}

} // namespace Quorvel::detail
