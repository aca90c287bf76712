#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the whole test suite.
# Window and OpenGL tests each start an X server of their own; the run ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# With an OpenVR SDK beside the repository, the program is also built against it (only the
# sources that include openvr.h a second time), and the suite runs it through the SDK's loader.
OPENVR_SDK=../shared/openvr-sdk
sdk=""
if [ -d "$OPENVR_SDK" ]; then
  sdk="$(cd "$OPENVR_SDK" && pwd)"
fi
QUONIX_BUILD_TARGET= scripts/build.sh -DQUONIX_OPENVR_SDK="$sdk"
BUILD_DIR="${QUONIX_BUILD_DIR:-build}"

cd "$BUILD_DIR"
exec ctest --output-on-failure -j"$(nproc)" "$@"
