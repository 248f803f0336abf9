// The operating-system primitives under the environment and the temporary folder.
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

#include "qv_string.h"

namespace Quorvel::detail {

bool PlatformSetEnv(const char *name, const char *value);
// The temporary folder as the system gives it; false when unavailable.
bool PlatformGetTempDir(cQV_String &dir);
// The platform's fallback when PlatformGetTempDir fails.
const char *PlatformTempDirFallback();

} // namespace Quorvel::detail
