// Opening files by a caller's path on Windows, for the families outside src/io (logs, file
// streams): the path is read in the process's code page and given to the system's wide calls, in
// the extended form where it is long, as every path call of src/io does.
#pragma once

#include <cstdio>

#include <windows.h>

namespace Quorvel::detail {

// CreateFileW on the system form of `path`; INVALID_HANDLE_VALUE with the reason in
// GetLastError() when the path cannot be read or the file cannot be opened.
HANDLE PlatformCreateFileForPath(const char *path, DWORD access, DWORD share,
                                 SECURITY_ATTRIBUTES *security, DWORD disposition, DWORD flags);

// _wfopen on the system form of `path` with the runtime's `mode` (ASCII); null on failure.
std::FILE *PlatformOpenStdioForPath(const char *path, const char *mode);

} // namespace Quorvel::detail
