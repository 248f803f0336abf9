// The one check of every fuzz target: a broken promise prints what broke, named after the target
// (QV_FUZZ_TARGET, set by fuzz/CMakeLists.txt), and aborts, which libFuzzer reports as a finding
// and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace {

inline void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", QV_FUZZ_TARGET, what);
        std::abort();
    }
}

} // namespace
