// The operating-system primitives under the console key wait (osWaitForConsoleInput).
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

namespace Quorvel::detail {

// One look at the console: prepares standard input (a terminal goes to single-key
// mode) and restores it on close.
void *PlatformConsoleOpen();
bool PlatformConsoleKeyReady(void *console);
// Reads one key (echoed on a terminal); -1 when none could be read.
int PlatformConsoleReadKey(void *console);
void PlatformConsoleClose(void *console);

} // namespace Quorvel::detail
