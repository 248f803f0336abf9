// GetLastError and FormatMessageA on Windows.
#include "base/error_os.h"

#include <windows.h>

namespace Quorvel::detail {

int PlatformGetSysError() {
    return static_cast<int>(GetLastError());
}

cQV_String PlatformGetSysErrorMessage(int code) {
    char *msg = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in msg;
    // IGNORE_INSERTS leaves placeholders in the message unfilled, as no arguments are passed.
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&msg), 0, nullptr);
    // A zero count means the system has no message for code, which gives an empty string.
    if (n == 0 || !msg) return cQV_String();
    cQV_String r(msg);
    // A buffer from ALLOCATE_BUFFER is released with LocalFree.
    LocalFree(msg);
    return r;
}

} // namespace Quorvel::detail
