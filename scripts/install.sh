#!/usr/bin/env bash
# Makes a machine ready to build and test: Debian packages, a Python >= 3.13, the venv .venv
# and its Python packages. Idempotent and quiet when everything is already there.
#   scripts/install.sh          what `make test` needs
#   scripts/install.sh --lint   also the clang tools of `make lint` (scripts/debian-packages-lint.txt)
#   scripts/install.sh --fuzz   also clang with libFuzzer for `make fuzz` (scripts/debian-packages-fuzz.txt)
set -euo pipefail
cd "$(dirname "$0")/.."

log() { printf 'install: %s\n' "$*"; }

lists=(scripts/debian-packages.txt)
for arg in "$@"; do
  case "$arg" in
    --lint) lists+=(scripts/debian-packages-lint.txt) ;;
    --fuzz) lists+=(scripts/debian-packages-fuzz.txt) ;;
    *) log "unknown option $arg"; exit 2 ;;
  esac
done

# --- Debian packages -------------------------------------------------------
mapfile -t wanted < <(cat "${lists[@]}" | grep -Ev '^\s*(#|$)')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
# Every apt-get install goes through here: as root directly, otherwise through sudo, and always
# after one `apt-get update` (a fresh machine has no package lists, or old ones). DEBIAN_FRONTEND is
# set by `env` inside the command that sudo runs: sudo resets the environment it was given, and a
# package's configuration would stop at a prompt.
apt_updated=0
apt_install() {
  local run=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || run=(sudo "${run[@]}")
  if [ "$apt_updated" -eq 0 ]; then
    "${run[@]}" apt-get update -qq
    apt_updated=1
  fi
  "${run[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if ((${#missing[@]})); then
  log "installing Debian packages: ${missing[*]}"
  apt_install "${missing[@]}"
fi

# --- Python >= 3.13 ----------------------------------------------------------
find_python() {
  local candidates=()
  if command -v pyenv >/dev/null 2>&1; then
    local root
    root=$(pyenv root)
    for p in "$root"/versions/3.1[3-9]*/bin/python3.1[3-9]; do
      [ -x "$p" ] && candidates+=("$p")
    done
  fi
  for p in python3.13 python3.14 python3; do
    command -v "$p" >/dev/null 2>&1 && candidates+=("$(command -v "$p")")
  done
  for p in "${candidates[@]}"; do
    if PYENV_VERSION=3.13.0 "$p" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 13) else 1)' 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

if [ ! -x .venv/bin/python ]; then
  if ! python=$(find_python); then
    log "no Python >= 3.13 found; installing Debian's python3 (Debian 13 ships 3.13)"
    apt_install python3 python3-dev python3-venv
    python=$(find_python) || { log "Python >= 3.13 is required"; exit 1; }
  fi
  log "creating .venv from $python"
  PYENV_VERSION=3.13.0 "$python" -m venv .venv
fi

# --- Python packages -------------------------------------------------------
stamp=.venv/.requirements-installed
if [ ! -f "$stamp" ] || ! cmp -s requirements-dev.txt "$stamp"; then
  log "installing Python packages"
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  cp requirements-dev.txt "$stamp"
fi
