// The operating-system primitives under the buffered streams of the library: the file streams
// (src/storage) and the log files (src/log) open, measure and position their C runtime streams
// here. Implemented with the other file primitives (io_posix.cpp, io_win32.cpp), so that a
// stream's path is read as every path call reads it: on Windows in the process's code page and
// through the wide calls, in the extended form where it is long.
#pragma once

#include <cstddef>
#include <cstdio>

namespace Quorvel::detail {

// What a stream is opened for.
enum eIoStreamOpen {
    // A caller's stream: fopen's mode, every meaning of it kept.
    eIoStreamOpenMode,
    // A file that several processes append records to (a log), with mode "a+". On Windows the
    // data access is append-only, so that the system puts every write at the end of the file
    // in one step; others may read, write, rename or delete the file while it is open; the
    // stream is in text mode (line feeds written as CR LF); and the handle may read, as the
    // system's byte-range lock wants. On POSIX it is mode "a+", whose writes land whole at the
    // end already.
    eIoStreamOpenSharedAppend,
};

// Opens path as a stream that child processes do not inherit (close-on-exec on POSIX, not
// inherited on Windows, set with the open so that a child started by another thread at the same
// moment cannot inherit it either). Null when it cannot be opened, and for a folder in every
// mode (POSIX opens a folder for reading).
std::FILE *PlatformOpenStream(const char *path, const char *mode, eIoStreamOpen open);

// The stream's position, or -1 when it has none.
long long PlatformStreamPosition(std::FILE *stream);

// Seeks stream to position from the start of its file and clears its end-of-file indicator;
// false when the seek fails. Positions reach beyond the 31 bits of the standard seek.
bool PlatformStreamSeek(std::FILE *stream, unsigned long long position);

// The length of the regular file behind stream, or -1 (a pipe or a terminal).
long long PlatformStreamFileLength(std::FILE *stream);

// mode with flag inserted after its first character (the access letter that fopen reads first),
// written to out (outSize bytes). False, and out untouched, when mode is empty, already holds
// flag, or the result does not fit: the caller then opens with mode as it is.
bool StreamModeWithFlag(const char *mode, char flag, char *out, std::size_t outSize);

} // namespace Quorvel::detail
