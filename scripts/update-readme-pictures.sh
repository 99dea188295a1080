#!/usr/bin/env bash
# Renders the README's two pictures with the window tests that also check them (a Bus and a Channel
# of one live group, audio running) and copies them into docs/pictures. Run after a visual change.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" -DONYX_BUILD_TESTS=ON

cmake --build "$build" --parallel "$jobs" --target editor_tests

run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp -noreset")
fi

# Stale pictures must not pass for new ones when the tests skip or match nothing.
rm -f "$build/gallery/editor/bus-with-channels.png" "$build/gallery/editor/channel-live-group.png"

"${run[@]}" "$build/tests/editor_tests" --gtest_brief=1 \
    --gtest_filter='BusViewTest.ShowsABusWithThreeChannelsInARealWindow:ChannelViewTest.ShowsAChannelOfALiveGroupInARealWindow'

mkdir -p "$repo/docs/pictures"
cp "$build/gallery/editor/bus-with-channels.png" "$repo/docs/pictures/bus-view.png"
cp "$build/gallery/editor/channel-live-group.png" "$repo/docs/pictures/channel-view.png"
echo "Wrote docs/pictures/bus-view.png and docs/pictures/channel-view.png"
