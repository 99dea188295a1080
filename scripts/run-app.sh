#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the plug-in and the standalone application, and starts the
# application. Without a display it builds the VST3 bundle and says where it is.
# It shares the build folder with run-tests.sh and builds only its own targets, leaving the
# folder's test setting as it is: turning the tests off here would leave the test command
# nothing (or stale binaries) to run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build" --parallel "$jobs" --target OnyxSumming_Standalone OnyxSumming_VST3

config="${ONYX_BUILD_TYPE:-RelWithDebInfo}"
app="$build/OnyxSumming_artefacts/$config/Standalone/Onyx Summing"
bundle="$build/OnyxSumming_artefacts/$config/VST3/Onyx Summing.vst3"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$app"
fi

cat <<MSG
No display here, so the standalone application was built but not started:
  $app
The VST3 plug-in bundle is at:
  $bundle
Install it for your user (the Linux VST3 folder ~/.vst3) with:
  cmake --install "$build"
MSG
