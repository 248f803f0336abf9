// System information and monitors on Windows: the version record, the processor's registry
// values, memory status, system and process times, and the performance-counter interface. The
// naming rules over what is read here live in sysinfo_text.cpp.
#include "base/filetime.h"
#include "sysinfo/sysinfo_os.h"
#include "sysinfo/sysinfo_text.h"
#include "sysinfo/sysinfo_win32.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <windows.h>
#include <pdh.h>
#include <psapi.h>

namespace Quorvel::detail {

namespace {

// Room for every processor group a system can have (Windows has had at most 20; a group holds
// at most 64 processors).
const WORD kMaxProcessorGroups = 64;

unsigned long long FromFileTime(const FILETIME &t) {
    return FileTimeFromHalves(t.dwHighDateTime, t.dwLowDateTime);
}

// Reads a string value into a buffer of `size` bytes; null when the read fails or the value is
// not a string. The last byte is forced to NUL: a stored string need not be terminated.
const char *ReadRegString(HKEY key, const char *value, char *buf, DWORD size) {
    DWORD type = 0;
    DWORD len = size;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE *>(buf), &len) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return nullptr;
    buf[size - 1] = '\0';
    if (len < size) buf[len] = '\0';
    return buf;
}

// The system information counts only the caller's processor group (64 processors at most), so
// every active group is counted.
int CountProcessors() {
    SYSTEM_INFO si = {};
    GetSystemInfo(&si);
    unsigned counts[kMaxProcessorGroups] = {0};
    WORD groups = GetActiveProcessorGroupCount();
    if (groups > kMaxProcessorGroups) groups = kMaxProcessorGroups;
    for (WORD g = 0; g < groups; ++g)
        counts[g] = GetActiveProcessorCount(g);
    return CountWindowsProcessors(counts, groups, si.dwNumberOfProcessors);
}

void DescribeProcessor(tSysFacts &facts) {
    facts.cpuCount = CountProcessors();

    tCpuRegistry reg;
    char name[256] = {0};
    char identifier[256] = {0};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        reg.keyOpened = true;
        reg.name = ReadRegString(key, "ProcessorNameString", name, sizeof name);
        if (reg.name)
            reg.identifier = ReadRegString(key, "Identifier", identifier, sizeof identifier);
        if (reg.identifier) {
            DWORD mhz = 0, type = 0, len = sizeof mhz;
            if (RegQueryValueExA(key, "~MHz", nullptr, &type, reinterpret_cast<BYTE *>(&mhz),
                                 &len) == ERROR_SUCCESS &&
                type == REG_DWORD) {
                reg.haveMhz = true;
                reg.mhz = mhz;
            }
        }
        RegCloseKey(key);
    }
    DescribeWindowsProcessor(reg, facts.cpuName, facts.cpuSpeed);
}

template <typename Fn> Fn Lookup(HMODULE module, const char *name) {
    Fn fn = nullptr;
    FARPROC p = GetProcAddress(module, name);
    static_assert(sizeof fn == sizeof p, "function pointers differ in size");
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

// The numbers of a version record, wide or narrow; the extended fields only from an extended one.
template <typename tInfo> void TakeVersion(const tInfo &info, bool extended, tWinVersion &v) {
    v.haveRecord = true;
    v.extended = extended;
    v.platformId = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    if (!extended) return;
    v.productType = info.wProductType;
    v.suiteMask = info.wSuiteMask;
    v.servicePackMajor = info.wServicePackMajor;
}

using tRtlGetVersion = LONG(WINAPI *)(OSVERSIONINFOEXW *);

// The version the system really has. GetVersionExA answers 6.2 on every later system to a program
// without a compatibility manifest, and the library cannot know its host program's manifest;
// RtlGetVersion answers the truth. ntdll is in every process, so nothing is loaded here.
bool ReadTrueVersion(tWinVersion &v, char *servicePack, size_t size) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    tRtlGetVersion fn = ntdll ? Lookup<tRtlGetVersion>(ntdll, "RtlGetVersion") : nullptr;
    OSVERSIONINFOEXW info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!fn || fn(&info) != 0) return false;
    TakeVersion(info, true, v);
    // Only the consumer line's naming reads this text, and it never reaches here; plain ASCII is
    // kept and anything else marked.
    size_t i = 0;
    for (; i + 1 < size && info.szCSDVersion[i]; ++i)
        servicePack[i] =
            info.szCSDVersion[i] < 0x80 ? static_cast<char>(info.szCSDVersion[i]) : '?';
    servicePack[i] = '\0';
    v.servicePackText = servicePack;
    return true;
}

void NameSystem(tSysFacts &facts) {
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    tWinVersion v;
    char servicePack[sizeof info.szCSDVersion] = {0};
    if (!ReadTrueVersion(v, servicePack, sizeof servicePack)) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info))) {
            v.extended = true;
        } else {
            std::memset(&info, 0, sizeof info);
            info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
            if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info))) return;
        }
        TakeVersion(info, v.extended, v);
        info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';
        v.servicePackText = info.szCSDVersion;
    }

    SYSTEM_INFO si = {};
    GetNativeSystemInfo(&si);

    // Systems without the extended record name their product type in the registry.
    char productType[80] = {0};
    const char *productText = nullptr;
    if (!v.extended && v.platformId == kWinPlatformNt) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                          0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            productText = ReadRegString(key, "ProductType", productType, sizeof productType);
            RegCloseKey(key);
        }
    }
    NameWindowsSystem(v, si.wProcessorArchitecture, productText, facts.osShortName,
                      facts.osLongName);
}

// --- performance counters, loaded at first use ---------------------------------------------------

using tPdhOpenQuery = PDH_STATUS(WINAPI *)(LPCSTR, DWORD_PTR, PDH_HQUERY *);
using tPdhAddCounter = PDH_STATUS(WINAPI *)(PDH_HQUERY, LPCSTR, DWORD_PTR, PDH_HCOUNTER *);
using tPdhCloseQuery = PDH_STATUS(WINAPI *)(PDH_HQUERY);
using tPdhCollectQueryData = PDH_STATUS(WINAPI *)(PDH_HQUERY);
using tPdhGetFormattedCounterValue = PDH_STATUS(WINAPI *)(PDH_HCOUNTER, DWORD, LPDWORD,
                                                          PPDH_FMT_COUNTERVALUE);

// pdh.dll is loaded the first time a monitor needs the counter, never while the library loads
// (the loader lock forbids loading a DLL there), and stays loaded until the process ends.
struct tPdhApi {
    long loadError = 0;
    tPdhOpenQuery openQuery = nullptr;
    tPdhAddCounter addCounter = nullptr;
    tPdhCloseQuery closeQuery = nullptr;
    tPdhCollectQueryData collect = nullptr;
    tPdhGetFormattedCounterValue getValue = nullptr;
};

// Loads a system DLL from the system folder only: a DLL of the same name in the program's folder
// or the current folder must never be taken for it. The search flags exist where the loader has
// AddDllDirectory (Windows 8, and Windows 7 with its loader update); elsewhere the full path
// serves, and the altered search path takes the DLL's own dependencies from its folder too.
HMODULE LoadSystemLibrary(const char *name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel && GetProcAddress(kernel, "AddDllDirectory"))
        return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    const size_t nameLen = std::strlen(name);
    if (n == 0 || n + 1 + nameLen >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    path[n] = '\\';
    std::memcpy(path + n + 1, name, nameLen + 1);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

const tPdhApi &Pdh() {
    static std::once_flag once;
    static tPdhApi api;
    std::call_once(once, [] {
        HMODULE module = LoadSystemLibrary("pdh.dll");
        if (!module) {
            api.loadError = static_cast<long>(GetLastError());
            return;
        }
        api.openQuery = Lookup<tPdhOpenQuery>(module, "PdhOpenQueryA");
        // Counter paths are localized: "\\Processor(_Total)\\% Processor Time" names nothing on a
        // system in another language. The English call takes the English path everywhere; only
        // systems before Vista lack it, and their localized call is all they have.
        api.addCounter = Lookup<tPdhAddCounter>(module, "PdhAddEnglishCounterA");
        if (!api.addCounter) api.addCounter = Lookup<tPdhAddCounter>(module, "PdhAddCounterA");
        api.closeQuery = Lookup<tPdhCloseQuery>(module, "PdhCloseQuery");
        api.collect = Lookup<tPdhCollectQueryData>(module, "PdhCollectQueryData");
        api.getValue = Lookup<tPdhGetFormattedCounterValue>(module, "PdhGetFormattedCounterValue");
        if (!api.openQuery || !api.addCounter || !api.closeQuery || !api.collect || !api.getValue)
            api.loadError = ERROR_PROC_NOT_FOUND;
    });
    return api;
}

// The counter of the whole machine's processor load. Counter paths are localized: the English
// call that adds it (see Pdh) takes this path on a system in any language.
const char kCpuCounterPath[] = "\\Processor(_Total)\\% Processor Time";

// --- system times --------------------------------------------------------------------------------

using tGetSystemTimes = BOOL(WINAPI *)(FILETIME *, FILETIME *, FILETIME *);

// Looked up once for all monitors; every thread that looks it up stores the same address.
std::atomic<tGetSystemTimes> gGetSystemTimes{nullptr};

} // namespace

void PlatformReadSysFacts(tSysFacts &facts) {
    DescribeProcessor(facts);
    NameSystem(facts);
    MEMORYSTATUSEX mem;
    std::memset(&mem, 0, sizeof mem);
    mem.dwLength = sizeof mem;
    if (GlobalMemoryStatusEx(&mem)) facts.ramSize = mem.ullTotalPhys;
}

void PlatformReleaseSysInfo() {}

eQV_HostType PlatformGetHostType() {
    return eHostWindows;
}

bool PlatformChooseSamplingMode(bool current) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return current;
    if (!(info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1)))
        return current;
    if (!gGetSystemTimes.load(std::memory_order_acquire)) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel)
            gGetSystemTimes.store(Lookup<tGetSystemTimes>(kernel, "GetSystemTimes"),
                                  std::memory_order_release);
    }
    return gGetSystemTimes.load(std::memory_order_acquire) != nullptr;
}

bool PlatformReadSystemTimes(tCpuTimes &times) {
    tGetSystemTimes fn = gGetSystemTimes.load(std::memory_order_acquire);
    FILETIME idle = {}, kernel = {}, user = {};
    if (!fn || !fn(&idle, &kernel, &user)) return false;
    // Kernel time includes the idle time, so kernel plus user is all processor time.
    times.idle = static_cast<long long>(FromFileTime(idle));
    times.busyPlusIdle = static_cast<long long>(FromFileTime(kernel) + FromFileTime(user));
    return true;
}

// The counter's handles: the query first, the counter added to it second.
long OpenCounterAt(const char *path, tCpuLoadCounter &counter, eCounterOpenStep &failedAt) {
    const tPdhApi &api = Pdh();
    counter = tCpuLoadCounter();
    failedAt = eCounterOpenSet;
    if (api.loadError) return api.loadError;
    PDH_HQUERY query = nullptr;
    PDH_STATUS status = api.openQuery(nullptr, 0, &query);
    if (status != ERROR_SUCCESS) return static_cast<long>(status);
    PDH_HCOUNTER item = nullptr;
    status = api.addCounter(query, path, 0, &item);
    if (status != ERROR_SUCCESS) {
        failedAt = eCounterOpenAdd;
        api.closeQuery(query);
        return static_cast<long>(status);
    }
    counter.handles[0] = query;
    counter.handles[1] = item;
    return 0;
}

long PlatformOpenCpuLoadCounter(tCpuLoadCounter &counter, eCounterOpenStep &failedAt) {
    return OpenCounterAt(kCpuCounterPath, counter, failedAt);
}

long PlatformSampleCpuLoadCounter(const tCpuLoadCounter &counter) {
    const tPdhApi &api = Pdh();
    if (api.loadError) return api.loadError;
    return static_cast<long>(api.collect(counter.handles[0]));
}

long PlatformReadCpuLoadCounter(const tCpuLoadCounter &counter, double &percent) {
    const tPdhApi &api = Pdh();
    if (api.loadError) return api.loadError;
    PDH_FMT_COUNTERVALUE v;
    std::memset(&v, 0, sizeof v);
    const PDH_STATUS status = api.getValue(counter.handles[1], PDH_FMT_DOUBLE, nullptr, &v);
    if (status == ERROR_SUCCESS) percent = v.doubleValue;
    return static_cast<long>(status);
}

void PlatformCloseCpuLoadCounter(tCpuLoadCounter &counter) {
    const tPdhApi &api = Pdh();
    // Closing the query removes its counter as well.
    if (!api.loadError && counter.handles[0]) api.closeQuery(counter.handles[0]);
    counter = tCpuLoadCounter();
}

namespace {

BOOL CALLBACK AddPageFile(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCSTR) {
    unsigned long long *sums = static_cast<unsigned long long *>(context);
    sums[0] += info->TotalSize;
    sums[1] += info->TotalInUse;
    return TRUE;
}

} // namespace

bool PlatformReadMemoryStatus(tMemStatus &status) {
    MEMORYSTATUSEX mem;
    std::memset(&mem, 0, sizeof mem);
    mem.dwLength = sizeof mem;
    if (!GlobalMemoryStatusEx(&mem)) return false;
    status.ramAvail = static_cast<long long>(mem.ullAvailPhys);

    // The memory status's page-file figures are the commit limit and the available commit,
    // memory included; the page files themselves give the swap.
    tWinSwapSources src;
    src.totalPhys = mem.ullTotalPhys;
    src.availPhys = mem.ullAvailPhys;
    src.commitLimit = mem.ullTotalPageFile;
    src.commitAvail = mem.ullAvailPageFile;
    unsigned long long pages[2] = {0, 0}; // total, in use
    // The system calls the callback with the stdcall convention, as the platform documents it;
    // the toolchain's header declares the callback type without one, which matters on x86 only.
    // The cast goes through void (*)(), the one function type a cast does not warn about.
    const auto callback =
        reinterpret_cast<PENUM_PAGE_FILE_CALLBACKA>(reinterpret_cast<void (*)()>(AddPageFile));
    if (EnumPageFilesA(callback, pages)) {
        SYSTEM_INFO si = {};
        GetSystemInfo(&si);
        src.havePageFiles = true;
        src.pageFileTotal = pages[0] * si.dwPageSize;
        src.pageFileInUse = pages[1] * si.dwPageSize;
    }
    WindowsSwapFigures(src, status.swapAvail, status.swapMax);
    return true;
}

bool PlatformReadProcessStart(unsigned long long &wall) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
    wall = FromFileTime(created);
    return true;
}

bool PlatformReadProcessCpu(unsigned long long &cpu) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
    cpu = FromFileTime(kernel) + FromFileTime(user);
    return true;
}

unsigned long long PlatformGetWallTime() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

bool PlatformReadProcessMemory(unsigned long long &pageFaults, unsigned long long &workingSet) {
    PROCESS_MEMORY_COUNTERS counters;
    std::memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return false;
    pageFaults = counters.PageFaultCount;
    workingSet = counters.WorkingSetSize;
    return true;
}

eProcTimeResult PlatformGetProcessTime(unsigned processId, unsigned long long &cpu) {
    // The limited right is all the times need, and is granted for elevated and protected
    // processes, which refuse the full query right to other users' and unelevated callers.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return eProcTimeResult::eProcTimeNotOpened;
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    CloseHandle(process);
    if (!ok) return eProcTimeResult::eProcTimeNotRead;
    cpu = FromFileTime(kernel) + FromFileTime(user);
    return eProcTimeResult::eProcTimeRead;
}

} // namespace Quorvel::detail
