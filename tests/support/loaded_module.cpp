/*
 * Answers whether a library is loaded. On Windows it asks the loader for a module with the path's
 * file name. Elsewhere it resolves the path and compares it with the file column of each line in
 * the process's own mapping list.
 */
#include "loaded_module.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvtest {

#ifdef _WIN32

bool IsModuleLoaded(const std::string &path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return GetModuleHandleA(name.c_str()) != nullptr;
}

#else

bool IsModuleLoaded(const std::string &path) {
    std::error_code ec;
    // A path that cannot be resolved, such as a missing file, counts as not loaded.
    const std::filesystem::path wanted = std::filesystem::canonical(path, ec);
    if (ec) return false;
    // Each line: address range, permissions, offset, device, inode, then the file's path.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, file;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, file);
        if (!file.empty() && file == wanted.string()) return true;
    }
    return false;
}

#endif

} // namespace qvtest
