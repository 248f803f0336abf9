// Allocation failures of the monitors: one chosen nothrow allocation on the calling thread fails
// (alloc_steps.h).
#include "alloc_steps.h"

#include "sysinfo/monitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

using namespace Quorvel;
using allocsteps::FailNthAllocation;

namespace {

// For each monitor, failing the first allocation must make Create return null and report a memory
// error whose size is that of the concrete object, cSysLoadMon or cProcStatMon.
TEST(MonitorAllocFailure, CreateReportsTheObjectSize) {
    struct Case {
        const char *what;
        bool (*create)(cQV_Error *);
        size_t size;
    } cases[] = {
        {"system monitor",
         [](cQV_Error *e) {
             iQV_SysLoadMon *m = iQV_SysLoadMon::Create(e, eSysLoadCpu);
             const bool made = m != nullptr;
             // Deleting null does nothing, so the lambda can delete in both outcomes.
             delete m;
             return made;
         },
         sizeof(cSysLoadMon)},
        {"process monitor",
         [](cQV_Error *e) {
             iQV_ProcStatMon *m = iQV_ProcStatMon::Create(e);
             const bool made = m != nullptr;
             delete m;
             return made;
         },
         sizeof(cProcStatMon)},
    };
    for (const Case &c : cases) {
        cQV_Error err;
        bool created;
        {
            // The failure covers only Create; building the expected message afterwards allocates
            // normally.
            FailNthAllocation fail(1);
            created = c.create(&err);
        }
        EXPECT_FALSE(created) << c.what;
        EXPECT_EQ(err.code, kErrMemory) << c.what;
        EXPECT_STREQ(err.file, "ossysinfo");
        EXPECT_EQ(std::string(err.text),
                  "Failed to allocate memory. Requested size:" + std::to_string(c.size))
            << c.what;
    }
}

} // namespace
