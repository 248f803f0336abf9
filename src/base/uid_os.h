// The identifier generator's platform hook (internal): what a fork of the process needs.
#pragma once

namespace Quorvel::detail {

// Has prepare run in the forking thread just before every fork of the process, and parent in
// the parent and child in the child just after it. True when the handlers are in place; where
// processes are never forked (Windows) there is nothing to do and the result is true.
bool PlatformRegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

} // namespace Quorvel::detail
