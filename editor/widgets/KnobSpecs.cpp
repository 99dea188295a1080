/*
 * Builds the knob tables of the Channel and Bus views from two feels. One is a percent feel. The
 * other is a decibel feel derived from it, with finer steps, whole-dB snapping and a detent at 0
 * dB. The tables are function-local statics, built on the first call and returned by reference
 * afterwards.
 */
#include "KnobSpecs.h"

#include "engine/Parameters.h"

namespace onyx::widgets
{

namespace
{
    // Percent knobs step by 5 (1 with the fine key) and never snap.
    kestrel7::ui::Feel percentFeel (double defaultValue)
    {
        kestrel7::ui::Feel f;
        f.gridKind = kestrel7::ui::Feel::linear;
        f.step = 5.0;
        f.fineStep = 1.0;
        f.fineDragRatio = 0.1;
        // An interval of 0 disables snapping. The threshold still matters because decibelFeel
        // inherits it along with a 1 dB interval.
        f.snapInterval = 0.0;
        f.snapThreshold = 0.15;
        f.resetOnDoubleClick = true;
        f.resetValue = defaultValue;
        return f;
    }
} // namespace

kestrel7::ui::Feel decibelFeel (double defaultValue)
{
    auto f = percentFeel (defaultValue);
    f.step = 0.5;
    f.fineStep = 0.1;
    f.snapInterval = 1.0;
    f.detentValue = 0.0;
    f.detentRadius = 0.35;
    return f;
}

const std::array<KnobSpec, 3>& channelKnobSpecs()
{
    // Each default matches its feel's reset value; ExactKnob overwrites resetValue with
    // defaultValue in any case.
    static const std::array<KnobSpec, 3> specs { {
        { ids::tone, "TONE", 25.0, false, percentFeel (25.0), " %" },
        { ids::comp, "COMP", 0.0, false, percentFeel (0.0), " %" },
        { ids::trim, "OUTPUT", 0.0, false, decibelFeel (0.0), " dB" },
    } };
    return specs;
}

const std::array<KnobSpec, 10>& busKnobSpecs()
{
    // The first two entries are compact knobs with an empty suffix.
    static const std::array<KnobSpec, 10> specs { {
        { ids::allsat, "ALL SATURATION", 100.0, true, percentFeel (100.0), "" },
        { ids::mix, "MIX", 100.0, true, percentFeel (100.0), "" },
        { ids::eqLow, "LOW 45 HZ", 0.0, false, decibelFeel (0.0), " dB" },
        { ids::eqLowMid, "LOW MIDS 550", 0.0, false, decibelFeel (0.0), " dB" },
        { ids::eqHighMid, "HIGH MIDS 3K", 0.0, false, decibelFeel (0.0), " dB" },
        { ids::eqAir, "AIR 22K", 0.0, false, decibelFeel (0.0), " dB" },
        { ids::push, "PUSH", 0.0, false, percentFeel (0.0), " %" },
        { ids::width, "WIDTH", 0.0, false, percentFeel (0.0), " %" },
        { ids::space, "SPACE", 0.0, false, percentFeel (0.0), " %" },
        { ids::busout, "OUTPUT", 0.0, false, decibelFeel (0.0), " dB" },
    } };
    return specs;
}

} // namespace onyx::widgets
