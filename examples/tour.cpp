// A short tour of the library, one block per family; the API reference shows each block.
//
//   tour FOLDER      works in FOLDER (which must exist) and prints what each block found
//
// Every block checks its own result, so that the program fails when a shown call stops doing
// what the reference says it does.
#include <qv_os.h>

#include <cstdio>
#include <cstring>

using namespace Quorvel;

namespace {

int failures = 0;

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "tour: %s failed\n", what);
        ++failures;
    }
}

//! [list]
// An item carries its own links: the list allocates nothing.
struct tJob : cQV_List2Item {
    int id;
    explicit tJob(int i) : id(i) {}
};
//! [list]

//! [thread]
unsigned Work(void *arg) {
    osSetEvent(*static_cast<void **>(arg)); // tell the starter the work is done
    return 7;                               // the thread's exit code
}
//! [thread]

void Strings() {
    //! [string]
    cQV_String name("Server");
    name += "-01";
    name.MakeLower(); // "server-01"; only ASCII letters fold
    int used = 0;
    const int port = cQV_String::ToLong("8080/tcp", &used, 10); // 8080, used = 4
    char number[32];
    cQV_DataConv::DblToStr(0.1, number); // "0.1", '.' whatever the locale
    //! [string]
    Check(name == "server-01" && port == 8080 && used == 4 && std::strcmp(number, "0.1") == 0,
          "strings");
    std::printf("string: %s %d %s\n", (const char *)name, port, number);
}

void Errors() {
    //! [error]
    cQV_Error error, copy;
    if (!osDeleteFile(&error, "no/such/folder/file.txt")) {
        // code 3, module "osio", an English message; the text form can be stored and read back
        cQV_String stored = error.ToString(); // "3:<line>:4:osio:<length>:<message>"
        copy.FromString(stored);              // the same four fields again
        std::printf("error: %s\n", (const char *)stored);
    }
    //! [error]
    Check(error.code == kErrFile && error.file == "osio" && copy.code == kErrFile &&
              copy.text == error.text,
          "errors");
}

void Lists() {
    //! [list-use]
    tJob a(1), b(2), c(3);
    ctQV_List2<tJob> jobs;
    jobs.PushBack(&a);
    jobs.PushBack(&c);
    jobs.InsertAfter(&a, &b); // 1 2 3
    int sum = 0;
    for (tJob *job = jobs.GetFirst(); job; job = jobs.GetNext(job))
        sum = sum * 10 + job->id;
    jobs.Pop(&b); // unlinks b; the items stay the caller's
    while (jobs.PopFirst()) {
    }
    //! [list-use]
    Check(sum == 123 && !b.IsInList(), "lists");
    std::printf("list: %d\n", sum);
}

void Identifiers() {
    //! [uid]
    cQV_Uid first, second;
    first.Generate();
    second.Generate(); // never equal to first within one process
    cQV_Uid read;
    read.FromString(first.ToString()); // "0x" and 32 hex digits
    //! [uid]
    Check(first != second && read == first, "identifiers");
    std::printf("uid: %s\n", (const char *)first.ToString());
}

void Time() {
    //! [time]
    cQV_SysTime start;
    start.GetSysTime(); // UTC, nanoseconds since 1970
    osSleep(20);
    const unsigned elapsed = start.GetTiming(); // milliseconds since start
    cQV_String now = osGetLocalTimeStr();       // "Sun Dec  6 22:54:02 2026\n"
    //! [time]
    Check(elapsed >= 19 && now.Length() > 20, "time");
    std::printf("time: %u ms, %s", elapsed, (const char *)now);
}

void Logs(const char *folder) {
    cQV_Error error;
    //! [log]
    cQV_Log *log = cQV_Log::Create(&error, folder, "logs", nullptr, "tour", nullptr);
    if (log) {
        cQV_Log::Log(log, 1, __FILE__, __LINE__, "started with %d jobs", 3);
        cQV_Log::Log(log, 5, __FILE__, __LINE__, "not written: above the output level 2");
        delete log; // closes the file
    }
    //! [log]
    cQV_String path = folder;
    osEnsureTrailingSlash(path);
    path += "logs";
    osEnsureTrailingSlash(path);
    path += "tour.log";
    Check(log && osFileIsExist(path), "logs");
}

void Paths() {
    //! [path]
    cQV_String path = "data/reports\\2026.txt";
    osEnsureCorrectDirSlash(path);               // native separators throughout
    cQV_String name = osExtractFilename(path);   // "2026.txt"
    cQV_String ext = osExtractFileExt(path);     // "txt"
    osChangeFileExt(path, "csv");                // ".../2026.csv"
    cQV_String folder = osExtractFilepath(path); // "data/reports/" (native separators)
    //! [path]
    Check(name == "2026.txt" && ext == "txt" && osExtractFileExt(path) == "csv" &&
              folder.Length() == 13,
          "paths");
    std::printf("path: %s\n", (const char *)path);
}

void Files(const char *folder) {
    cQV_String path = folder;
    osEnsureTrailingSlash(path);
    path += "tour.txt";
    //! [file]
    void *file = osFileOpen(path, eFileOpenWrite | eFileOpenCreate, 0);
    const void *const invalid = (void *)-1; // raw handles are invalid as (void *)-1, not null
    unsigned int written = 0;
    if (file != invalid) {
        osFileWrite(file, reinterpret_cast<const unsigned char *>("hello\n"), 6, written);
        osFileClose(file); // sets the handle to (void *)-1
    }
    cQV_Error error;
    cQV_String text;
    const bool read = osReadFileTxt(&error, path, text, 1024); // "hello\n"
    //! [file]
    Check(written == 6 && file == invalid && read && text == "hello\n", "files");
    osDeleteFile(&error, path);
}

void Threads() {
    //! [thread-use]
    cQV_Error error;
    void *done = nullptr;
    if (!osCreateEvent(&error, false, done)) return;
    void *thread = osCreateThread(&error, Work, &done, nullptr);
    const int which = thread ? osWaitForEvents(1, &done, 5000) : -1; // 0: the event was set
    osCloseThread(thread); // waits for the thread to end and releases it
    osDestroyEvent(done);
    //! [thread-use]
    Check(which == 0 && !thread && !done, "threads");
}

void Mutexes() {
    //! [mutex]
    void *lock = nullptr;
    cQV_Error error;
    if (osCreateCriticalSection(&error, lock)) {
        osEnterCriticalSection(lock);
        // ... touch what the lock guards ...
        osLeaveCriticalSection(lock);
        osDestroyCriticalSection(lock);
    }
    //! [mutex]
    Check(!lock, "mutexes");
}

void Processes() {
    //! [process]
    unsigned self = osGetCurrentProcessId();
    const bool alive = osIsProcessExist(self); // a process is named by its id; 0 is none
    //! [process]
    Check(self != 0 && alive, "processes");
}

void Addresses() {
    //! [address]
    tQV_InetAddress addr = {};
    const char *text = "192.168.1.20";
    const bool ok = osParseIpAddress(addr, text, 0, nullptr); // length 0: up to the NUL
    addr.port = 8080;                                         // the readers leave the port alone
    cQV_String shown = osGetIpString(addr);                   // "192.168.1.20:8080"
    cQV_String stored = EncodeIpAddress(addr);                // "192.168.1.20", no port
    tQV_InetAddress local = {};
    osCreateLocalhostIp(eSoctFamilyIPv6, local); // ::1
    //! [address]
    Check(ok && shown == "192.168.1.20:8080" && stored == "192.168.1.20", "addresses");
    std::printf("address: %s, local %s\n", (const char *)shown, (const char *)osGetIpString(local));
}

void Resolution() {
    //! [resolve]
    cQV_Error error;
    unsigned *ipv4 = nullptr;
    tQV_Ip6 *ipv6 = nullptr;
    unsigned ipv6Count = 0;
    // A numeric host needs no name service; names go through the system's resolver.
    const unsigned total = osGetHostAddr(&error, "127.0.0.1", ipv4, ipv6, ipv6Count);
    delete[] ipv4; // the caller releases both arrays
    delete[] ipv6;
    tNetInterfaceInfo *list = nullptr;
    const int interfaces = osNetGetInterfaces(list); // up, not loopback
    delete[] list;
    cQV_String host = osGetHostName(); // "localhost" when the system cannot tell
    //! [resolve]
    Check(total >= 1 && ipv6Count == 0 && interfaces >= 0 && host.Length() > 0, "resolution");
    std::printf("resolve: %s, %d interfaces\n", (const char *)host, interfaces);
}

void Storage() {
    //! [storage]
    cMemoryIO stream; // the same calls work on a file (cFileIO)
    stream.WriteUlong(42);
    stream.WriteBytes(1, reinterpret_cast<const unsigned char *>(" "));
    stream.WriteLong(-5);
    stream.Seek(0);
    unsigned int value = 0;
    unsigned char blank = 0;
    int negative = 0;
    const bool ok =
        stream.ReadUlong(value) && stream.ReadBytes(1, &blank) && stream.ReadLong(negative);
    //! [storage]
    Check(ok && value == 42 && negative == -5, "storage");
}

void System() {
    //! [sysinfo]
    const int cpus = cQV_SysInfo::GetCpuCount();
    const unsigned long long ram = cQV_SysInfo::GetRamSize(); // read once, when the library loads
    cQV_String os = cQV_SysInfo::GetOsShortName();            // "Debian 12 x64", "Win10 x64", ...
    //! [sysinfo]
    Check(cpus > 0 && ram > 0 && os.Length() > 0, "system facts");
    std::printf("system: %d processors, %llu MB, %s\n", cpus, ram >> 20, (const char *)os);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tour FOLDER\n");
        return 2;
    }
    Strings();
    Errors();
    Lists();
    Identifiers();
    Time();
    Logs(argv[1]);
    Paths();
    Files(argv[1]);
    Threads();
    Mutexes();
    Processes();
    Addresses();
    Resolution();
    Storage();
    System();
    if (failures) return 1;
    std::printf("tour: every block did what it shows\n");
    return 0;
}
