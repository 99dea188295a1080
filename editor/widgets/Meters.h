#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The three meters of the Bus view. They draw the values their view writes each frame; the
// per-frame ballistics (smoothing, peak hold and fall) are the view's, kept here beside the
// values they move so that every meter moves the same way. Message thread only.
namespace onyx::widgets
{

/** The lowest level any meter shows, dB. */
inline constexpr float meterFloorDb = -120.0f;

/** The meters' cubic scale: ((clamp (dB, -120, 0) + 120) / 120)^3, so -12 dB sits at 0.729,
    -24 dB at 0.512 and -48 dB at 0.216. A value that is not finite is the floor: 0.
*/
float meterFraction (float dB) noexcept;

/** A level as the meters take it: a value that is not finite is the floor, -120 dB. */
float finiteDb (float dB) noexcept;

/** PHASE: the stereo correlation of the Bus output on a -1 to +1 bar with a range band between
    the fast and the slow reading, and the fast reading as a number.
*/
class PhaseCell : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    PhaseCell();

    float target = 1.0f; ///< correlation to show, -1..1
    float fast = 1.0f;   ///< fast-smoothed correlation: marker, colour and readout
    float slow = 1.0f;   ///< slow-smoothed correlation: the band's other end

    /** One frame of the view's ballistics: fast moves 30 % and slow 6 % towards the target. */
    void advance() noexcept;

    /** The bar's rectangle for the current size. */
    juce::Rectangle<float> barArea() const noexcept;

    /** The readout: two decimals, with "+" from 0 up ("+1.00", "-0.35"). */
    static juce::String readoutText (float correlation);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCell)
};

/** LEVEL: one horizontal bar of the level arriving at the Bus, ticks at -24, -12 and 0 dBFS,
    and the held peak as a line.
*/
class LevelCell : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    LevelCell();

    float targetDb = meterFloorDb; ///< level to show, dB
    float levelDb = meterFloorDb;  ///< smoothed level: the bar
    float peakDb = meterFloorDb;   ///< held peak: the line
    int peakHoldFrames = 0;        ///< frames left before the peak falls

    /** Frames a new peak holds before it falls. */
    static constexpr int holdFrames = 30;

    /** One frame of the view's ballistics: the bar rises fast (0.6) and falls slowly (0.09);
        the peak holds, then falls 0.6 dB per frame, never below the bar.
    */
    void advance() noexcept;

    juce::Rectangle<float> barArea() const noexcept;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelCell)
};

/** PRE MASTER: a large dB readout of the Bus input, two vertical output bars on the 0 to
    -120 dBFS scale with the held peak as a line, and the peak as an OUT readout.
*/
class BusMeter : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    BusMeter();

    float targetLeftDb = meterFloorDb;  ///< left bar level to show, dB
    float targetRightDb = meterFloorDb; ///< right bar level to show, dB
    float targetInputDb = meterFloorDb; ///< readout level to show, dB
    float levelLeftDb = meterFloorDb;   ///< smoothed left bar, dB
    float levelRightDb = meterFloorDb;  ///< smoothed right bar, dB
    float inputDb = meterFloorDb;       ///< smoothed readout, dB
    float peakDb = meterFloorDb;        ///< held peak of both bars: line and OUT readout, dB
    float scale = 1.0f;                 ///< the Bus view's layout scale; sizes the readout
    int peakHoldFrames = 0;             ///< frames left before the peak falls

    /** Frames a new peak holds before it falls. */
    static constexpr int holdFrames = 36;

    /** One frame of the view's ballistics: bars rise by 0.65 and fall by 0.08 of the way, the
        readout by 0.6 and 0.09; the peak of both bars holds, then falls 0.5 dB per frame.
    */
    void advance() noexcept;

    /** Where everything goes at the current size; every size is at least 0. */
    struct Layout
    {
        juce::Rectangle<float> title, readout, divider, outRow, leftBar, rightBar, frame;
        float labelX = 0.0f, labelW = 0.0f;
    };

    Layout layout() const noexcept;

    /** The readout's number: "-inf" at -99.95 dB and below, else one decimal. */
    static juce::String readoutText (float dB);

    /** The OUT row: "OUT  " and "-inf" at -110 dB and below, else the peak with one decimal. */
    static juce::String outText (float dB);

    void paint (juce::Graphics&) override;

    /** One bar: the trough, and the level's fill from the bottom (none at the floor). */
    static void paintBar (juce::Graphics& g, juce::Rectangle<float> area, float dB);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusMeter)
};

} // namespace onyx::widgets
