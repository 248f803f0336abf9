// The one way library code that uses the standard containers keeps their out-of-memory exception
// inside the library: the operation's body runs in NoThrowAlloc, once, at the outermost internal
// function of the operation, which then reports its own memory failure. Memory the library keeps
// for a caller is taken with new (std::nothrow) and checked where it is taken instead.
#pragma once

#include <new>

namespace Quorvel::detail {

// Runs body; true when it ran to its end, false when memory ran out on the way (std::bad_alloc),
// in which case whatever body built is already released by the containers' own destructors.
template <typename F> bool NoThrowAlloc(F &&body) noexcept {
    try {
        body();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace Quorvel::detail
