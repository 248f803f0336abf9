// The identifier generator on POSIX: its fork handlers go to pthread_atfork. Handlers that a
// shared library registers are dropped again when the library is unloaded, so none is left
// pointing into unmapped code.
#include "base/uid_os.h"

#include <pthread.h>

namespace Quorvel::detail {

bool PlatformRegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
    return pthread_atfork(prepare, parent, child) == 0;
}

} // namespace Quorvel::detail
