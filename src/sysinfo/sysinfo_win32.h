// What the Windows system information file offers its tests beside the seam (internal).
#pragma once

#include "sysinfo/sysinfo_os.h"

namespace Quorvel::detail {

// Opens the performance counter at `path` as PlatformOpenCpuLoadCounter opens the processor-load
// counter: the status, 0 on success, and on failure the step that failed with nothing left open.
long OpenCounterAt(const char *path, tCpuLoadCounter &counter, eCounterOpenStep &failedAt);

} // namespace Quorvel::detail
