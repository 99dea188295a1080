#pragma once

#include <cstdint>
#include <vector>

namespace onyx::bench
{
/** The Bus settings both the chain's and the processor's benchmarks measure, in one order. */
enum class BusSetting
{
    cleanConsoleOff,
    defaults,
    pushFlood,
    everyModule,
    silenceAfterLoud
};

inline const std::vector<std::int64_t> allBusSettings { (std::int64_t) BusSetting::cleanConsoleOff, (std::int64_t) BusSetting::defaults,
                                                        (std::int64_t) BusSetting::pushFlood, (std::int64_t) BusSetting::everyModule,
                                                        (std::int64_t) BusSetting::silenceAfterLoud };

inline constexpr const char* busSettingArgName = "setting(0 clean,1 default,2 push+flood,3 every module,4 silence after loud)";
} // namespace onyx::bench
