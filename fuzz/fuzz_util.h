// Helpers of the fuzz targets. Check is every target's one check: a broken promise prints what
// broke, named after the target (QV_FUZZ_TARGET, set by fuzz/CMakeLists.txt), and aborts, which
// libFuzzer reports as a finding and keeps the input of.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

inline void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", QV_FUZZ_TARGET, what);
        std::abort();
    }
}

// The input in a block of exactly its size, so that the sanitizer catches a read past its end.
inline std::unique_ptr<char[]> ExactCopy(const unsigned char *data, size_t size) {
    std::unique_ptr<char[]> text(new char[size]);
    std::memcpy(text.get(), data, size);
    return text;
}

} // namespace
