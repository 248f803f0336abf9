// Whether a shared library is mapped into the running process, asked of the system itself: on
// Linux the process's own mapping list (/proc/self/maps), on Windows the loader's module list.
#pragma once

#include <string>

namespace qvtest {

// True when the library at `path` is loaded in this process. On Linux any mapping of the file
// counts (the path is compared after resolving links); on Windows the loader is asked for a module
// of that file name.
bool IsModuleLoaded(const std::string &path);

} // namespace qvtest
