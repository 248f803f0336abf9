# shellcheck shell=bash
# Shell functions shared by dev.sh, bench/run and fuzz/run; sourced, not run.

# Installs those of the named Debian packages that are missing (run as root), updating the package
# lists at most once per run (QV_APT_UPDATED).
need_packages() { # [--no-install-recommends] package...
  local missing=() opts=()
  if [ "${1:-}" = --no-install-recommends ]; then opts=("$1"); shift; fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    if [ -z "${QV_APT_UPDATED:-}" ]; then apt-get update -qq; export QV_APT_UPDATED=1; fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${opts[@]}" "${missing[@]}" >/dev/null
  fi
}
