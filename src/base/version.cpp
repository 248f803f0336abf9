// The version the library was built as, taken from the headers it was built with.
#include "qv_os_version.h"

namespace Quorvel {

unsigned osGetLibraryVersion() {
    return QV_OS_VERSION;
}

} // namespace Quorvel
