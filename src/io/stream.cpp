// The mode text a platform opens its streams with (io_stream_os.h).
#include "io/io_stream_os.h"

#include <cstring>

namespace Quorvel::detail {

bool StreamModeWithFlag(const char *mode, char flag, char *out, std::size_t outSize) {
    if (!mode || !mode[0] || std::strchr(mode, flag)) return false;
    const std::size_t length = std::strlen(mode);
    if (length + 2 > outSize) return false;
    out[0] = mode[0];
    out[1] = flag;
    std::memcpy(out + 2, mode + 1, length); // the rest and its terminator
    return true;
}

} // namespace Quorvel::detail
