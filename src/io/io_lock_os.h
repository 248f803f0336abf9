// The operating-system primitives under the advisory locks between processes (osLockFile).
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

namespace Quorvel::detail {

// Opens (creating it when missing) the lock file `path` and holds an exclusive lock on it,
// waiting at most `waitMs` milliseconds. The lock, or null (reason in osGetSysError()).
void *PlatformLockFile(const char *path, unsigned waitMs);
void PlatformUnlockFile(void *lock);

} // namespace Quorvel::detail
