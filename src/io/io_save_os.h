// The operating-system primitives under the whole-file save (io_save.h): what a path names, and
// the temporary file that replaces it or the file written in place.
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

#include "qv_string.h"

namespace Quorvel::detail {

// What a save finds at a path. The save algorithm (io_save.h) decides from it whether the
// file is replaced through a temporary file or written in place.
enum eIoSaveKind {
    // Nothing there yet (a dangling link names where the file will be).
    eIoSaveKindMissing,
    // An ordinary file.
    eIoSaveKindRegular,
    // A device, a pipe, a socket: anything that is neither a file nor a folder.
    eIoSaveKindSpecial,
    // A folder, never written.
    eIoSaveKindDirectory,
};
struct tIoSaveTarget {
    cQV_String path; // what the path finally names, every symbolic link followed
    eIoSaveKind kind = eIoSaveKindMissing;
    unsigned long links = 1; // names of an existing file (hard links)
    bool mayWrite = true;    // the caller may write the existing file itself
    bool ownerKept = true;   // a new file of the caller's can be given the file's owner
    // The platform's own facts about the existing file, kept for the replacing step.
    unsigned long long uid = 0, gid = 0;
    unsigned long mode = 0; // permission bits (POSIX) or attributes (Windows)
};
// Follows `path` through its symbolic links and describes what it names. False (reason in
// osGetSysError()) when the path can name no file to write: a loop of links, a name the
// system refuses, a folder that cannot be searched.
bool PlatformSaveTarget(const char *path, tIoSaveTarget &target);
// Creates the new empty file `temp` (a name beside target.path) so that nobody but its
// creator can open it, and gives it the existing file's owner where the platform has owners.
// The handle, or reinterpret_cast<void *>(-1) with `taken` telling whether the name was in use.
void *PlatformSaveCreateTemp(const tIoSaveTarget &target, const char *temp, bool &taken);
// Opens the existing target for writing in place, emptied first where it is a file.
void *PlatformSaveOpenInPlace(const tIoSaveTarget &target);
enum eIoReplace {
    eIoReplaceDone,    // the temporary file now is the target
    eIoReplaceBusy,    // another process holds the target so that it cannot be replaced (Windows)
    eIoReplaceInPlace, // replacing would give the target another owner: it is written in place
    eIoReplaceFailed,  // reason in osGetSysError()
};
// Gives the temporary file (its handle `file`, which this closes) the target's permissions,
// flushes it to stable storage and puts it in place of the target in one step. The temporary
// file stays on eIoReplaceBusy, eIoReplaceInPlace and eIoReplaceFailed; the caller removes it.
eIoReplace PlatformSaveReplace(void *file, const char *temp, const tIoSaveTarget &target);
// Flushes and closes a file written in place; a device or pipe that cannot be flushed is no
// failure.
bool PlatformSaveFinishInPlace(void *file, const tIoSaveTarget &target);

} // namespace Quorvel::detail
