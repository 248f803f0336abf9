// Parsers over the text the system hands over about processes (internal); no platform call here,
// so that they are tested on stored samples on every platform.
#pragma once

namespace Quorvel::detail {

// What a process status text tells about a process.
enum class eProcState {
    eMissing, // no such process: the id names none, or names a thread of another process
    eEnded,   // it has ended and waits to be reaped
    eRunning,
    eUnknown, // the text does not tell
};

// The state of process `pid` from the text of /proc/<pid>/status (`text` holds what was read;
// empty when the file read nothing, as for a process that went away meanwhile). A thread id that
// is not a process id (its thread group id differs) counts as missing. A zombie whose other
// threads still run is a process whose main thread has ended, not an ended process.
eProcState ParseProcStatus(const char *text, long pid);

} // namespace Quorvel::detail
