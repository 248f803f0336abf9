// A text buffer with room on the stack for the common case and on the heap beyond it, for the
// path forms the platform files build for each call.
#pragma once

#include <cstddef>
#include <new>

namespace Quorvel::detail {

template <class Ch, std::size_t kSmall> class tSmallText {
public:
    tSmallText() = default;
    tSmallText(const tSmallText &) = delete;
    tSmallText &operator=(const tSmallText &) = delete;
    ~tSmallText() { delete[] _heap; }

    // Room for n units; null when the memory cannot be had.
    Ch *Room(std::size_t n) {
        if (n <= kSmall) return _text = _small;
        delete[] _heap;
        _heap = new (std::nothrow) Ch[n];
        return _text = _heap;
    }
    const Ch *Text() const { return _text; }
    operator const Ch *() const { return _text; }

private:
    Ch _small[kSmall];
    Ch *_heap = nullptr;
    Ch *_text = _small;
};

} // namespace Quorvel::detail
