// Internal seams of the configuration reader and writer, for tests.
#pragma once

#include <cstddef>

#include "io/io_save.h"

namespace Quorvel::detail {

// Writes one block of a save through the hook and the file seam.
bool CfgWriteBlock(tIoSave &save, const char *data, size_t n);

} // namespace Quorvel::detail
