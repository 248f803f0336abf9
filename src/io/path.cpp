// Path text functions. Pure text work, the same on every platform except for the
// separator written (kIoDirSep).
#include "qv_path.h"
#include "base/error_codes.h"

#include <cstring>

#include "io/io_path_os.h"
#include "base/string_util.h"

namespace Quorvel {

using detail::kIoDirSep;

namespace {

// Both slash kinds count as separators when reading a path, whatever the platform; only the
// rewriting functions below write kIoDirSep.
inline bool IsSep(char c) {
    return c == '\\' || c == '/';
}

const char kModule[] = "osio";

// Position of the last separator, or -1.
int LastSep(const char *path) {
    // Stays -1 when no separator is found; for "a/b\c" the scan ends with last = 3.
    int last = -1;
    for (int i = 0; path[i]; ++i)
        if (IsSep(path[i])) last = i;
    return last;
}

// Assigns the first n bytes of text to out.
bool AssignPart(cQV_String &out, const char *text, unsigned n) {
    cQV_String part;
    // Building into a local first leaves out untouched when AssignBytes fails.
    if (!detail::AssignBytes(part, text, n)) return false;
    out = part;
    return true;
}

// Splits "server\rest" (the text after the two leading separators).
bool SplitServer(const char *afterSlashes, cQV_String &server, cQV_String &share) {
    // Only a backslash splits server from share, so "srv\docs\a" gives server "srv" and share
    // "docs\a", while "srv/docs" is all server with an empty share.
    const char *end = strchr(afterSlashes, '\\');
    if (!end)
        return AssignPart(server, afterSlashes, static_cast<unsigned>(strlen(afterSlashes))) &&
               AssignPart(share, "", 0);
    return AssignPart(server, afterSlashes, static_cast<unsigned>(end - afterSlashes)) &&
           AssignPart(share, end + 1, static_cast<unsigned>(strlen(end + 1)));
}

} // namespace

void osChangeFileExt(cQV_String &path, const char *ext) {
    const char *text = path;
    int len = static_cast<int>(strlen(text));
    int cut = len;
    // Scanning back stops at the first separator, so a dot in a folder name is never taken for an
    // extension: "dir.v2/file" keeps cut = len and becomes "dir.v2/file.ext", while "a/b.txt" with
    // "md" cuts at 3 and gives "a/b.md".
    for (int i = len - 1; i >= 0; --i) {
        if (IsSep(text[i])) break;
        if (text[i] == '.') {
            cut = i;
            break;
        }
    }
    cQV_String result;
    // With cut 0, as for ".profile", nothing is kept and the result is just "." plus ext.
    if (cut > 0) AssignPart(result, text, static_cast<unsigned>(cut));
    result += ".";
    result += ext;
    path = result;
}

cQV_String osExtractFileExt(const char *path) {
    if (!path) return cQV_String();
    // Returns the text after the last dot of the leaf, without the dot: "x.tar.gz" gives "gz" and
    // "a.b/c" gives empty.
    for (int i = static_cast<int>(strlen(path)) - 1; i >= 0; --i) {
        if (IsSep(path[i])) break;
        if (path[i] == '.') return cQV_String(path + i + 1);
    }
    return cQV_String();
}

cQV_String osExtractFilename(const char *path) {
    if (!path) return cQV_String();
    int sep = LastSep(path);
    // A path ending in a separator is returned whole, so "a/b/" yields "a/b/", not an empty name.
    if (sep < 0 || path[sep + 1] == 0) return cQV_String(path);
    return cQV_String(path + sep + 1);
}

cQV_String osExtractFilepath(const char *path) {
    cQV_String result;
    if (!path) return result;
    int sep = LastSep(path);
    // The separator is kept: for "a/b/c.txt", sep is 3 and four bytes give "a/b/"; with no
    // separator the result is empty.
    if (sep >= 0) AssignPart(result, path, static_cast<unsigned>(sep) + 1);
    return result;
}

void osEnsureCorrectDirSlash(cQV_String &path) {
    unsigned len = path.Length();
    for (unsigned i = 0; i < len; ++i)
        if (IsSep(path[static_cast<int>(i)])) path[static_cast<int>(i)] = kIoDirSep;
}

void osEnsureNoTrailingSlash(cQV_String &path) {
    unsigned len = path.Length();
    // Only one separator goes, so "a//" becomes "a/".
    if (len && IsSep(path[static_cast<int>(len) - 1]))
        path[static_cast<int>(len) - 1] = 0; // the string keeps no length: the NUL shortens it
}

void osEnsureTrailingSlash(cQV_String &path) {
    unsigned len = path.Length();
    // An empty path gets no separator added.
    if (len && !IsSep(path[static_cast<int>(len) - 1])) {
        const char sep[2] = {kIoDirSep, 0};
        path += sep;
    }
}

bool osIsUncPath(const char *path) {
    // Two leading separators of either kind, but not the "\\?" forms whose third character is '?'.
    return path && IsSep(path[0]) && IsSep(path[1]) && path[2] != '?';
}

bool osIsUniPath(const char *path) {
    // Null, empty or separator-free text counts as a pair; otherwise a '|' must come before the
    // first separator: "a|b/c" is true, "a/b|c" false.
    if (!path) return true;
    for (const char *p = path; *p; ++p) {
        if (*p == '|') return true;
        if (IsSep(*p)) return false;
    }
    return true;
}

void osEncodeUniPath(const char *first, const char *second, cQV_String &uni) {
    cQV_String result(first);
    result += "|";
    result += second;
    uni = result;
}

bool osDecodeUniPath(const char *uni, cQV_String &first, cQV_String &second) {
    if (!uni) uni = "";
    const char *p = uni;
    // A separator before the '|' rejects the text, and first and second are left as they were.
    for (; *p && *p != '|'; ++p)
        if (IsSep(*p)) return false;
    cQV_String a, b;
    if (!AssignPart(a, uni, static_cast<unsigned>(p - uni))) return false;
    // Without a '|' second ends up empty: "abc" gives first "abc", second "".
    if (*p == '|' && !AssignPart(b, p + 1, static_cast<unsigned>(strlen(p + 1)))) return false;
    first = a;
    second = b;
    return true;
}

void osMakeLocalPath(cQV_String &path) {
    const char *text = path;
    // Reading text[1] is in bounds because text[0] is not the terminator.
    if (!text[0] || text[1] != ':') return;
    const char device[3] = {text[0], ':', 0};
    cQV_String target;
    if (!detail::PlatformDriveSubstitute(device, target)) return;
    // A substitution's target reads "\??\D:\folder"; other devices stay as they are.
    if (strncmp(target, "\\??\\", 4) != 0) return;
    const char *drive = static_cast<const char *>(target) + 4;
    if (!drive[0] || drive[1] != ':') return;
    cQV_String result(drive);
    result += text + 2;
    path = result;
}

bool osConvertToUnc(cQV_Error *error, const char *path, cQV_String &server, cQV_String &share) {
    if (!path) path = "";
    if (osIsUncPath(path)) {
        // osIsUncPath also accepts forward slashes, but only a backslash pair is split;
        // "//srv/share" fails here.
        if (path[0] != '\\' || path[1] != '\\')
            return QV_FAIL(error, kErrFile, "Failed to convert [%s] to UNC path: Invalid path",
                           path);
        return SplitServer(path + 2, server, share);
    }

    // Any other path is made full before the platform is asked for its universal name, which must
    // itself begin with two backslashes to be split.
    cQV_String fullPath = detail::PlatformFullPath(path);
    cQV_String universal;
    switch (detail::PlatformUniversalName(fullPath, universal)) {
    case detail::kIoUniversalDone: {
        const char *name = universal;
        if (name[0] == '\\' && name[1] == '\\') return SplitServer(name + 2, server, share);
        return QV_FAIL(error, kErrFile,
                       "Failed to convert [%s] to UNC path: Invalid data received "
                       "from WNetGetUniversalName:%s",
                       path, name);
    }
    case detail::kIoUniversalBadDevice:
        return QV_FAIL(
            error, kErrFile,
            "Failed to convert [%s] to UNC path: ERROR_BAD_DEVICE (The string is invalid path.)",
            static_cast<const char *>(fullPath));
    case detail::kIoUniversalUnavailable:
        return QV_FAIL(
            error, kErrFile,
            "Failed to convert [%s] to UNC path: ERROR_CONNECTION_UNAVAIL (There is no current "
            "connection to the remote device, but there is a remembered (persistent) connection "
            "to it.)",
            static_cast<const char *>(fullPath));
    case detail::kIoUniversalNotSupported:
        return QV_FAIL(error, kErrFile,
                       "Failed to convert [%s] to UNC path: ERROR_NOT_SUPPORTED "
                       "(Network provider does not support UNC names)",
                       static_cast<const char *>(fullPath));
    default:
        // Not a network path (a local drive, no network): false, nothing to report.
        return false;
    }
}

} // namespace Quorvel
