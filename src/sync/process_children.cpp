// The tracked children of the process functions and the remembered exit codes, on every platform.
#include "sync/process_children.h"

#include <new>

namespace Quorvel::detail {

std::mutex gChildLock;

namespace {

// The tracked children, newest first.
tChild *gChildren = nullptr;

void DropChildLocked(tChild *child) {
    for (tChild **link = &gChildren; *link; link = &(*link)->next) {
        if (*link == child) {
            *link = child->next;
            delete child;
            return;
        }
    }
}

void SeeEndedChildrenLocked() {
    for (tChild *child = gChildren; child;) {
        // Read before the look, which may free the record.
        tChild *next = child->next;
        int code = 0;
        bool known = false;
        SeeChildEndLocked(child, code, known);
        child = next;
    }
}

struct tEnded {
    unsigned pid;
    int code;
};

// A ring of the last kRememberedExitCodes codes, filled up to gEndedCount; id 0 marks a slot that
// was forgotten. It takes no memory of its own, so remembering a code never fails.
std::mutex gEndedLock;
tEnded gEnded[kRememberedExitCodes];
size_t gEndedCount = 0;
size_t gEndedNext = 0;

} // namespace

tChild *FindChildLocked(unsigned pid) {
    for (tChild *child = gChildren; child; child = child->next)
        if (child->pid == pid) return child;
    return nullptr;
}

eChildEnd SeeChildEndLocked(tChild *child, int &exitCode, bool &codeKnown) {
    bool known = false;
    const eChildEnd end = PlatformSeeChildEnd(*child, exitCode, known);
    if (end == eChildEnd::eRunning) return end;
    if (known) {
        codeKnown = true;
        RememberExitCode(child->pid, exitCode);
    }
    DropChildLocked(child);
    return end;
}

bool TrackChild(unsigned pid, void *handle) {
    ForgetExitCode(pid);
    std::lock_guard<std::mutex> lock(gChildLock);
    SeeEndedChildrenLocked();
    tChild *child = new (std::nothrow) tChild;
    if (!child) return false;
    child->pid = pid;
    child->handle = handle;
    child->next = gChildren;
    gChildren = child;
    return true;
}

void RememberExitCode(unsigned pid, int exitCode) {
    std::lock_guard<std::mutex> lock(gEndedLock);
    for (size_t i = 0; i < gEndedCount; ++i)
        if (gEnded[i].pid == pid) {
            gEnded[i].code = exitCode;
            return;
        }
    if (gEndedCount < kRememberedExitCodes) {
        gEnded[gEndedCount++] = {pid, exitCode};
        return;
    }
    // The oldest code makes room.
    gEndedNext %= gEndedCount;
    gEnded[gEndedNext++] = {pid, exitCode};
}

bool RecallExitCode(unsigned pid, int &exitCode) {
    std::lock_guard<std::mutex> lock(gEndedLock);
    for (size_t i = 0; i < gEndedCount; ++i)
        if (gEnded[i].pid == pid) {
            exitCode = gEnded[i].code;
            return true;
        }
    return false;
}

void ForgetExitCode(unsigned pid) {
    std::lock_guard<std::mutex> lock(gEndedLock);
    for (size_t i = 0; i < gEndedCount; ++i)
        if (gEnded[i].pid == pid) gEnded[i].pid = 0;
}

} // namespace Quorvel::detail
