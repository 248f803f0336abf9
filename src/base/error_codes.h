// The one way the library fills an error record at a failure, with the codes of eQV_ErrorCode.
#pragma once

#include "qv_error.h"

// Fills *err (when not null) with code, the translation unit's kModule and the current line,
// formats the message, and yields false (true for kErrNone). Every failure of the library is
// reported through it, so that a failure names its module and line the same way everywhere.
#define QV_FAIL(err, code, ...)                                                                    \
    ::Quorvel::cQV_Error::SetFormat((err), (code), kModule, __LINE__, __VA_ARGS__)
