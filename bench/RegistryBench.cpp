#include "engine/group/Registry.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
// The views read every lane's name each frame without a lock: that read must stay cheap.
void readSlotName (benchmark::State& state)
{
    onyx::group::SlotRecord record;
    onyx::group::Registry::writeSlotName (record, "Lead Vocal Double (left)");
    char out[onyx::group::kNameBytes];

    for (auto _ : state)
    {
        onyx::group::Registry::readSlotName (record, out);
        benchmark::DoNotOptimize (out);
    }
}
BENCHMARK (readSlotName);

// An audio thread's per-block work on the registry: loads of group state, stores of meters.
void audioThreadSlotTraffic (benchmark::State& state)
{
    static onyx::group::Registry registry;
    auto& slot = registry.slotRecord (0);
    auto& group = registry.groupRecord (0);
    float peak = 0.0f;
    constexpr auto relaxed = std::memory_order_relaxed;

    for (auto _ : state)
    {
        const auto solo = group.soloCount.load (relaxed) > 0 && slot.soloed.load (relaxed) == 0;
        const auto sat = group.busSaturation.load (relaxed);
        peak += 0.001f;
        slot.peakLeft.store (peak * sat, relaxed);
        slot.peakRight.store (peak, relaxed);
        slot.muted.store (solo ? 1 : 0, relaxed);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (audioThreadSlotTraffic);
} // namespace
