// The operating-system primitives under the entry and folder functions: what a path names,
// creating and removing folders, files and links, the directory search and file times.
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

#include "qv_string.h"

namespace Quorvel::detail {

// The system error code for a name that cannot be used in a path.
extern const int kIoBadNameError;
// The system error code for a name that the caller's code page cannot spell (Windows).
extern const int kIoUnspelledNameError;

// ---- Entries ----
enum eIoEntry {
    eIoEntryMissing,
    eIoEntryFile,
    eIoEntryDirectory,
    eIoEntryLink, // symbolic link or junction, looked at without following it
};
// What the path names, following links.
eIoEntry PlatformEntryFollow(const char *path);
// What the entry itself is; a link is reported as eIoEntryLink whatever it points to.
eIoEntry PlatformEntryNoFollow(const char *path);

bool PlatformCreateDirectory(const char *path);
bool PlatformRemoveDirectory(const char *path);
bool PlatformDeleteFile(const char *path);
// Removes a link entry without touching its target. dirLink tells whether the
// platform sees the link as a directory entry (for the message).
bool PlatformRemoveLink(const char *path, bool &dirLink);

// ---- Directory search over "folder<sep>pattern" ----
// How an entry's name came out. A system whose names are characters (Windows) hands them over in
// the process's code page; a name with a character that the code page lacks cannot be spelled:
// `name` then holds '?' in its place, names no file, and serves for messages only.
enum eIoFound {
    eIoFoundName,               // spelled exactly
    eIoFoundUnspelledFile,      // not spelled; the entry is no folder
    eIoFoundUnspelledDirectory, // not spelled; the entry is a folder
};
void *PlatformFindFirst(const char *search, cQV_String &name, eIoFound &found);
bool PlatformFindNext(void *search, cQV_String &name, eIoFound &found);
void PlatformFindClose(void *search);

// ---- File times, seconds since 1970 UTC ----
bool PlatformGetFileTime(const char *path, unsigned int &time);
bool PlatformSetFileTime(const char *path, unsigned int time);

} // namespace Quorvel::detail
