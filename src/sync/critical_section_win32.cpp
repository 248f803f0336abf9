// Critical sections on Windows: the system's CRITICAL_SECTION, recursive by nature.
#include "qv_event.h"

#include "sync/sync_os.h"

#include <windows.h>

namespace Quorvel::detail {

// The shared code allocates this many bytes and passes the block to the functions below, which
// treat it as a CRITICAL_SECTION.
const std::size_t kCriticalSectionSize = sizeof(CRITICAL_SECTION);

void PlatformCreateCriticalSection(void *section) {
    InitializeCriticalSection(static_cast<CRITICAL_SECTION *>(section));
}

void PlatformDestroyCriticalSection(void *section) {
    // Releases only the system's resources; the block itself is freed by the caller afterwards.
    DeleteCriticalSection(static_cast<CRITICAL_SECTION *>(section));
}

void PlatformEnterCriticalSection(void *section) {
    EnterCriticalSection(static_cast<CRITICAL_SECTION *>(section));
}

void PlatformLeaveCriticalSection(void *section) {
    LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(section));
}

} // namespace Quorvel::detail
