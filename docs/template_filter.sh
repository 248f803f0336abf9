#!/bin/sh
# Doxygen input filter for a header template (include/*.h.in): fills in the version of the
# project() line of CMakeLists.txt as the build does, so that the reference shows the values of
# the generated header, then documents it as docs/doc_filter.py documents every header.
set -eu
version=$(sed -n 's/^project(qv_os VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
patch=${rest#*.}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/g" -e "s/@PROJECT_VERSION_MINOR@/$minor/g" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/g" \
    -e "s/@QV_OS_VERSION_NUMBER@/$((major * 1000000 + minor * 1000 + patch))/g" "$1" >"$tmp"
python3 docs/doc_filter.py "$tmp"
