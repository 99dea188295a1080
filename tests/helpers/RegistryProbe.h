#pragma once

#include "engine/group/Registry.h"

#include <mutex>

namespace onyx::test
{

/** The tests' one window on the registry's private bookkeeping: who is registered, what a slot
    has pending, the counters it hands out, and its mutex (to hold it while a test proves that
    something runs without it). */
struct RegistryProbe
{
    static std::mutex& mutex (group::Registry& r) noexcept { return r.mutex; }

    static group::InstanceHooks* hooks (group::Registry& r, int slot)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        return r.hooks[(size_t) slot];
    }

    static bool isVariantAutomatic (group::Registry& r, int slot)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        return r.dispatch[(size_t) slot].varSlotAuto;
    }

    static group::DispatchRecord dispatch (group::Registry& r, int slot)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        return r.dispatch[(size_t) slot];
    }

    static std::uint64_t laneOrderCounter (group::Registry& r)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        return r.laneOrderCounter;
    }

    static void setLaneOrderCounter (group::Registry& r, std::uint64_t value)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.laneOrderCounter = value;
    }

    static void setTokenCounter (group::Registry& r, std::uint64_t value)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.tokenCounter = value;
    }

    static int leastUsedVariant (group::Registry& r, int groupIndex, int excludeSlot, int currentVariant)
    {
        const std::lock_guard<std::mutex> lock (r.mutex);
        return r.leastUsedVariant (groupIndex, excludeSlot, currentVariant);
    }
};

} // namespace onyx::test
