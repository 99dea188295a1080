#pragma once

// The figures that more than one stage, chain or the processor must agree on, named once.

namespace onyx::dsp
{

/** The range of a level trim, in dB either side of 0: a Channel's trim, the Bus's OUTPUT and a
    peer's remote trim gesture. */
constexpr float kTrimRangeDb = 12.0f;

/** An amount, drive or weight at or below this counts as off: its stage passes the signal as it
    is and its follower no longer advances. */
constexpr float kActiveThreshold = 1.0e-6f;

/** A reduction or lift still to fade out counts as gone below this, dB: a gain step of about
    1e-7, inaudible. */
constexpr float kReleasedDb = 1.0e-6f;

/** The largest saturation drive: a Channel's tone scaled by its Bus, and a Bus's ALL SATURATION
    as a fraction (200 %). */
constexpr float kMaxSaturationDrive = 2.0f;

/** Samples at or beyond this magnitude enter a chain as silence: far above any real signal, and
    low enough that squares and sums of them stay finite. */
constexpr float kSampleLimit = 1.0e6f;

/** PUSH's soft cap, dB: of its reduction, and of FLOOD's expansion. */
constexpr float kPushMaxReductionDb = 3.0f;

/** PUSH's lift on transient edges at 100 %, dB, for a rise of 12 dB or more (FLOOD on or off). */
constexpr float kPushMaxLiftDb = 1.2f;

// How long each linear glide takes from one end to the other, in seconds.
constexpr double kBypassGlideSeconds = 0.012; // processed to dry and back
constexpr double kDriveGlideSeconds = 0.02;   // a saturation drive
constexpr double kMuteGlideSeconds = 0.01;    // a Channel's mute and solo gain
constexpr double kTrimGlideSeconds = 0.02;    // a Channel's trim and the Bus's OUTPUT gain
constexpr double kWidthGlideSeconds = 0.02;   // WIDTH's amount and its engage weight
constexpr double kSpaceGlideSeconds = 0.02;   // SPACE's amount
constexpr double kMixGlideSeconds = 0.015;    // the Bus's parallel MIX
constexpr double kFloodGlideSeconds = 0.12;   // PUSH's sign from reducing to lifting (FLOOD)

} // namespace onyx::dsp
