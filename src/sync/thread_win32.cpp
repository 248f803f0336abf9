// Threads on Windows: CreateThread and the system's thread priorities.
#include "sync/sync_os.h"

#include <windows.h>

namespace Quorvel {

namespace {

DWORD WINAPI ThreadEntry(LPVOID record) {
    return detail::RunThreadStart(record);
}

} // namespace

namespace detail {

bool PlatformCreateThread(void *record, void *&handle) {
    // A stack size request of 1 byte is rounded up to the system's default.
    HANDLE thread = CreateThread(nullptr, 1, &ThreadEntry, record, 0, nullptr);
    if (!thread) return false;
    handle = thread;
    return true;
}

void PlatformCloseThread(void *handle) {
    // Waiting for oneself would never end; a thread closing its own handle only releases it.
    if (GetThreadId(handle) != GetCurrentThreadId()) WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

unsigned PlatformGetCurrentThreadId() {
    return GetCurrentThreadId();
}

ePriorityScale PlatformPriorityScale() {
    return ePriorityScale::eLevels;
}

void PlatformSetPriority(int value) {
    SetThreadPriority(GetCurrentThread(), value);
}

bool PlatformGetPriority(int &value) {
    // Passed through unchanged, the failure value (THREAD_PRIORITY_ERROR_RETURN) included.
    value = GetThreadPriority(GetCurrentThread());
    return true;
}

void PlatformSleep(unsigned milliseconds) {
    Sleep(milliseconds);
}

} // namespace detail

} // namespace Quorvel
