// The operating-system primitives under the file handles (osFileOpen and its kin) and the text
// files the library reads and writes.
// Implemented once per platform (io_posix.cpp, io_win32.cpp); a failing primitive leaves the
// reason where osGetSysError() finds it.
#pragma once

#include "qv_file.h"

namespace Quorvel::detail {

// A file handle is never reinterpret_cast<void *>(-1) here, which stands for a failed open.
// mode: eFileOpen* bits; share: eFileShare* bits (Windows only).
void *PlatformFileOpen(const char *name, int mode, int share);
void PlatformFileClose(void *handle);
bool PlatformFileRead(void *handle, unsigned char *buffer, unsigned int count, unsigned int &read);
bool PlatformFileWrite(void *handle, const unsigned char *buffer, unsigned int count,
                       unsigned int &written);
bool PlatformFileFlush(void *handle);
// The new position, or -1.
long long PlatformFileSeek(void *handle, long long offset, eQV_FileSeek origin);

// The byte that ends a text file for the platform's text-mode reading, or -1 for none.
extern const int kIoTextEnd;
// The line end of the text files the library writes.
extern const char kIoLineEnd[];

} // namespace Quorvel::detail
