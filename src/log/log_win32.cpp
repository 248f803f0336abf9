// Log file primitives on Windows.
#include "log/log_os.h"

#include <windows.h>

#include <io.h>

namespace Quorvel::detail {

namespace {

// A byte far past any real end of file: locking it blocks no reader or writer of the data, only
// the other writers of records, which take the same lock.
constexpr DWORD kRecordLockHigh = 0x40000000;

OVERLAPPED RecordLockRange() {
    OVERLAPPED range = {};
    range.OffsetHigh = kRecordLockHigh;
    return range;
}

HANDLE StreamHandle(std::FILE *stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

// The append-only access puts each write at the end, but not every system makes that one step
// between processes (an emulated file system may read the size and then write), and a record
// that outgrows the stream's buffer takes more than one write. The lock, taken by every writer
// of the file, keeps each record whole in either case. A stream that takes no lock (a pipe, a
// console) is written without.
bool PlatformLockLogFile(std::FILE *stream) {
    HANDLE h = StreamHandle(stream);
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
    OVERLAPPED range = RecordLockRange();
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) != FALSE;
}

void PlatformUnlockLogFile(std::FILE *stream) {
    OVERLAPPED range = RecordLockRange();
    UnlockFileEx(StreamHandle(stream), 0, 1, 0, &range);
}

} // namespace Quorvel::detail
