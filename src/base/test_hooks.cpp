/*
 * Defines the one hook table shared by the library and its tests.
 */
#include "base/test_hooks.h"

namespace Quorvel::detail {

// Its default member initializers leave every entry null at program start.
tTestHooks gTestHooks;

} // namespace Quorvel::detail
