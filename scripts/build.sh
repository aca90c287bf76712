#!/usr/bin/env bash
# Configures and builds into build/ (or $QUONIX_BUILD_DIR). Extra arguments go to cmake.
# QUONIX_BUILD_TARGET builds one target instead of everything (./run.sh: quonix_program, the
# program and what it runs with).
# The build folder is configured only when it is new, when its last configuration did not
# finish, when a cmake argument asks for something it does not hold yet (a -DNAME=VALUE whose
# value differs from the cached one, or any other argument), or when it was configured from
# another checkout or with another build type ($CMAKE_BUILD_TYPE, default RelWithDebInfo); a
# changed CMakeLists.txt reconfigures it through the build itself.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUONIX_BUILD_DIR:-build}"
BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"

# The value of a variable in the build folder's cache, empty when it has none.
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null | head -n 1
}

# Whether the cache already holds every -DNAME=VALUE (or -DNAME:TYPE=VALUE) argument.
arguments_cached() {
  local argument name
  for argument in "$@"; do
    [[ "$argument" =~ ^-D([A-Za-z0-9_.+-]+)(:[A-Z]+)?=(.*)$ ]] || return 1
    name="${BASH_REMATCH[1]}"
    grep -q "^$name:[A-Z]*=" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || return 1
    [ "$(cached "$name")" = "${BASH_REMATCH[3]}" ] || return 1
  done
}

configure=0
if ! arguments_cached "$@" || [ ! -f "$BUILD_DIR/CMakeCache.txt" ] ||
    { [ ! -f "$BUILD_DIR/Makefile" ] && [ ! -f "$BUILD_DIR/build.ninja" ]; } ||
    [ "$(cached CMAKE_HOME_DIRECTORY)" != "$(pwd -P)" ] || [ "$(cached CMAKE_BUILD_TYPE)" != "$BUILD_TYPE" ]; then
  configure=1
fi
if [ "$configure" -eq 1 ]; then
  echo "Configuring $BUILD_DIR"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" ${QUONIX_BUILD_TARGET:+--target "$QUONIX_BUILD_TARGET"}
