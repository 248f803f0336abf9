// Platform primitives of the log: the lock that keeps each record whole. The log's file is opened,
// measured and positioned through the stream seam (io/io_stream_os.h).
#pragma once

#include <cstdio>

namespace Quorvel::detail {

// Holds off the other processes' writers of the file behind stream while one record is written;
// false when the platform needs no lock there (its append mode already puts each write whole at
// the end) or the stream takes none. Only a true result is passed to PlatformUnlockLogFile.
bool PlatformLockLogFile(std::FILE *stream);
void PlatformUnlockLogFile(std::FILE *stream);

} // namespace Quorvel::detail
