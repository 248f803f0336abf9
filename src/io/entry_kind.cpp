/*
 * Maps attribute bits to an entry kind: unreadable means missing, then links, then directories,
 * else files.
 */
#include "io/entry_kind.h"

namespace Quorvel::detail {

eIoEntry IoClassifyEntry(uint32_t attributes, bool tagRead, uint32_t tag) {
    if (attributes == kIoAttrInvalid) return eIoEntryMissing;
    // Tested before the directory bit, so a reparse point marked as a directory still counts as a
    // link.
    if ((attributes & kIoAttrReparsePoint) && (!tagRead || (tag & kIoTagNameSurrogate)))
        return eIoEntryLink;
    return (attributes & kIoAttrDirectory) ? eIoEntryDirectory : eIoEntryFile;
}

} // namespace Quorvel::detail
