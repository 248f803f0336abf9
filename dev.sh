#!/usr/bin/env bash
# Builds and checks qv_os on a Debian 12 machine, installing what is missing (run as root).
#   ./dev.sh info    build the qvos program and run `qvos info`
#   ./dev.sh test    check formatting and the API reference, then build and run every suite: gcc,
#                    clang, ASan+UBSan, TSan, a short run of every fuzz target, Windows x64 and x86
#                    under Wine, s390x under qemu, and the installed package with its consumers and
#                    examples, then the Debian packages and the exported names and ABI
#   ./dev.sh native|clang|asan|tsan|fuzz|windows|install|format   one of those steps
#   ./dev.sh fuzz    every libFuzzer target (clang, ASan+UBSan) for FUZZ_SECONDS (12) seconds each
#   ./dev.sh docs    the API reference (build/docs/html/index.html); fails on any doxygen warning
#   ./dev.sh windows-x86   the Windows x86 (32-bit) build under 32-bit Wine
#   ./dev.sh s390x   cross build for big-endian s390x and run every suite under qemu-user
#   ./dev.sh packages   the Debian packages (cpack): contents, dependencies, and the consumers and
#                    examples built against them; with CI=true installed and removed again
#   ./dev.sh abi     the exported names of every built library and the ELF library's ABI against
#                    the lists and the baseline in abi/ (scripts/check-exports, scripts/check-abi)
#   ./dev.sh fresh   `./dev.sh info` and the native suite from a source archive in a brand-new
#                    Debian 12 root (debootstrap minbase, cached in QV_FRESH_CACHE)
set -euo pipefail
cd "$(dirname "$0")"
JOBS=${JOBS:-$(nproc)}

# shellcheck source=scripts/lib.sh
source scripts/lib.sh

BASE_PKGS=(cmake ninja-build g++ pkg-config)
# iproute2: the interface tests build their own network namespaces with `ip`.
TEST_PKGS=(googletest libgtest-dev clang iproute2)
WIN_PKGS=(g++-mingw-w64-x86-64 wine64)
WIN_X86_PKGS=(g++-mingw-w64-i686 wine32)
S390X_PKGS=(g++-s390x-linux-gnu qemu-user qemu-user-binfmt binfmt-support)

# A locale with a decimal comma, so that the tests can show that numeric text ignores the locale.
comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE.utf' && return 0
  need_packages locales
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
}

# Every C++ file of the source tree, listed without git so that a source archive checks as a
# checkout does: build output and hidden folders are left out.
format_check() {
  need_packages clang-format
  echo "== format: every C++ file as .clang-format lays it out"
  find . \( -path ./build -o -path './build-*' -o -name '.?*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
    xargs -0 -r clang-format --dry-run --Werror
  # The library's sources include its internal headers by their path from src/ ("io/io_save.h"),
  # so that a reader sees which family a file reaches into; only the public headers (qv_*.h) go
  # by a bare name.
  local bare
  bare=$(grep -rnE '^#include "[^"/]+"' src | grep -vE '#include "qv_[^"/]*"' || true)
  if [ -n "$bare" ]; then
    echo "$bare" >&2
    echo "include these by their path from src/ (a public header is qv_*.h)" >&2
    return 1
  fi
}

# The API reference from the public headers. Any doxygen warning (an undocumented public
# declaration, a documentation error) fails the step.
docs() {
  need_packages doxygen python3
  echo "== docs: the API reference, with every public declaration documented"
  mkdir -p build
  local log=build/docs-warnings.txt
  if ! doxygen docs/Doxyfile 2>"$log" || [ -s "$log" ]; then
    cat "$log" >&2
    echo "doxygen reported the warnings above" >&2
    return 1
  fi
  # Every page, snippet and cross-reference must lead somewhere.
  python3 docs/link_check.py build/docs/html
  echo "== docs: build/docs/html/index.html"
}

suite() { # preset
  echo "== $1: configure, build, test"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  ctest --preset "$1" -j "$JOBS"
}

# The Windows build of one preset, built and tested under Wine in a private prefix: mingw (x64)
# or mingw-x86 (x86, under 32-bit Wine).
windows() { # preset
  local preset=$1 start pkgs wine=Wine
  start=$(date +%s)
  pkgs=("${BASE_PKGS[@]}" googletest "${WIN_PKGS[@]}")
  if [ "$preset" = mingw-x86 ]; then
    wine="32-bit Wine"
    # 32-bit Wine comes from the i386 architecture, which the package lists must know first.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
      unset QV_APT_UPDATED
    fi
    pkgs+=("${WIN_X86_PKGS[@]}")
  fi
  need_packages "${pkgs[@]}"
  echo "== $preset: the packages took $(( $(date +%s) - start )) s to install"
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh
  trap 'source scripts/wine-env.sh stop' RETURN
  echo "== $preset: configure, build, test under $wine"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  timeout 1800 ctest --preset "$preset" -j "$JOBS"
  echo "== $preset: installed, built and tested in $(( $(date +%s) - start )) s"
}

# Big-endian: the library and every suite cross-built for s390x and run under qemu-user. The tests
# start s390x children of their own, which only binfmt_misc hands to the emulator. The host's
# locale archive is little-endian, so the decimal-comma locale is compiled big-endian into a folder
# of its own (LOCPATH in the test preset).
s390x() {
  local start locales=build/s390x-locale
  start=$(date +%s)
  need_packages "${BASE_PKGS[@]}" googletest locales
  need_packages --no-install-recommends "${S390X_PKGS[@]}"
  update-binfmts --enable qemu-s390x
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-s390x ]; then
    echo "binfmt_misc does not run s390x programs: the tests cannot start their children" >&2
    return 1
  fi
  if [ ! -e "$locales/de_DE.UTF-8/LC_NUMERIC" ]; then
    mkdir -p "$locales"
    # -c writes the locale despite warnings, and the exit status then reports them.
    localedef --big-endian --no-archive -i de_DE -c -f UTF-8 "$locales/de_DE.UTF-8" || true
    [ -e "$locales/de_DE.UTF-8/LC_NUMERIC" ] || { echo "localedef made no locale" >&2; return 1; }
  fi
  suite s390x
  echo "== s390x: installed, built and tested in $(( $(date +%s) - start )) s"
}

# Every fuzz target for a short time from its seeds and what earlier runs found (build/fuzz); a
# finding fails the step. fuzz/run installs clang's fuzzer runtime when it is missing.
fuzz_step() {
  local start secs=${FUZZ_SECONDS:-12}
  start=$(date +%s)
  echo "== fuzz: every target for $secs s under ASan+UBSan"
  fuzz/run "$secs"
  echo "== fuzz: built and run in $(( $(date +%s) - start )) s"
}

package_build() {
  cmake --preset package >/dev/null
  cmake --build --preset package -j "$JOBS"
}

# Installs into a fresh prefix outside the system's library path and runs what a user would: the
# installed qvos and programs built through CMake and through pkg-config, none of them helped by
# LD_LIBRARY_PATH (each must find the library through its own run path).
install_check() {
  echo "== install: the installed qvos and package consumers through CMake and pkg-config"
  local prefix pc
  prefix=$(mktemp -d /tmp/qv_os-install.XXXXXX)
  cmake --install build/package --prefix "$prefix" >/dev/null
  env -u LD_LIBRARY_PATH "$prefix/bin/qvos" version
  rm -rf build/consumer
  cmake -S tests/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build build/consumer >/dev/null
  env -u LD_LIBRARY_PATH build/consumer/consumer
  pc="$prefix/lib/pkgconfig"
  g++ -std=c++17 tests/consumer/consumer.cpp $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs qv_os) \
    -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir qv_os)" -o build/consumer/consumer-pc
  env -u LD_LIBRARY_PATH build/consumer/consumer-pc
  echo "== examples: built through CMake and through pkg-config, each run briefly"
  rm -rf build/examples build/examples-pc
  cmake -S examples -B build/examples -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build build/examples >/dev/null
  env -u LD_LIBRARY_PATH examples/run build/examples
  mkdir -p build/examples-pc
  for src in examples/*.cpp; do
    g++ -std=c++17 -Wall -Wextra -Werror "$src" $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs qv_os) \
      -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir qv_os)" \
      -o "build/examples-pc/$(basename "$src" .cpp)"
  done
  env -u LD_LIBRARY_PATH examples/run build/examples-pc >/dev/null
  rm -rf "$prefix"
}

# The Debian packages from the deb preset (prefix /usr), made by cpack and checked by
# scripts/check-packages: outside CI against their unpacked contents, with CI=true installed on
# this machine and removed again.
packages() {
  need_packages "${BASE_PKGS[@]}" dpkg-dev file
  echo "== packages: the Debian packages, made by cpack"
  cmake --preset deb >/dev/null
  cmake --build --preset deb -j "$JOBS"
  rm -f build/deb/*.deb
  (cd build/deb && cpack >/dev/null)
  scripts/check-packages build/deb
}

# The interface as built against what the repository keeps: the exported names of the ELF
# library and of the x64 and x86 DLLs, and the ABI of the ELF library. Each script's --update
# records a deliberate change.
abi_check() {
  need_packages "${BASE_PKGS[@]}" abigail-tools g++-mingw-w64-x86-64 g++-mingw-w64-i686
  echo "== abi: exported names and ABI against abi/"
  scripts/check-exports
  scripts/check-abi
}

# The URI this machine's apt takes the Debian suite $1 from: the first enabled "deb" entry naming
# it, in one-line (.list) or deb822 (.sources) form. Prints nothing when there is none.
apt_uri_for() {
  local files=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v suite="$1" '
    function pick(uri) { if (!found) { print uri; found = 1 } }
    function flush(   n, u, s, j) {
      if (tolower(st["enabled"]) != "no" && st["types"] ~ /(^|[ \t])deb([ \t]|$)/) {
        n = split(st["suites"], s, /[ \t]+/)
        for (j = 1; j <= n; j++) if (s[j] == suite) { split(st["uris"], u, /[ \t]+/); pick(u[1]) }
      }
      split("", st)
    }
    FNR == 1 { flush() }
    FILENAME ~ /\.list$/ {
      sub(/#.*/, "")
      if ($1 != "deb") next
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) pick($i)
      next
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[A-Za-z-]+:/ {
      key = tolower($0); sub(/:.*/, "", key)
      val = $0; sub(/^[^:]*:[ \t]*/, "", val)
      st[key] = val
    }
    END { flush() }' "${files[@]}"
}

# True when something is mounted at or below the folder $1 (as this mount namespace sees it).
mounted_under() {
  local dir
  dir=$(realpath -m "$1")
  findmnt -rn -o TARGET | awk -v d="$dir" '$0 == d || index($0, d "/") == 1 { f = 1 } END { exit !f }'
}

# Runs inside the namespaces `fresh` makes (mount, UTS, IPC, PID; the network is the machine's,
# for the mirror): gives the root its own /proc, a /dev of its own with only the usual nodes
# made here, a private /dev/pts and /dev/shm, and the host name qv-fresh, which no hosts file
# knows. Then runs the README's first command and the native suite as root, in the environment a
# login would have. Whatever happens, everything mounted here is unmounted on the way out.
fresh_unmount() { # root
  local m
  for m in var/cache/apt/archives dev/shm dev/pts dev sys proc ''; do
    if mountpoint -q "$1/$m"; then umount -l "$1/$m"; fi
  done
}
fresh_inside() { # root apt-archives
  set -euo pipefail
  local root=$1 archives=$2 rc=0
  # shellcheck disable=SC2064 # the root is fixed now; the trap runs after this function
  trap "fresh_unmount '$root'" EXIT
  hostname qv-fresh
  # The root folder becomes a mount point, as a machine's root is.
  mount --bind "$root" "$root"
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  mount -t tmpfs -o nosuid,mode=0755,size=1m dev "$root/dev"
  mknod -m 0666 "$root/dev/null" c 1 3
  mknod -m 0666 "$root/dev/zero" c 1 5
  mknod -m 0666 "$root/dev/random" c 1 8
  mknod -m 0666 "$root/dev/urandom" c 1 9
  mknod -m 0666 "$root/dev/tty" c 5 0
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb JOBS="$JOBS" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/qv_os && ./dev.sh info && ./dev.sh native' </dev/null || rc=$?
  # Downloaded packages stay for the next run; versions the mirror no longer has go.
  chroot "$root" /usr/bin/apt-get -qq autoclean >/dev/null 2>&1 || true
  return $rc
}

# `./dev.sh info` and the native suite on a brand-new Debian 12: a debootstrap minbase root from
# this machine's Debian mirror (made once and kept as a tarball in QV_FRESH_CACHE; downloaded
# packages are kept there too, but every run installs them afresh), with this tree in it as a
# source archive (no .git, no git). It runs in mount, UTS, IPC and PID namespaces of its own and
# shares the machine's network namespace, which the package installs need; the network tests
# make their own namespaces. The root is removed after a run that passes and kept for a look
# after one that fails.
FRESH_CACHE=${QV_FRESH_CACHE:-/var/cache/qv_os-fresh}
fresh() {
  local start made mirror updates security tarball=$FRESH_CACHE/bookworm-minbase.tar
  local root=build/fresh/root rc=0
  start=$(date +%s)
  need_packages debootstrap util-linux
  mirror=$(apt_uri_for bookworm)
  updates=$(apt_uri_for bookworm-updates)
  security=$(apt_uri_for bookworm-security)
  if [ -z "$mirror" ]; then
    echo "this machine's apt sources name no bookworm mirror" >&2
    return 1
  fi
  mkdir -p "$FRESH_CACHE/archives/partial"
  if [ ! -s "$tarball" ]; then
    echo "== fresh: debootstrap --variant=minbase bookworm from $mirror"
    made=$FRESH_CACHE/make
    if mounted_under "$made"; then echo "$made has mounts below it" >&2; return 1; fi
    rm -rf "$made"
    # In a mount namespace of its own, so that what debootstrap mounts goes with it.
    if ! unshare --mount --propagation private \
      debootstrap --variant=minbase bookworm "$made" "$mirror" >"$FRESH_CACHE/debootstrap.log" 2>&1; then
      tail -n 20 "$FRESH_CACHE/debootstrap.log" >&2
      return 1
    fi
    # The device nodes debootstrap made stay out: the root gets its own /dev at each run.
    tar -C "$made" --exclude='./dev/*' --exclude='./proc/*' --exclude='./sys/*' -cf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    rm -rf "$made"
    echo "== fresh: root made in $(( $(date +%s) - start )) s"
  fi

  if mounted_under "$root"; then echo "$root has mounts below it" >&2; return 1; fi
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
  {
    echo "deb $mirror bookworm main"
    [ -z "$updates" ] || echo "deb $updates bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } >"$root/etc/apt/sources.list"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  echo qv-fresh >"$root/etc/hostname"
  mkdir "$root/root/qv_os"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "== fresh: the committed tree $(git rev-parse --short HEAD) as a source archive"
    git archive HEAD | tar -C "$root/root/qv_os" -x
  else
    echo "== fresh: this source tree, without its build output"
    tar --exclude=./build --exclude='./build-*' -cf - . | tar -C "$root/root/qv_os" -x
  fi

  echo "== fresh: ./dev.sh info and ./dev.sh native in the new root"
  export -f fresh_inside fresh_unmount
  export JOBS
  timeout --kill-after=30 3600 unshare --mount --uts --ipc --pid --fork --kill-child \
    --propagation private bash -c 'fresh_inside "$@"' fresh "$root" "$FRESH_CACHE/archives" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "== fresh: failed ($rc) after $(( $(date +%s) - start )) s; the root stays in $root" >&2
    return $rc
  fi
  if ! mounted_under "$root"; then rm -rf "$root"; fi
  echo "== fresh: passed in $(( $(date +%s) - start )) s"
}

case "${1:-}" in
  info)
    need_packages "${BASE_PKGS[@]}"
    cmake --preset package >/dev/null
    cmake --build --preset package -j "$JOBS" --target qvos
    ./build/package/bin/qvos info
    ;;
  native) need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}"; comma_locale; suite dev ;;
  clang) need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}"; suite clang ;;
  asan) need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}"; suite asan ;;
  tsan) need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}"; suite tsan ;;
  fuzz) need_packages "${BASE_PKGS[@]}" clang; fuzz_step ;;
  windows) windows mingw ;;
  windows-x86) windows mingw-x86 ;;
  s390x) s390x ;;
  packages) packages ;;
  abi) abi_check ;;
  fresh) fresh ;;
  format) format_check ;;
  docs) docs ;;
  install)
    need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}"
    package_build
    install_check
    ;;
  test)
    need_packages "${BASE_PKGS[@]}" "${TEST_PKGS[@]}" "${WIN_PKGS[@]}"
    comma_locale
    start=$(date +%s)
    format_check
    docs
    suite dev
    suite clang
    suite asan
    suite tsan
    fuzz_step
    windows mingw
    windows mingw-x86
    s390x
    package_build
    install_check
    packages
    abi_check
    echo "== all suites passed in $(( $(date +%s) - start )) s"
    ;;
  *)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
esac
