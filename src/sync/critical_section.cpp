// Critical sections: the library allocates and owns the platform's recursive lock object.
#include "qv_event.h"

#include "base/error_codes.h"
#include "sync/sync_os.h"

#include <new>

namespace Quorvel {

namespace {
const char kModule[] = "osmutex";
} // namespace

bool osCreateCriticalSection(cQV_Error *err, void *&section) {
    // Raw block of the platform's kCriticalSectionSize bytes; the platform code builds its lock
    // inside it, and osDestroyCriticalSection frees it with the matching operator delete.
    void *created = ::operator new(detail::kCriticalSectionSize, std::nothrow);
    if (!created) {
        return QV_FAIL(err, kErrMemory, "Failed to allocate memory. Requested size:%d",
                       static_cast<int>(detail::kCriticalSectionSize));
    }
    detail::PlatformCreateCriticalSection(created);
    // Written only on success: after a failed allocation the caller's variable keeps its old
    // value.
    section = created;
    return true;
}

void osDestroyCriticalSection(void *&section) {
    if (!section) return;
    detail::PlatformDestroyCriticalSection(section);
    ::operator delete(section);
    // Cleared so that a repeated destroy, enter or leave becomes a no-op.
    section = nullptr;
}

void osEnterCriticalSection(void *&section) {
    if (section) detail::PlatformEnterCriticalSection(section);
}

void osLeaveCriticalSection(void *&section) {
    if (section) detail::PlatformLeaveCriticalSection(section);
}

} // namespace Quorvel
