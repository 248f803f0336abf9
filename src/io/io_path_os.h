// The operating-system primitives under the path text functions (qv_path.h): the separator
// written, drive substitutes and the full and universal names of a path.
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

#include "qv_string.h"

namespace Quorvel::detail {

// The separator the path functions write.
extern const char kIoDirSep;

// ---- Drive mapping ----
// The folder a drive letter ("X:") substitutes, or false.
bool PlatformDriveSubstitute(const char *drive, cQV_String &target);
// Full path of a relative or drive path.
cQV_String PlatformFullPath(const char *path);
// The answers of PlatformUniversalName, the system's own codes on Windows.
constexpr int kIoUniversalDone = 0;
constexpr int kIoUniversalBadDevice = 1200;
constexpr int kIoUniversalUnavailable = 1201;  // a remembered connection, not a current one
constexpr int kIoUniversalNotSupported = 50;   // the network provider knows no universal names
constexpr int kIoUniversalNotConnected = 2250; // no network connection: not a network path
// Universal name of a full path: kIoUniversalDone, one of the failures above, or anything else
// for "not a network path".
int PlatformUniversalName(const char *fullPath, cQV_String &universal);

} // namespace Quorvel::detail
