// qvos version: the program's version, the version of the library headers it was built with, and
// the version of the library it runs with.
#include <cstdio>

#include "qv_os_version.h"
#include "qvos.h"

namespace {

int Version(int argc, char **) {
    if (argc != 1) return qvos::UsageError("version");
    const unsigned loaded = Quorvel::osGetLibraryVersion();
    std::printf("qvos %s\n", QVOS_VERSION);
    std::printf("built with qv_os %s\n", QV_OS_VERSION_STRING);
    std::printf("running with qv_os %u.%u.%u\n", loaded / 1000000, loaded / 1000 % 1000,
                loaded % 1000);
    return qvos::kOk;
}

QVOS_COMMAND("version", "version              print the version", Version);

} // namespace
