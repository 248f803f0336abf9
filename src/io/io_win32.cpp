// File-system primitives over Win32 and the C runtime. A file handle is the
// system's HANDLE.
#include "io/entry_kind.h"
#include "base/filetime.h"
#include "io/io_console_os.h"
#include "io/io_dir_os.h"
#include "io/io_env_os.h"
#include "io/io_file_os.h"
#include "io/io_lock_os.h"
#include "io/io_path_os.h"
#include "io/io_save.h"
#include "io/io_save_os.h"
#include "io/io_stream_os.h"
#include "io/small_text.h"
#include "base/string_util.h"
#include "io/system_path.h"
#include "base/time_wait.h"

#include <windows.h>

#include <cerrno>
#include <sddl.h>
#include <winioctl.h>
#include <winnetwk.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Quorvel::detail {

const char kIoDirSep = '\\';
const int kIoBadNameError = ERROR_INVALID_NAME;
const int kIoUnspelledNameError = ERROR_NO_UNICODE_TRANSLATION;

// ---- Paths and names between the caller's code page and the system's wide calls ----
// Every call below takes its path through the wide-character interface: the caller's bytes are
// read in the process's code page (CP_ACP), and a path too long for the system's plain parsing
// goes in the extended form (system_path.h). Names the system hands back are spelled in the code
// page again, without best-fit substitutes, which would name another file.

namespace {

// A wide text with room on the stack for the common case.
using tWide = tSmallText<wchar_t, 288>;

// `text` read in the process's code page. False (with ERROR_NO_UNICODE_TRANSLATION) for bytes that
// are no text in it, such as a broken UTF-8 sequence in a UTF-8 process.
bool Widen(const char *text, tWide &out) {
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return false;
    wchar_t *w = out.Room(static_cast<size_t>(n));
    if (!w) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, w, n) > 0;
}

// The form of the wide path `wide` the system's calls take (see system_path.h). `room` shortens
// the limit of the plain form for text that the caller appends afterwards.
bool SystemForm(const wchar_t *wide, tWide &out, size_t room = 0) {
    size_t len = system_path::Length(wide);
    tWide base;
    const wchar_t *basePath = L"";
    // Only a path that is not absolute needs the current folder.
    const bool absolute = (wide[0] && wide[1] == L':' && system_path::IsSep(wide[2])) ||
                          (system_path::IsSep(wide[0]) && system_path::IsSep(wide[1]));
    if (!absolute) {
        DWORD n = GetCurrentDirectoryW(0, nullptr);
        wchar_t *b = n ? base.Room(n) : nullptr;
        DWORD got = b ? GetCurrentDirectoryW(n, b) : 0;
        if (got == 0 || got >= n) {
            if (!b) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        basePath = b;
    }
    wchar_t *o = out.Room(SystemPathRoom(len, system_path::Length(basePath)));
    if (!o) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const size_t limit = kIoExtendedFrom > room ? kIoExtendedFrom - room : 1;
    SystemPathForm(wide, basePath, o, limit);
    return true;
}

// A caller's path as the system's wide calls take it. Check Ok() before use; on failure the
// reason is in GetLastError().
class tSysPath {
public:
    // `folder`: the path names a folder to create or remove, which goes without a trailing
    // separator in the extended form.
    explicit tSysPath(const char *path, bool folder = false) {
        tWide wide;
        _ok = Widen(path, wide) && SystemForm(wide, _form);
        if (_ok && folder) {
            wchar_t *f = const_cast<wchar_t *>(_form.Text());
            size_t n = system_path::Length(f);
            // "\\?\C:\dir\" loses its last separator; "\\?\C:\" keeps it.
            if (n > 7 && f[2] == L'?' && f[n - 1] == L'\\' && f[n - 2] != L':') f[n - 1] = 0;
        }
    }
    bool Ok() const { return _ok; }
    operator const wchar_t *() const { return _form; }

private:
    tWide _form;
    bool _ok = false;
};

// A name the system gives, spelled in the process's code page. False when the code page lacks one
// of its characters; `out` then holds the name with '?' in their places.
bool Narrow(const wchar_t *name, cQV_String &out, bool &spelled) {
    const bool utf8 = GetACP() == CP_UTF8;
    // Best-fit spellings ("a" for an "a" with a macron) are refused: they name other files.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    int n =
        WideCharToMultiByte(CP_ACP, flags, name, -1, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    spelled = n > 0 && !lost;
    // A lone surrogate has no UTF-8 form: spelled with the replacement character for messages.
    const DWORD lossy = utf8 && n <= 0 ? 0 : flags;
    if (n <= 0) n = WideCharToMultiByte(CP_ACP, lossy, name, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    char *buf = out.GetBuffer(static_cast<unsigned>(n));
    if (!buf) return false;
    WideCharToMultiByte(CP_ACP, lossy, name, -1, buf, n, nullptr, nullptr);
    buf[n - 1] = 0;
    return spelled;
}

// CreateFileW on a caller's path.
HANDLE OpenPath(const char *path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *sa,
                DWORD creation, DWORD flags) {
    tSysPath p(path);
    if (!p.Ok()) return INVALID_HANDLE_VALUE;
    return CreateFileW(p, access, share, sa, creation, flags, nullptr);
}

DWORD AttributesOf(const char *path) {
    tSysPath p(path);
    return p.Ok() ? GetFileAttributesW(p) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

// ---- File handles ----

void *PlatformFileOpen(const char *name, int mode, int share) {
    DWORD access = 0;
    if (mode & eFileOpenRead) access |= GENERIC_READ;
    if (mode & eFileOpenWrite) access |= GENERIC_WRITE;
    DWORD shareMode = 0;
    if (share & eFileShareRead) shareMode |= FILE_SHARE_READ;
    if (share & eFileShareWrite) shareMode |= FILE_SHARE_WRITE;
    // No security attributes: the handle is not inheritable, so children never get it.
    HANDLE h =
        OpenPath(name, access, shareMode, nullptr,
                 (mode & eFileOpenCreate) ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    return h;
}

void PlatformFileClose(void *handle) {
    CloseHandle(handle);
}

bool PlatformFileRead(void *handle, unsigned char *buffer, unsigned int count, unsigned int &read) {
    DWORD n = 0;
    if (!ReadFile(handle, buffer, count, &n, nullptr)) return false;
    read = n;
    return true;
}

bool PlatformFileWrite(void *handle, const unsigned char *buffer, unsigned int count,
                       unsigned int &written) {
    DWORD n = 0;
    BOOL ok = WriteFile(handle, buffer, count, &n, nullptr);
    written = n;
    return ok != FALSE;
}

bool PlatformFileFlush(void *handle) {
    return FlushFileBuffers(handle) != FALSE;
}

long long PlatformFileSeek(void *handle, long long offset, eQV_FileSeek origin) {
    LARGE_INTEGER move, pos;
    move.QuadPart = offset;
    DWORD method = origin == eFileSeekEnd       ? FILE_END
                   : origin == eFileSeekCurrent ? FILE_CURRENT
                                                : FILE_BEGIN;
    if (!SetFilePointerEx(handle, move, &pos, method)) return -1;
    return pos.QuadPart;
}

// ---- Entries ----

namespace {

static_assert(kIoAttrInvalid == INVALID_FILE_ATTRIBUTES);
static_assert(kIoAttrDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kIoAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(IsReparseTagNameSurrogate(kIoTagNameSurrogate));
static_assert(IsReparseTagNameSurrogate(IO_REPARSE_TAG_SYMLINK) &&
              IsReparseTagNameSurrogate(IO_REPARSE_TAG_MOUNT_POINT));

// The reparse tag of the entry itself, read through a handle on the reparse point (not on what it
// points to). Opening for no data access needs only the right to read the entry's attributes,
// not the right to list its folder; backup semantics lets the handle name a folder.
bool ReadReparseTag(const char *path, uint32_t &tag) {
    HANDLE h =
        OpenPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO info;
    const BOOL ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
    const DWORD err = GetLastError();
    CloseHandle(h);
    SetLastError(err);
    if (!ok || !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    tag = info.ReparseTag;
    return true;
}

} // namespace

eIoEntry PlatformEntryFollow(const char *path) {
    DWORD a = AttributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) return eIoEntryMissing;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? eIoEntryDirectory : eIoEntryFile;
}

eIoEntry PlatformEntryNoFollow(const char *path) {
    const DWORD a = AttributesOf(path);
    uint32_t tag = 0;
    const bool tagRead = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) &&
                         ReadReparseTag(path, tag);
    return IoClassifyEntry(a, tagRead, tag);
}

bool PlatformCreateDirectory(const char *path) {
    tSysPath p(path, true);
    return p.Ok() && CreateDirectoryW(p, nullptr) != FALSE;
}
bool PlatformRemoveDirectory(const char *path) {
    tSysPath p(path, true);
    return p.Ok() && RemoveDirectoryW(p) != FALSE;
}
bool PlatformDeleteFile(const char *path) {
    tSysPath p(path);
    return p.Ok() && DeleteFileW(p) != FALSE;
}

bool PlatformRemoveLink(const char *path, bool &dirLink) {
    // A directory link or junction goes with RemoveDirectoryA, which removes the
    // link and leaves its target alone; a file link with DeleteFileA.
    tSysPath p(path, true);
    if (!p.Ok()) return false;
    DWORD a = GetFileAttributesW(p);
    dirLink = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    return dirLink ? RemoveDirectoryW(p) != FALSE : DeleteFileW(p) != FALSE;
}

// ---- Directory search ----

namespace {

bool FoundName(const WIN32_FIND_DATAW &data, cQV_String &name, eIoFound &found) {
    bool spelled = false;
    Narrow(data.cFileName, name, spelled);
    found = spelled                                              ? eIoFoundName
            : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? eIoFoundUnspelledDirectory
                                                                 : eIoFoundUnspelledFile;
    return name.Length() > 0;
}

} // namespace

void *PlatformFindFirst(const char *search, cQV_String &name, eIoFound &found) {
    // The pattern is no name: only the folder before it takes the system's form, so that the
    // wildcards keep their meaning ("*." stays "*.").
    tWide wide;
    if (!Widen(search, wide)) return nullptr;
    const wchar_t *w = wide;
    size_t cut = 0, len = system_path::Length(w);
    for (size_t i = 0; i < len; ++i)
        if (system_path::IsSep(w[i])) cut = i + 1;
    tWide folder, path;
    wchar_t *f = folder.Room(cut + 1);
    if (!f) return nullptr;
    for (size_t i = 0; i < cut; ++i)
        f[i] = w[i];
    f[cut] = 0;
    if (!SystemForm(folder, path, len - cut)) return nullptr;
    const wchar_t *p = path;
    size_t plen = system_path::Length(p);
    tWide full;
    wchar_t *o = full.Room(plen + (len - cut) + 2);
    if (!o) return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < plen; ++i)
        o[n++] = p[i];
    if (cut == 0)
        n = 0; // a bare pattern searches the current folder as the system does
    else if (n && !system_path::IsSep(o[n - 1]) && o[n - 1] != L':')
        o[n++] = L'\\';
    for (size_t i = cut; i <= len; ++i)
        o[n++] = w[i];

    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(full, &data);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!FoundName(data, name, found)) {
        FindClose(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return h;
}

bool PlatformFindNext(void *search, cQV_String &name, eIoFound &found) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(search, &data)) return false;
    return FoundName(data, name, found);
}

void PlatformFindClose(void *search) {
    FindClose(search);
}

// ---- File times ----
// Read and set on the file itself in UTC: the runtime's stat and utime calls convert through local
// time with today's daylight-saving bias, and its utime cannot open a folder.

bool PlatformGetFileTime(const char *path, unsigned int &time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    tSysPath p(path);
    if (!p.Ok() || !GetFileAttributesExW(p, GetFileExInfoStandard, &data)) return false;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    // The count is 32 bits wide; it keeps the low bits of the seconds, as the runtime's 32-bit
    // time does.
    time = static_cast<unsigned int>(FileTimeToUnixSeconds(ticks));
    return true;
}

bool PlatformSetFileTime(const char *path, unsigned int time) {
    uint64_t ticks = 0;
    if (!UnixSecondsToFileTime(time, ticks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // Attribute writing is all that setting times needs; backup semantics lets the handle name a
    // folder. Sharing everything keeps the call from failing on a file that others hold open.
    HANDLE h = OpenPath(path, FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = SetFileTime(h, nullptr, &ft, &ft);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) SetLastError(err);
    return ok != FALSE;
}

// ---- Environment and folders ----

bool PlatformSetEnv(const char *name, const char *value) {
    cQV_String text(name);
    text += "=";
    text += value;
    return _putenv(text) == 0;
}

bool PlatformGetTempDir(cQV_String &dir) {
    DWORD n = GetTempPathW(0, nullptr);
    tWide path;
    wchar_t *buf = n ? path.Room(n + 1) : nullptr;
    if (!buf) return false;
    DWORD got = GetTempPathW(n + 1, buf);
    if (got == 0 || got > n) return false;
    buf[got] = 0;
    // A folder the code page cannot spell could not be named by the caller: the fallback serves.
    cQV_String result;
    bool spelled = false;
    if (!Narrow(buf, result, spelled)) return false;
    dir = result;
    return true;
}

const char *PlatformTempDirFallback() {
    return "C:\\";
}

// ---- Drive mapping ----

bool PlatformDriveSubstitute(const char *drive, cQV_String &target) {
    target = "";
    tWide device;
    if (!Widen(drive, device)) return true;
    // The answer is a list of texts; the first is the target. The buffer grows until it fits,
    // up to the longest path the system knows.
    tWide buf;
    for (size_t size = 256; size <= 65536; size *= 2) {
        wchar_t *b = buf.Room(size);
        if (!b) return true;
        b[0] = 0;
        if (QueryDosDeviceW(device, b, static_cast<DWORD>(size)) != 0) {
            bool spelled = false;
            // A target the code page cannot spell is no folder the caller could use.
            if (!Narrow(b, target, spelled)) target = "";
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return true; // unknown device
    }
    return true;
}

cQV_String PlatformFullPath(const char *path) {
    tWide wide;
    if (!Widen(path, wide)) return cQV_String();
    wchar_t small[256];
    small[0] = 0;
    DWORD n = GetFullPathNameW(wide, 256, small, nullptr);
    if (n == 0) return cQV_String();
    tWide big;
    const wchar_t *full = small;
    if (n >= 256) {
        // The answer is the size needed, terminating NUL included.
        wchar_t *b = big.Room(n);
        if (!b) return cQV_String();
        DWORD got = GetFullPathNameW(wide, n, b, nullptr);
        if (got == 0 || got >= n) return cQV_String();
        full = b;
    }
    cQV_String result;
    bool spelled = false;
    if (!Narrow(full, result, spelled)) return cQV_String();
    return result;
}

static_assert(kIoUniversalDone == NO_ERROR && kIoUniversalBadDevice == ERROR_BAD_DEVICE &&
              kIoUniversalUnavailable == ERROR_CONNECTION_UNAVAIL &&
              kIoUniversalNotSupported == ERROR_NOT_SUPPORTED &&
              kIoUniversalNotConnected == ERROR_NOT_CONNECTED);

int PlatformUniversalName(const char *fullPath, cQV_String &universal) {
    tWide wide;
    if (!Widen(fullPath, wide)) return ERROR_BAD_DEVICE;
    DWORD size = 512; // bytes
    unsigned char small[512];
    unsigned char *buf = small;
    unsigned char *heap = nullptr;
    DWORD r = WNetGetUniversalNameW(wide, UNIVERSAL_NAME_INFO_LEVEL, buf, &size);
    while (r == ERROR_MORE_DATA) {
        delete[] heap;
        heap = new (std::nothrow) unsigned char[size + sizeof(wchar_t)];
        if (!heap) return ERROR_NOT_ENOUGH_MEMORY;
        buf = heap;
        r = WNetGetUniversalNameW(wide, UNIVERSAL_NAME_INFO_LEVEL, buf, &size);
    }
    if (r == NO_ERROR) {
        const wchar_t *name = reinterpret_cast<UNIVERSAL_NAME_INFOW *>(buf)->lpUniversalName;
        bool spelled = false;
        cQV_String text;
        // A name the code page cannot spell is no answer the caller could use.
        if (name && !Narrow(name, text, spelled))
            r = ERROR_NO_UNICODE_TRANSLATION;
        else
            universal = text;
    }
    delete[] heap;
    return static_cast<int>(r);
}

// ---- Console ----

void *PlatformConsoleOpen() {
    static int session;
    return &session; // the runtime's console calls need no preparation
}

bool PlatformConsoleKeyReady(void *) {
    return _kbhit() != 0;
}

int PlatformConsoleReadKey(void *) {
    int c = _getche();
    return c == EOF ? -1 : (c & 0xFF);
}

void PlatformConsoleClose(void *) {}

// ---- Saving a file ----

const int kIoTextEnd = 0x1A;
const char kIoLineEnd[] = "\r\n";

namespace {

// The folder part of `path` with its final separator, or "" for a bare name.
cQV_String FolderOf(const char *path) {
    const char *cut = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1)) cut = p;
    cQV_String dir;
    if (!cut) return dir;
    detail::AssignBytes(dir, path, static_cast<size_t>(cut - path) + 1);
    return dir;
}

bool IsAbsolute(const char *p) {
    return p[0] == '\\' || p[0] == '/' || (p[0] && p[1] == ':');
}

// Where the symbolic link `path` points, as written in the link (relative to its folder or
// absolute). False for a reparse point that is no symbolic link, or one that cannot be read, and
// for a target the code page cannot spell (`unspelled` then set).
bool ReadSymbolicLink(const char *path, cQV_String &target, bool &unspelled) {
    unspelled = false;
    HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The symbolic-link form of the system's reparse data (its header lives in the driver
    // kit's headers).
    struct tSymbolicLinkData {
        DWORD ReparseTag;
        WORD ReparseDataLength;
        WORD Reserved;
        struct {
            WORD SubstituteNameOffset;
            WORD SubstituteNameLength;
            WORD PrintNameOffset;
            WORD PrintNameLength;
            ULONG Flags;
            WCHAR PathBuffer[1];
        } SymbolicLinkReparseBuffer;
    };
    union {
        tSymbolicLinkData data;
        unsigned char bytes[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    } buf;
    DWORD got = 0;
    BOOL ok =
        DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, &buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    if (!ok || buf.data.ReparseTag != IO_REPARSE_TAG_SYMLINK) return false;
    const auto &link = buf.data.SymbolicLinkReparseBuffer;
    const WCHAR *names = link.PathBuffer;
    const WCHAR *name = names + link.PrintNameOffset / sizeof(WCHAR);
    int len = link.PrintNameLength / sizeof(WCHAR);
    if (len == 0) {
        name = names + link.SubstituteNameOffset / sizeof(WCHAR);
        len = link.SubstituteNameLength / sizeof(WCHAR);
        if (len >= 4 && name[0] == L'\\' && name[1] == L'?' && name[2] == L'?' &&
            name[3] == L'\\') {
            name += 4;
            len -= 4;
        }
    }
    if (len <= 0) return false;
    tWide text;
    wchar_t *t = text.Room(static_cast<size_t>(len) + 1);
    if (!t) return false;
    for (int i = 0; i < len; ++i)
        t[i] = name[i];
    t[len] = 0;
    bool spelled = false;
    if (Narrow(t, target, spelled)) return true;
    unspelled = !spelled;
    return false;
}

// The owner recorded for a file, read through its path or through a handle opened with the right
// to read its security.
class tOwner {
public:
    tOwner() = default;
    tOwner(const tOwner &) = delete;
    tOwner &operator=(const tOwner &) = delete;
    ~tOwner() { delete[] _sd; }

    bool ReadPath(const wchar_t *path) {
        DWORD need = 0;
        GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
        _sd = need ? new (std::nothrow) unsigned char[need] : nullptr;
        return _sd && GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, _sd, need, &need) &&
               Take();
    }
    bool ReadHandle(HANDLE h) {
        DWORD need = 0;
        GetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
        _sd = need ? new (std::nothrow) unsigned char[need] : nullptr;
        return _sd && GetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION, _sd, need, &need) &&
               Take();
    }
    // Null on a file system that keeps no owners.
    PSID Sid() const { return _sid; }

private:
    bool Take() {
        BOOL defaulted = FALSE;
        return GetSecurityDescriptorOwner(_sd, &_sid, &defaulted) != FALSE;
    }
    unsigned char *_sd = nullptr;
    PSID _sid = nullptr;
};

// How the owner of `path` compares with the owner of a new file of this process. ReplaceFile gives
// the replaced file the owner of the file that replaces it, so a file owned by anyone else is
// written in place, where it keeps its owner. A new file belongs to the token's default owner:
// the user, or the Administrators group for an elevated administrator; some systems give it the
// token's user whatever the default owner says, so a file of either counts as the saver's own.
// Where the two differ, the replace step compares the owner the new file really got.
eIoOwnerMatch OwnerMatch(const char *path) {
    tSysPath p(path);
    tOwner file;
    if (!p.Ok() || !file.ReadPath(p)) return eIoOwnerMatchUnknown;
    if (!file.Sid()) return eIoOwnerMatchNoOwner;
    // The thread's token when it acts for someone else, else the process's.
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return eIoOwnerMatchUnknown;
    union {
        TOKEN_OWNER owner;
        TOKEN_USER user;
        unsigned char bytes[256];
    } info;
    DWORD got = 0;
    eIoOwnerMatch match = eIoOwnerMatchUnknown;
    if (GetTokenInformation(token, TokenOwner, &info, sizeof info, &got)) {
        match = EqualSid(file.Sid(), info.owner.Owner) ? eIoOwnerMatchSame : eIoOwnerMatchOther;
        if (match == eIoOwnerMatchOther &&
            GetTokenInformation(token, TokenUser, &info, sizeof info, &got) &&
            EqualSid(file.Sid(), info.user.User.Sid))
            match = eIoOwnerMatchSame;
    }
    CloseHandle(token);
    return match;
}

// The attributes a replacing file carries over from the file it replaces.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A security descriptor that lets only the calling user open the file; null if none can be
// had. Released with LocalFree.
PSECURITY_DESCRIPTOR OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    union {
        TOKEN_USER user;
        unsigned char bytes[256];
    } info;
    DWORD got = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &got);
    CloseHandle(token);
    char *sid = nullptr;
    if (!ok || !ConvertSidToStringSidA(info.user.User.Sid, &sid)) return nullptr;
    char sddl[256];
    snprintf(sddl, sizeof sddl, "D:P(A;;FA;;;%s)", sid);
    LocalFree(sid);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return sd;
}

bool IsBusy(DWORD e) {
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
           e == ERROR_UNABLE_TO_REMOVE_REPLACED || e == ERROR_ACCESS_DENIED;
}

} // namespace

bool PlatformSaveTarget(const char *path, tIoSaveTarget &t) {
    t = tIoSaveTarget();
    cQV_String cur(path);
    // At most as many links as the system itself follows; more is a loop.
    for (int hops = 0; hops <= 31; ++hops) {
        DWORD attr = AttributesOf(cur);
        cQV_String next;
        bool unspelled = false;
        const bool missing = attr == INVALID_FILE_ATTRIBUTES;
        if (missing && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        // Some systems report a dangling link as missing; the link itself can still be read.
        if ((missing || (attr & FILE_ATTRIBUTE_REPARSE_POINT)) &&
            ReadSymbolicLink(cur, next, unspelled)) {
            cur = IsAbsolute(next) ? next : FolderOf(cur) + next;
            continue;
        }
        if (unspelled) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
        t.path = cur;
        if (missing) {
            t.kind = eIoSaveKindMissing;
            // A device name ("NUL", "COM1") has no attributes but opens.
            HANDLE h = OpenPath(cur, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
            if (h != INVALID_HANDLE_VALUE) {
                if (GetFileType(h) != FILE_TYPE_DISK) t.kind = eIoSaveKindSpecial;
                CloseHandle(h);
            }
            return true;
        }
        t.mode = attr;
        if (attr & FILE_ATTRIBUTE_DIRECTORY) {
            t.kind = eIoSaveKindDirectory;
            return true;
        }
        t.kind = eIoSaveKindRegular;
        // The right to write the file itself, not only to delete it in its folder.
        HANDLE h =
            OpenPath(cur, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            // Held by another process: the right to write cannot be seen now; the replace
            // step finds out.
            if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return true;
            t.mayWrite = false;
            SetLastError(e);
            return true;
        }
        if (GetFileType(h) != FILE_TYPE_DISK) {
            t.kind = eIoSaveKindSpecial;
        } else {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileInformationByHandle(h, &info)) t.links = info.nNumberOfLinks;
            t.ownerKept = SaveOwnerKept(OwnerMatch(cur));
        }
        CloseHandle(h);
        return true;
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
}

void *PlatformSaveCreateTemp(const tIoSaveTarget &t, const char *temp, bool &taken) {
    taken = false;
    // An existing file's text is private until the replace gives the new file the old one's
    // security: only its owner may open the temporary file. A new file gets what any new file
    // in the folder gets.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = t.kind == eIoSaveKindRegular ? OwnerOnly() : nullptr;
    sa.lpSecurityDescriptor = sd;
    DWORD attrs = t.kind == eIoSaveKindRegular ? (t.mode & kKeptAttributes) : 0;
    HANDLE h = OpenPath(temp, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, &sa,
                        CREATE_NEW, attrs ? attrs : FILE_ATTRIBUTE_NORMAL);
    DWORD e = GetLastError();
    if (sd) LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) {
        taken = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
        SetLastError(e);
    }
    return h;
}

void *PlatformSaveOpenInPlace(const tIoSaveTarget &t) {
    HANDLE h =
        OpenPath(t.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (GetFileType(h) == FILE_TYPE_DISK && !SetEndOfFile(h)) {
        DWORD e = GetLastError();
        CloseHandle(h);
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

eIoReplace PlatformSaveReplace(void *file, const char *temp, const tIoSaveTarget &t) {
    tSysPath target(t.path), from(temp);
    if (!target.Ok() || !from.Ok()) {
        const DWORD e = GetLastError();
        CloseHandle(file);
        SetLastError(e);
        return eIoReplaceFailed;
    }
    if (t.kind == eIoSaveKindRegular) {
        // The temporary file takes the file's own access list before it takes its place (the
        // replace keeps it too, where the system does that).
        DWORD need = 0;
        GetFileSecurityW(target, DACL_SECURITY_INFORMATION, nullptr, 0, &need);
        unsigned char *sd = need ? new (std::nothrow) unsigned char[need] : nullptr;
        if (sd && GetFileSecurityW(target, DACL_SECURITY_INFORMATION, sd, need, &need))
            SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, sd);
        delete[] sd;
    }
    // The replaced file takes the new file's owner: where that is not the file's own, the text is
    // written in place instead.
    bool ownerChanges = false;
    if (t.kind == eIoSaveKindRegular) {
        tOwner now, then;
        ownerChanges = now.ReadPath(target) && then.ReadHandle(file) && now.Sid() && then.Sid() &&
                       !EqualSid(now.Sid(), then.Sid());
    }
    bool ok = FlushFileBuffers(file) != FALSE;
    ok = CloseHandle(file) != FALSE && ok;
    if (!ok) return eIoReplaceFailed;
    if (ownerChanges) return eIoReplaceInPlace;
    if (t.kind == eIoSaveKindMissing) {
        if (MoveFileExW(from, target, MOVEFILE_WRITE_THROUGH)) return eIoReplaceDone;
        DWORD e = GetLastError();
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) return eIoReplaceFailed;
    }
    // The system's replace keeps the file's security descriptor, attributes, encryption and
    // alternate streams, which a rename over it would drop.
    for (int attempt = 1;; ++attempt) {
        // A file held open without delete sharing cannot be replaced; that is seen first, so
        // that a failing replace leaves nothing of its own behind.
        HANDLE probe =
            CreateFileW(target, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD e = GetLastError();
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            if (ReplaceFileW(target, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                             nullptr))
                return eIoReplaceDone;
            e = GetLastError();
        }
        if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone and the new one still has its temporary name.
            return MoveFileExW(from, target, MOVEFILE_WRITE_THROUGH) ? eIoReplaceDone
                                                                     : eIoReplaceFailed;
        }
        if (!IsBusy(e)) return eIoReplaceFailed;
        int delay = SaveRetryDelay(attempt);
        if (delay < 0) return eIoReplaceBusy;
        Sleep(static_cast<DWORD>(delay));
    }
}

bool PlatformSaveFinishInPlace(void *file, const tIoSaveTarget &) {
    bool ok = FlushFileBuffers(file) != FALSE || GetFileType(file) != FILE_TYPE_DISK;
    return CloseHandle(file) != FALSE && ok;
}

// ---- Advisory locks ----

void *PlatformLockFile(const char *path, unsigned waitMs) {
    HANDLE h = OpenPath(path, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD e = ERROR_SUCCESS;
    const eAttempt locked = RetryWhileBusy(waitMs, 5, [&] {
        OVERLAPPED ov = {};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
            return eAttempt::Done;
        e = GetLastError();
        return e == ERROR_LOCK_VIOLATION ? eAttempt::Busy : eAttempt::Failed;
    });
    if (locked == eAttempt::Done) return h;
    CloseHandle(h);
    SetLastError(e);
    return nullptr;
}

void PlatformUnlockFile(void *lock) {
    if (!lock) return;
    OVERLAPPED ov = {};
    UnlockFileEx(lock, 0, 1, 0, &ov);
    CloseHandle(lock);
}

// ---- Buffered streams ----

namespace {

// The log's stream (eIoStreamOpenSharedAppend).
std::FILE *OpenSharedAppend(const char *path) {
    // Append-only data access (no FILE_WRITE_DATA): the system puts every write at the end of the
    // file in one step, so processes that share the log cannot write at one offset and lose each
    // other's records; the runtime's append mode alone seeks to the end and then writes. Others
    // may read, write, rename or delete the file while it is open. The handle is created not
    // inheritable, so child processes do not keep the log open. Read access is there for the
    // record lock (PlatformLockLogFile), which the system grants only on a handle that may read or
    // write data.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    HANDLE h =
        OpenPath(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security, OPEN_ALWAYS,
                 FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // Checked, not assumed: the runtime must not be what decides inheritance.
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0)) {
        CloseHandle(h);
        return nullptr;
    }
    // Text mode, as the records have always been written on Windows (line feeds as CR LF).
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_TEXT | _O_NOINHERIT);
    if (fd == -1) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "a");
    if (!stream) _close(fd); // closes the handle too
    return stream;
}

// _wfopen on the system form of `path` with the runtime's `mode` (ASCII); null on failure.
std::FILE *OpenStdio(const char *path, const char *mode) {
    wchar_t wideMode[64];
    size_t i = 0;
    for (; mode[i] && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i)
        wideMode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
    if (mode[i]) {
        errno = EINVAL;
        return nullptr;
    }
    wideMode[i] = 0;
    tSysPath sys(path);
    if (!sys.Ok()) return nullptr;
    return _wfopen(sys, wideMode);
}

} // namespace

std::FILE *PlatformOpenStream(const char *path, const char *mode, eIoStreamOpen open) {
    if (open == eIoStreamOpenSharedAppend) return OpenSharedAppend(path);
    // "N": the C runtime opens the handle as not inheritable. The flag is inserted after the
    // access letter, where the runtime reads it whatever follows (",ccs=" and the like).
    char withFlag[64];
    std::FILE *f =
        OpenStdio(path, StreamModeWithFlag(mode, 'N', withFlag, sizeof withFlag) ? withFlag : mode);
    if (!f) return nullptr;
    // A mode the flag could not be put into still gives a handle that is not inherited.
    const intptr_t handle = _get_osfhandle(_fileno(f));
    if (handle != -1)
        SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    return f;
}

long long PlatformStreamPosition(std::FILE *stream) {
    return _ftelli64(stream);
}

bool PlatformStreamSeek(std::FILE *stream, unsigned long long position) {
    if (_fseeki64(stream, static_cast<long long>(position), SEEK_SET) != 0) return false;
    // A successful seek clears the end-of-file indicator; the 64-bit seek of the runtime that
    // MinGW links does not always do so (a read that reached the end stays "at the end").
    std::clearerr(stream);
    return true;
}

long long PlatformStreamFileLength(std::FILE *stream) {
    struct _stati64 st;
    if (_fstati64(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFREG)) return st.st_size;
    return -1;
}

} // namespace Quorvel::detail
