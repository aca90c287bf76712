#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need; skips what is there.
# Prints one line per step; the package manager's own output goes to a log file whose path is
# printed when a step fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config file
  qtbase5-dev qtdeclarative5-dev
  qml-module-qtquick-controls qml-module-qtquick-dialogs qml-module-qt-labs-settings
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtquick2 qml-module-qttest
  libvtk9-dev libglew-dev libgl1-mesa-dri mesa-utils
  xvfb xauth x11-utils xdotool imagemagick
  libgtest-dev libgmock-dev
  libarchive-dev libpng-dev libdeflate-dev
  fonts-dejavu-core
  clang libclang-rt-14-dev
  python3-meshio
)

# Installed is installed, whatever the user wants of it: a held package ("hold ok installed")
# counts as there.
installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx "$p installed" <<<"$installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
LOG="$(mktemp "${TMPDIR:-/tmp}/quonixvr-install-deps-XXXXXX.log")"

# step DESCRIPTION COMMAND...: one line, "done" or the log's path.
step() {
  local what="$1"
  shift
  printf '%s ... ' "$what"
  echo "== $what: $*" >>"$LOG"
  if "$@" >>"$LOG" 2>&1 </dev/null; then
    echo "done"
  else
    echo "failed"
    echo "The package manager's output is in $LOG" >&2
    exit 1
  fi
}

step "Fetching the package lists" $SUDO apt-get update

# The user's packages stay: what the installation would remove is found out first (a dry run),
# and then it stops, naming each package and the one it conflicts with, instead of installing.
step "Checking that installing ${missing[*]} removes nothing" \
  apt-get install -s --no-install-recommends "${missing[@]}"
PLAN="$(sed -n '/^== Checking that installing/,$p' "$LOG")"
mapfile -t removed < <(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$PLAN")
if [ ${#removed[@]} -gt 0 ]; then
  mapfile -t added < <(sed -n 's/^Inst \([^ ]*\).*/\1/p' <<<"$PLAN")
  # Conflicts and Breaks: those of the installed packages, and those of the packages to come.
  relations="$(dpkg-query -W -f='${Package}\t${Conflicts}, ${Breaks}\n' "${removed[@]}" 2>/dev/null || true)"
  if [ ${#added[@]} -gt 0 ]; then
    relations+=$'\n'"$(apt-cache show --no-all-versions "${added[@]}" 2>/dev/null |
      awk -F': ' '/^Package: /{p=$2} /^(Conflicts|Breaks): /{print p "\t" $2}' || true)"
  fi
  # The names a relation field lists, without versions and architectures.
  names() { tr ',|' '\n\n' <<<"$1" | sed 's/([^)]*)//; s/:[a-z0-9]*//; s/^ *//; s/ .*//' | sed '/^$/d'; }
  {
    echo "install-deps.sh: installing ${missing[*]} would remove packages installed on this machine:"
    for r in "${removed[@]}"; do
      partners=()
      while IFS=$'\t' read -r package fields; do
        if [ "$package" = "$r" ]; then
          for n in $(names "$fields"); do
            if printf '%s\n' "${added[@]}" | grep -qx "$n"; then partners+=("$n"); fi
          done
        elif printf '%s\n' "${added[@]}" | grep -qx "$package" && names "$fields" | grep -qx "$r"; then
          partners+=("$package")
        fi
      done <<<"$relations"
      if [ ${#partners[@]} -gt 0 ]; then
        echo "  $r, which conflicts with $(printf '%s\n' "${partners[@]}" | sort -u | paste -sd, - | sed 's/,/, /g') (needed by the build)"
      else
        echo "  $r, which depends on a package that would go"
      fi
    done
    echo "Nothing was installed or removed. Either remove ${removed[*]} yourself" \
      "(sudo apt-get remove ${removed[*]}) and run this again, or build in a container or on a" \
      "machine without them. The package manager's plan is in $LOG."
  } >&2
  exit 1
fi
# --no-remove: should the package lists change between the plan and now, apt-get still stops
# rather than remove anything.
step "Installing ${missing[*]}" \
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-remove --no-install-recommends "${missing[@]}"
rm -f "$LOG"
