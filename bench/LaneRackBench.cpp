#include "editor/rack/LaneRack.h"

#include "engine/PluginProcessor.h"
#include "engine/group/Registry.h"

#include "bench/SoftwarePaint.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
// A peer that answers at once, so the measurement is the rack's own work and the registry's
// locking, not a processor's parameter plumbing.
struct QuietPeer final : onyx::group::InstanceHooks
{
    void beginTrimGesture() override {}
    void setTrimDb (float) override {}
    void endTrimGesture() override {}
    float getTrimDb() override { return 1.5f; }
    void setLabel (const char*, char* out64) override { out64[0] = 0; }
};

// One frame of the Bus rack with 64 Channel lanes: the registry sync (one lock per lane to check
// its handle and one to read its trim) and the paint of a 940 x 260 rack at the display scale.
// One iteration is one frame, so the reported times are milliseconds per frame.
void laneRackFrame (benchmark::State& state)
{
    const auto scale = (float) state.range (0);

    onyx::group::Registry registry;
    OnyxSummingAudioProcessor bus (registry);
    bus.setMode (1);

    std::array<QuietPeer, 64> peers;
    std::vector<int> slots;
    for (auto& peer : peers)
    {
        slots.push_back (registry.claimSlot (peer));
        auto& record = registry.slotRecord (slots.back());
        record.prepared.store (1);
        record.peakLeft.store (0.3f);
        record.tone.store (0.4f);
    }

    LaneRack rack (bus, true);
    rack.setSize (940, 260);
    rack.syncFromRegistry();

    auto image = onyx::bench::windowImageFor (rack, scale);

    const auto paint = [&] { onyx::bench::paintAtScale (rack, image, scale); };

    paint(); // the backdrop is rendered for this scale once, outside the measurement

    for (auto _ : state)
    {
        rack.syncFromRegistry();
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }

    for (size_t i = 0; i < peers.size(); ++i)
        registry.releaseSlot (slots[i], peers[i]);
}
} // namespace

BENCHMARK (laneRackFrame)->Arg (1)->Arg (2)->ArgName ("scale")->Unit (benchmark::kMillisecond);
