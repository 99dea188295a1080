#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and runs every test (GUI tests under Xvfb when
# there is no display). The processors' concurrent paths also run in a ThreadSanitizer build.
# Tests on, whatever configured the build folder before (an older run-app.sh turned them off).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" -DONYX_BUILD_TESTS=ON

bash "$repo/scripts/check-format.sh"
cmake --build "$build" --parallel "$jobs"

# gcc and clang must both build the project. gcc forgives what clang does not (it takes two
# identical headers reached by two paths as one for #pragma once), and the plug-in client module
# that the build mends is where that bit before: its sources, and the standalone application
# that includes its headers, compile with clang as well.
clang_build="${ONYX_CLANG_BUILD_DIR:-$repo/build-clang}"
CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DONYX_BUILD_TESTS=OFF -DONYX_BUILD_HOST_TESTS=OFF >/dev/null
mapfile -t clang_objects < <(ninja -C "$clang_build" -t targets all |
    sed -n 's#^\(CMakeFiles/OnyxSumming[^/]*\.dir/\(juce/modules/juce_audio_plugin_client\|editor/standalone\)/[^:]*\.o\):.*#\1#p')
if [ "${#clang_objects[@]}" -eq 0 ]; then
    echo "clang: the build lists no source of the plug-in client module to compile" >&2
    exit 1
fi
echo "clang: compiling the ${#clang_objects[@]} sources of the plug-in client module and the standalone application"
ninja -C "$clang_build" -j "$jobs" "${clang_objects[@]}"

tsan_build="${ONYX_TSAN_BUILD_DIR:-$repo/build-tsan}"
cmake -S "$repo" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DONYX_SANITIZE=thread -DONYX_BUILD_HOST_TESTS=OFF >/dev/null
cmake --build "$tsan_build" --parallel "$jobs" --target engine_tests lane_rack_tsan_tests
echo "ThreadSanitizer: processors, state and registry under concurrent use"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$tsan_build/tests/engine_tests" --gtest_brief=1 --gtest_filter='ProcessorStress.*:State.*:Registry*'

# One X server for every test process: without -noreset it resets whenever its last client
# leaves, and a test connecting at that moment loses its connection and dies of a SIGPIPE.
run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp -noreset")
fi

echo "ThreadSanitizer: the Bus lane rack syncing and riding trims while its Channels play"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "${run[@]}" "$tsan_build/tests/lane_rack_tsan_tests" --gtest_brief=1

# No test found is a failure, not a pass.
"${run[@]}" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600 --no-tests=error
