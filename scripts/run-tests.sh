#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and runs every test (GUI tests under Xvfb when
# there is no display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build" --parallel "$jobs"

run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp")
fi

"${run[@]}" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
