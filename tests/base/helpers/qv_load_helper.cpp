// Child program for the load-sequence tests: loads and unloads the library at run time.
//   qv_load_helper COUNT
// COUNT rounds, each on a new thread while the main thread waits for it (at most 20 s each). A
// round checks that the library is not mapped, loads it, and checks that the load sequence ran:
// the shared signalled event is signalled. It then resets that event, so that only a new run of
// the load sequence can make it signalled again in the next round. A second thread takes a second
// reference to the library, makes and destroys an event through it and lets it go again; the
// library must stay mapped while the first reference is held and be gone after that one is let
// go.
// Exit status: 0 every round went through; 2 bad arguments; 3 a round hung (a deadlock in the
// loader); 4 the library could not be loaded or lacked a function; 5 an event could not be made;
// 6 the library stayed mapped after its last unload; 7 the loaded library was not seen mapped;
// 8 the shared signalled event was not signalled after a load (the load sequence did not run);
// 9 the library went away while a reference to it was held.
#include "qv_event.h"
#include "support/loaded_module.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

enum eResult {
    kOk = 0,
    kHung = 3,
    kNoLibrary = 4,
    kNoEvent = 5,
    kStillMapped = 6,
    kNotSeenMapped = 7,
    kLoadSequenceMissing = 8,
    kGoneTooEarly = 9,
};

#ifdef _WIN32
const char kLibrary[] = "qv_os.dll";
#else
const char kLibrary[] = QV_OS_LIBRARY_FILE;
#endif

// The exported names of the functions used (the compilers here mangle alike on both systems).
const char kCreateEvent[] = "_ZN7Quorvel13osCreateEventEPNS_9cQV_ErrorEbRPv";
const char kDestroyEvent[] = "_ZN7Quorvel14osDestroyEventERPv";
const char kResetEvent[] = "_ZN7Quorvel12osResetEventERPv";
const char kWaitForEvents[] = "_ZN7Quorvel15osWaitForEventsEiPPvj";
const char kGetSignalledEvent[] = "_ZN7Quorvel19osGetSignalledEventEv";

void *Load() {
#ifdef _WIN32
    return LoadLibraryA(kLibrary);
#else
    return dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
#endif
}

void Unload(void *lib) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(lib));
#else
    dlclose(lib);
#endif
}

template <typename F> F Find(void *lib, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<F>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(lib), name)));
#else
    return reinterpret_cast<F>(dlsym(lib, name));
#endif
}

// A second reference, taken and let go on a thread of its own, that uses the library meanwhile.
int UseFromAnotherThread() {
    void *lib = Load();
    if (!lib) return kNoLibrary;
    auto create = Find<decltype(&Quorvel::osCreateEvent)>(lib, kCreateEvent);
    auto destroy = Find<decltype(&Quorvel::osDestroyEvent)>(lib, kDestroyEvent);
    int result = kOk;
    if (!create || !destroy) {
        result = kNoLibrary;
    } else {
        void *event = nullptr;
        if (!create(nullptr, true, event) || !event) result = kNoEvent;
        destroy(event);
    }
    Unload(lib);
    return result;
}

int OneRound() {
    if (qvtest::IsModuleLoaded(kLibrary)) return kStillMapped;
    void *lib = Load();
    if (!lib) return kNoLibrary;
    auto reset = Find<decltype(&Quorvel::osResetEvent)>(lib, kResetEvent);
    auto wait = Find<decltype(&Quorvel::osWaitForEvents)>(lib, kWaitForEvents);
    auto signalled = Find<decltype(&Quorvel::osGetSignalledEvent)>(lib, kGetSignalledEvent);
    int result = kOk;
    if (!reset || !wait || !signalled) {
        result = kNoLibrary;
    } else if (!qvtest::IsModuleLoaded(kLibrary)) {
        result = kNotSeenMapped;
    } else {
        void *&shared = signalled();
        if (wait(1, &shared, 0) != 0) {
            result = kLoadSequenceMissing;
        } else {
            reset(shared);
            std::thread other([&result] { result = UseFromAnotherThread(); });
            other.join();
            if (result == kOk && !qvtest::IsModuleLoaded(kLibrary)) result = kGoneTooEarly;
        }
    }
    Unload(lib);
    if (result == kOk && qvtest::IsModuleLoaded(kLibrary)) result = kStillMapped;
    return result;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const int count = std::atoi(argv[1]);
    for (int i = 0; i < count; ++i) {
        std::packaged_task<int()> task(OneRound);
        std::future<int> done = task.get_future();
        std::thread worker(std::move(task));
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "round %d hung\n", i);
            std::fflush(stderr);
            std::_Exit(kHung);
        }
        worker.join();
        if (const int r = done.get()) {
            std::fprintf(stderr, "round %d failed with %d\n", i, r);
            return r;
        }
    }
    return kOk;
}
