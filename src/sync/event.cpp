// Events: creation with its failure report, the wait's argument checks and the two shared
// events made at load.
#include "qv_event.h"
#include "base/error_codes.h"

#include "qv_error.h"
#include "sync/sync_os.h"
#include "base/library.h"

namespace Quorvel {

namespace {
const char kModule[] = "osevent";
} // namespace

namespace {

void *gSignalledEvent = nullptr;
void *gNonSignalledEvent = nullptr;

} // namespace

bool osCreateEvent(cQV_Error *err, bool signalled, void *&event) {
    event = detail::PlatformCreateEvent(signalled);
    if (!event) {
        // The message text is part of the interface, including its "WSAGetLastError()" label.
        return QV_FAIL(err, kErrSystem, "Failed to create event. WSAGetLastError()=%d",
                       osGetSysError());
    }
    return true;
}

void osDestroyEvent(void *&event) {
    if (!event) return;
    detail::PlatformDestroyEvent(event);
    event = nullptr;
}

void osSetEvent(void *&event) {
    if (event) detail::PlatformSetEvent(event);
}

void osResetEvent(void *&event) {
    if (event) detail::PlatformResetEvent(event);
}

int osWaitForEvents(int count, void **events, unsigned timeout) {
    if (count < 1 || count > detail::kMaxWaitEvents || !events) return -1;
    for (int i = 0; i < count; ++i) {
        if (!events[i]) return -1;
        // Windows refuses a wait that names one event twice; refusing it everywhere keeps the
        // result the same on every platform.
        for (int j = 0; j < i; ++j) {
            if (events[j] == events[i]) return -1;
        }
    }
    return detail::PlatformWaitForEvents(count, events, timeout);
}

void *&osGetSignalledEvent() {
    return gSignalledEvent;
}

void *&osGetNonSignalledEvent() {
    return gNonSignalledEvent;
}

namespace detail {

void InitSharedEvents() {
    osCreateEvent(nullptr, true, gSignalledEvent);
    osCreateEvent(nullptr, false, gNonSignalledEvent);
}

void FiniSharedEvents() {
    osDestroyEvent(gSignalledEvent);
    osDestroyEvent(gNonSignalledEvent);
}

} // namespace detail

} // namespace Quorvel
