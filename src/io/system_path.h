// The form in which a path goes to the system's wide-character file calls, written once over any
// character type so that every platform's tests check it (the Windows file uses wchar_t).
//
// The system's plain path parsing stops at 260 characters (248 for a new folder). A path whose
// full form is shorter goes to the system as it was given, so that everything the plain parsing
// does (device names such as "NUL", the current folder of another drive) stays as it was. A
// longer path goes in the extended form "\\?\C:\dir\name" or "\\?\UNC\server\share\dir\name",
// which the system takes literally; so the work of the plain parsing is done here first: a
// relative path is joined to the current folder, '/' becomes '\', repeated separators fold into
// one, "." goes, ".." takes back one name (never the drive or the server and share), and trailing
// dots and spaces of the last name go.
#pragma once

#include <cstddef>

namespace Quorvel::detail {

// A full form of at least this many characters goes to the system in the extended form.
constexpr std::size_t kIoExtendedFrom = 248;

// The room SystemPathForm needs in `out`, NUL included, for a path and a base of these lengths.
constexpr std::size_t SystemPathRoom(std::size_t pathLen, std::size_t baseLen) {
    return pathLen + baseLen + 16;
}

namespace system_path {

template <class Ch> bool IsSep(Ch c) {
    return c == Ch('\\') || c == Ch('/');
}

template <class Ch> std::size_t Length(const Ch *s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

template <class Ch> Ch FoldAscii(Ch c) {
    return c >= Ch('a') && c <= Ch('z') ? Ch(c - Ch('a') + Ch('A')) : c;
}

// "\\?\" or "\\.\": a path in the system's own namespaces, which the caller has formed already.
template <class Ch> bool IsDevicePath(const Ch *p) {
    return p[0] == Ch('\\') && p[1] == Ch('\\') && (p[2] == Ch('?') || p[2] == Ch('.')) &&
           p[3] == Ch('\\');
}

template <class Ch> bool HasDrive(const Ch *p) {
    return p[0] && p[1] == Ch(':');
}

// Builds the full form in `out`: the root first, then one name at a time.
template <class Ch> class tBuilder {
public:
    explicit tBuilder(Ch *out) : _out(out) {}

    // Copies the root of the absolute path `p` ("X:" or "\\server\share") and returns where its
    // names begin. An extended base ("\\?\C:\..", "\\?\UNC\srv\share\..") counts as its plain form.
    const Ch *Root(const Ch *p) {
        if (p[0] == Ch('\\') && p[1] == Ch('\\') && p[2] == Ch('?') && p[3] == Ch('\\')) {
            p += 4;
            if (FoldAscii(p[0]) == Ch('U') && FoldAscii(p[1]) == Ch('N') &&
                FoldAscii(p[2]) == Ch('C') && p[3] == Ch('\\')) {
                _unc = true;
                _out[_len++] = Ch('\\');
                _out[_len++] = Ch('\\');
                p = Server(p + 4);
                _root = _len;
                return p;
            }
        }
        if (HasDrive(p)) {
            _out[_len++] = p[0];
            _out[_len++] = Ch(':');
            _root = _len;
            return p + 2;
        }
        // Two separators: server and share; a lone separator (a base should have none) is taken
        // as the root of nothing.
        while (IsSep(*p))
            ++p;
        _unc = true;
        _out[_len++] = Ch('\\');
        _out[_len++] = Ch('\\');
        p = Server(p);
        _root = _len;
        return p;
    }

    // Adds the names of `p` (separators of either kind, "." and ".." resolved). `last`: these are
    // the path's final names, whose last one loses its trailing dots and spaces.
    void Names(const Ch *p, bool last) {
        while (*p) {
            while (IsSep(*p))
                ++p;
            const Ch *start = p;
            while (*p && !IsSep(*p))
                ++p;
            std::size_t n = static_cast<std::size_t>(p - start);
            if (last && !*p) {
                std::size_t t = n;
                while (t > 0 && (start[t - 1] == Ch('.') || start[t - 1] == Ch(' ')))
                    --t;
                if (t > 0) n = t;
            }
            if (n == 0 || (n == 1 && start[0] == Ch('.'))) continue;
            if (n == 2 && start[0] == Ch('.') && start[1] == Ch('.')) {
                while (_len > _root && _out[_len - 1] != Ch('\\'))
                    --_len;
                if (_len > _root) --_len;
                continue;
            }
            _out[_len++] = Ch('\\');
            for (std::size_t i = 0; i < n; ++i)
                _out[_len++] = start[i];
        }
    }

    // Ends the form: a drive's root keeps its separator, and so does a path that ended with one.
    std::size_t Finish(bool trailingSep) {
        if ((_len == _root && !_unc) || (trailingSep && _len > _root)) _out[_len++] = Ch('\\');
        _out[_len] = 0;
        return _len;
    }

    bool Unc() const { return _unc; }
    bool SameDrive(Ch drive) const { return !_unc && FoldAscii(_out[0]) == FoldAscii(drive); }
    std::size_t RootLength() const { return _root; }
    void Reset() { _len = _root = 0, _unc = false; }

private:
    // Copies "server\share" after the leading separators; returns where the names begin.
    const Ch *Server(const Ch *p) {
        for (int part = 0; part < 2 && *p; ++part) {
            if (part) _out[_len++] = Ch('\\');
            while (*p && !IsSep(*p))
                _out[_len++] = *p++;
            while (IsSep(*p))
                ++p;
        }
        return p;
    }

    Ch *_out;
    std::size_t _len = 0, _root = 0;
    bool _unc = false;
};

} // namespace system_path

// Writes to `out` (room: SystemPathRoom) the form in which `path` goes to the system and returns
// its length. `base` is the current folder, a full path; it is read only for a path that is not
// absolute. A path in the system's own namespaces ("\\?\", "\\.\") and a path whose full form is
// shorter than `extendedFrom` are copied as they are; any other gets the extended form of its full
// path. A drive-relative path ("D:name") on a drive other than the base's is taken from that
// drive's root.
template <class Ch>
std::size_t SystemPathForm(const Ch *path, const Ch *base, Ch *out,
                           std::size_t extendedFrom = kIoExtendedFrom) {
    using namespace system_path;
    const std::size_t pathLen = Length(path);
    const auto asGiven = [&] {
        for (std::size_t i = 0; i <= pathLen; ++i)
            out[i] = path[i];
        return pathLen;
    };
    if (pathLen == 0 || IsDevicePath(path)) return asGiven();

    // The full form goes to out + 8, leaving room for the prefix in front of it.
    Ch *full = out + 8;
    tBuilder<Ch> b(full);
    const bool trailingSep = IsSep(path[pathLen - 1]);
    if (HasDrive(path) && IsSep(path[2])) {
        b.Names(b.Root(path), true);
    } else if (IsSep(path[0]) && IsSep(path[1])) {
        b.Names(b.Root(path), true);
    } else if (HasDrive(path)) {
        // "D:name": the base when it lies on that drive, else the drive's root.
        const Ch *names = b.Root(base);
        if (b.SameDrive(path[0])) {
            b.Names(names, false);
        } else {
            b.Reset();
            b.Root(path);
        }
        b.Names(path + 2, true);
    } else if (IsSep(path[0])) {
        b.Root(base); // the base's drive or share
        b.Names(path, true);
    } else {
        b.Names(b.Root(base), false);
        b.Names(path, true);
    }
    const std::size_t fullLen = b.Finish(trailingSep);
    if (fullLen < extendedFrom) return asGiven();

    // "\\?\" before a drive path; "\\?\UNC" in place of the first separator of a UNC path.
    const char *p = b.Unc() ? "\\\\?\\UNC" : "\\\\?\\";
    const std::size_t skip = b.Unc() ? 1 : 0;
    std::size_t n = 0;
    while (p[n]) {
        out[n] = Ch(p[n]);
        ++n;
    }
    for (std::size_t i = skip; i <= fullLen; ++i)
        out[n++] = full[i];
    return n - 1;
}

} // namespace Quorvel::detail
