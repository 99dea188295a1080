/*
 * Tests the Bus mode of the summing processor and its BusChain. Whole processors are driven
 * through BusInstance and run, with parameters set by ID. A bare BusChain is driven through
 * runChain with explicit Targets. Outputs are compared bit for bit, either with the input or with
 * a second instance or reference stage. The tests cover bit-exact neutral paths, the gain
 * arithmetic of mix and output, how ALL SATURATION maps to drive, the published meters,
 * equivalence after reset and across sub-chunks, click-free changes, finite output at every rate,
 * cleaning of non-finite input, and an audio path that never allocates.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace onyx::test;
using onyx::dsp::BusChain;
using Signal = std::vector<std::vector<float>>;

// The right channel uses seed + 100, so the default seed gives seeds 1 and 101 and the two
// channels differ.
Signal stereoNoise (int n, float amplitude, unsigned seed = 1)
{
    return { noise (n, amplitude, seed), noise (n, amplitude, seed + 100) };
}

/** A processor in BUS mode on its own registry. */
struct BusInstance : PreparedProcessor
{
    // The base prepares the processor before this member is bound, so dereferencing processor here
    // is valid. The reference lives only as long as the instance.
    explicit BusInstance (double sampleRate = 48000.0, int maxBlock = 512, int channels = 2)
        : PreparedProcessor (sampleRate, maxBlock, channels), p (*processor)
    {
        // Mode 1 is the BUS mode named in the comment above. It is switched after preparation.
        p.setMode (1);
    }

    OnyxSummingAudioProcessor& p;
};

// Searches programs by exact name. Throwing when none matches makes a renamed program fail the
// test instead of silently testing whatever program is current.
void selectProgram (juce::AudioProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return p.setCurrentProgram (i);

    throw std::runtime_error ("no program " + name.toStdString());
}

/** Every Bus module at its strongest. */
void setEveryModuleToMaximum (juce::AudioProcessor& p)
{
    // The values are in parameter units: ALL SATURATION in percent up to 200, the EQ bands in dB,
    // and busout at +12 dB.
    setParam (p, "allsat", 200.0f);

    for (const char* id : { "eq_low", "eq_lowmid", "eq_highmid", "eq_air" })
        setParam (p, id, 6.0f);

    setParam (p, "push", 100.0f);
    setParam (p, "flood", 1.0f);
    setParam (p, "width", 100.0f);
    setParam (p, "space", 100.0f);
    setParam (p, "mix", 100.0f);
    setParam (p, "busout", 12.0f);
}

// Only allSaturation is forced to zero. Every other field keeps its Targets default, which these
// tests use as the neutral chain.
BusChain::Targets neutralTargets()
{
    BusChain::Targets t;
    t.allSaturation = 0.0f;
    return t;
}

// Compares raw bytes rather than values, so +0 and -0 differ. Any arithmetic that turns -0 into +0
// on a neutral path fails. Channel sizes must match, and b needs at least as many channels as a.
bool sameBits (const Signal& a, const Signal& b)
{
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), a[c].size() * sizeof (float)) != 0)
            return false;

    return true;
}

/** Noise with exact zeros and negative zeros sprinkled in, which a neutral path must keep. */
Signal noiseWithSignedZeros (int n, unsigned seed)
{
    auto x = stereoNoise (n, 0.7f, seed);

    // Every fifth sample gets +0 on the left and -0 on the right. Under IEEE rounding, -0 + 0 is
    // +0, so a neutral path that adds anything changes the bits.
    for (size_t i = 0; i < x[0].size(); i += 5)
        x[0][i] = 0.0f, x[1][i] = -0.0f;

    return x;
}

//==============================================================================
TEST (BusChain, NeutralSettingsAreBitExact)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioProcessor&)> set;
    };

    // Each case starts from a fresh instance. The "off" cases push their module hard before
    // switching it off, so only the switch keeps it out of the signal.
    const Case cases[] = {
        { "Clean Console Off", [] (auto& p) { selectProgram (p, "Clean Console Off"); } },
        { "allsat 0", [] (auto& p) { setParam (p, "allsat", 0.0f); } },
        { "eq_on off", [] (auto& p) { setEveryModuleToMaximum (p); setParam (p, "allsat", 0.0f); setParam (p, "push", 0.0f);
                                      setParam (p, "width", 0.0f); setParam (p, "space", 0.0f); setParam (p, "busout", 0.0f); setParam (p, "eq_on", 0.0f); } },
        { "push_on off", [] (auto& p) { setParam (p, "allsat", 0.0f); setParam (p, "push", 100.0f); setParam (p, "flood", 1.0f); setParam (p, "push_on", 0.0f); } },
        { "width_on off", [] (auto& p) { setParam (p, "allsat", 0.0f); setParam (p, "width", 100.0f); setParam (p, "width_on", 0.0f); } },
        { "space_on off", [] (auto& p) { setParam (p, "allsat", 0.0f); setParam (p, "space", 100.0f); setParam (p, "space_on", 0.0f); } },
        { "every switch off", [] (auto& p) { setEveryModuleToMaximum (p); setParam (p, "allsat", 0.0f); setParam (p, "busout", 0.0f);
                                             for (const char* id : { "eq_on", "push_on", "width_on", "space_on" }) setParam (p, id, 0.0f); } },
    };

    for (const auto& c : cases)
    {
        BusInstance bus;
        c.set (bus.p);
        const auto input = noiseWithSignedZeros (24000, 3);
        // 24000 samples in blocks of 512 are 46 full blocks plus a final block of 448, so a short
        // last block is checked too.
        EXPECT_TRUE (sameBits (run (bus.p, input, 512), input)) << c.what;
    }

    // The same check on a one-channel instance.
    BusInstance mono (48000.0, 512, 1);
    selectProgram (mono.p, "Clean Console Off");
    const Signal monoInput { noiseWithSignedZeros (24000, 4)[0] };
    EXPECT_TRUE (sameBits (run (mono.p, monoInput, 512), monoInput)) << "mono";
}

TEST (BusChain, CleanConsoleOffIsBitExactAfterAColouredHistory)
{
    BusInstance bus;
    setEveryModuleToMaximum (bus.p);
    // One second at full strength fills the filter, detector and glide state before the neutral
    // program is chosen.
    run (bus.p, stereoNoise (48000, 0.8f), 512);

    selectProgram (bus.p, "Clean Console Off");
    // PUSH's amount glides out over about five seconds at this block size, then its reduction
    // releases; the saturation filters decay meanwhile.
    run (bus.p, stereoNoise (48000 * 8, 0.5f, 7), 512);

    // After the eight seconds of settling, the next second must already pass bit exact.
    const auto input = noiseWithSignedZeros (48000, 9);
    EXPECT_TRUE (sameBits (run (bus.p, input, 512), input));
}

TEST (BusChain, MixZeroIsTheCleanedInputTimesTheOutputGain)
{
    for (float busout : { 0.0f, -7.5f })
    {
        BusInstance bus;
        setEveryModuleToMaximum (bus.p);
        setParam (bus.p, "mix", 0.0f);
        setParam (bus.p, "busout", busout);

        auto input = stereoNoise (24000, 0.7f, 5);
        input[0][777] = 3.0e6f; // cleaned to 0 before it reaches the dry path
        const auto out = run (bus.p, input, 512);
        // The expected dry signal holds 0 at the cleaned sample, so the reference is 0 × gain.
        input[0][777] = 0.0f;
        const auto gain = onyx::dsp::dbToGain (busout);

        // Exact equality requires the dry path to be the cleaned input times the same dbToGain
        // value, with nothing left of the fully driven wet path at mix 0.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                ASSERT_EQ (out[c][i], input[c][i] * gain) << busout << " channel " << c << " sample " << i;
    }
}

TEST (BusChain, OutputFollowsItsDbValue)
{
    for (float db : { -12.0f, -6.0f, -0.1f, 0.0f, 3.0f, 12.0f })
    {
        BusInstance bus;
        selectProgram (bus.p, "Clean Console Off");
        setParam (bus.p, "busout", db);
        const auto input = stereoNoise (4800, 0.5f);
        const auto out = run (bus.p, input, 512);
        // Computed in double, independently of dbToGain: -6 dB gives about 0.50119.
        const auto gain = std::pow (10.0, db / 20.0);

        // The tolerance is 2e-6 relative to the expected sample, plus 1e-12 so that zero samples
        // still pass.
        for (size_t i = 0; i < input[0].size(); ++i) // from the first sample: no glide after preparation
            ASSERT_NEAR (out[0][i], input[0][i] * gain, 2.0e-6 * std::abs (input[0][i] * gain) + 1.0e-12) << db << " sample " << i;

        // The processor also publishes busout to its registry slot's trimDb.
        EXPECT_EQ (bus.registry.slotRecord (bus.p.getSlotIndex()).trimDb.load(), *bus.p.parameters.getRawParameterValue ("busout"));
    }

    // Out of range it is clamped.
    BusChain chain;
    // A bare chain asked for +40 dB must clamp to +12 dB: 0.01 × 3.98107 ≈ 0.0398.
    chain.prepare (48000.0, 512, 2);
    auto targets = neutralTargets();
    targets.outputDb = 40.0f;
    const Signal input { std::vector<float> (512, 0.01f), std::vector<float> (512, 0.01f) };
    EXPECT_NEAR (runChain (chain, input, 512, targets)[0][100], 0.01 * std::pow (10.0, 12.0 / 20.0), 1.0e-7);
}

// The bus saturation is the lane stage with the Bus's fixed character, at a drive of 0.6 per unit
// of ALL SATURATION, clamped at 200 %.
TEST (BusChain, AllSaturationDrivesTheBusSaturation)
{
    struct Case
    {
        float fraction, drive;
    };
    // Drive is 0.6 × fraction with the fraction clamped to 0..2. For example, 0.5 gives 0.3, 3.0
    // gives 1.2 like 2.0, and -1 gives 0.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.3f }, { 1.0f, 0.6f }, { 2.0f, 1.2f }, { 3.0f, 1.2f }, { -1.0f, 0.0f } };
    const auto input = stereoNoise (9600, 0.8f, 13);

    for (const auto& c : cases)
    {
        BusChain chain;
        chain.prepare (48000.0, 512, 2);
        auto targets = neutralTargets();
        targets.allSaturation = c.fraction;
        const auto out = runChain (chain, input, 512, targets);
        EXPECT_FLOAT_EQ (chain.getDrive(), c.drive) << c.fraction;

        // A fresh stage with the Bus variant, run at the same drive with denormals flushed, must
        // reproduce the chain's saturation sample for sample.
        onyx::dsp::SaturationStage reference;
        reference.prepare (48000.0);
        reference.setVariant (onyx::dsp::kBusVariant);
        const juce::ScopedNoDenormals noDenormals;

        for (size_t i = 0; i < input[0].size(); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = input[(size_t) ch][i];
                const auto h = reference.process (ch, x, c.drive);
                // A zero contribution must leave x untouched rather than adding 0, which keeps -0
                // inputs bit exact.
                ASSERT_EQ (out[(size_t) ch][i], h != 0.0f ? x + h : x) << c.fraction << " sample " << i;
            }
    }
}

TEST (BusChain, CorrelationMeter)
{
    constexpr double fs = 48000.0;
    // Three seconds at 48 kHz are 144000 samples, long enough for the meter to settle.
    const auto a = noise ((int) (3 * fs), 0.5f, 1);
    const auto b = noise ((int) (3 * fs), 0.5f, 2);
    std::vector<float> inverted (a.size());
    std::transform (a.begin(), a.end(), inverted.begin(), [] (float x) { return -x; });

    struct Case
    {
        const char* what;
        Signal input;
        float low, high;
    };
    // The ranges are about +1 for identical channels, about -1 for inverted ones and near 0 for
    // independent noise. Silence and a single channel must read exactly 1.
    const Case cases[] = {
        { "L = R", { a, a }, 0.999f, 1.0f },
        { "L = -R", { a, inverted }, -1.0f, -0.999f },
        { "uncorrelated", { a, b }, -0.05f, 0.05f },
        { "silence", { std::vector<float> (a.size()), std::vector<float> (a.size()) }, 1.0f, 1.0f },
        { "mono", { a }, 1.0f, 1.0f },
    };

    // Two block sizes check that the reading does not depend on how the signal is chunked.
    for (int blockSize : { 64, 512 })
        for (const auto& c : cases)
        {
            BusChain chain;
            chain.prepare (fs, blockSize, (int) c.input.size());
            runChain (chain, c.input, blockSize, neutralTargets());
            EXPECT_GE (chain.getCorrelation(), c.low) << c.what << " at block " << blockSize;
            EXPECT_LE (chain.getCorrelation(), c.high) << c.what << " at block " << blockSize;
        }

    // Published by the processor for the Bus view.
    BusInstance bus;
    selectProgram (bus.p, "Clean Console Off");
    // An inverted pair through the processor must appear in getBusCorrelation.
    run (bus.p, { a, inverted }, 512);
    EXPECT_NEAR (bus.p.getBusCorrelation(), -1.0f, 1.0e-3f);
}

TEST (BusChain, MetersArePublished)
{
    BusInstance bus;
    setParam (bus.p, "allsat", 0.0f);
    setParam (bus.p, "push", 100.0f);
    auto input = stereoNoise (48000, 0.3f, 17);
    // A negative spike near the end. The exact 0.9 expected below shows the peak is taken as a
    // magnitude and still held 200 samples before the end.
    input[1][47800] = -0.9f;
    input[0][47900] = 5.0e6f; // enters the chain as 0, so never counts as the input peak
    run (bus.p, input, 512);

    const auto& slot = bus.registry.slotRecord (bus.p.getSlotIndex());
    EXPECT_EQ (bus.p.getBusInputPeak(), 0.9f);
    // PUSH at 100 on 0.3-amplitude noise must produce more than 1 dB of reduction.
    EXPECT_GT (slot.gainReductionDb.load(), 1.0f);
    EXPECT_LE (slot.gainReductionDb.load(), 3.0f); // PUSH never takes more than 3 dB
    // mute is never set here, so the slot must not report a mute.
    EXPECT_EQ (slot.muted.load(), 0);
}

TEST (BusChain, InputPeakCoversAHostBlockLargerThanThePreparedSize)
{
    // The host sends 256 samples to an instance prepared for 64: the chain sees four chunks, and
    // only the first is loud.
    BusInstance bus (48000.0, 64);
    // 256 / 64 gives four chunks. Only the first holds 0.8 and -0.6, so the peak must accumulate
    // across chunks rather than reflect the last one, where every sample is 0.05.
    Signal input { std::vector<float> (256, 0.05f), std::vector<float> (256, -0.05f) };
    input[0][10] = 0.8f;
    input[1][20] = -0.6f;
    run (bus.p, input, 256);

    EXPECT_EQ (bus.p.getBusInputPeak(), 0.8f);
}

TEST (BusChain, StartsAtItsTargetsWhileTheEqGlidesFromFlat)
{
    BusChain chain;
    chain.prepare (48000.0, 512, 2);
    auto targets = neutralTargets();
    targets.outputDb = -12.0f;
    targets.mix = 0.5f;
    const Signal input { std::vector<float> (512, 0.1f), std::vector<float> (512, 0.1f) };

    // The first sample already has the output gain (a 50 % mix of identical dry and wet signals
    // is that signal).
    EXPECT_EQ (runChain (chain, input, 512, targets)[0][0], 0.1f * onyx::dsp::dbToGain (-12.0f));

    BusChain eq;
    eq.prepare (48000.0, 512, 2);
    // After one 512-sample block (about 10.7 ms), band 0 must lie strictly between flat and its 6
    // dB target, which shows it glides from flat.
    targets.eqGainDb[0] = 6.0f;
    runChain (eq, input, 512, targets);
    EXPECT_GT (eq.eq.getBandGainDb (0), 0.0f);
    EXPECT_LT (eq.eq.getBandGainDb (0), 6.0f);
}

TEST (BusChain, ResetSoundsLikeAFreshChain)
{
    // Every module but the EQ (whose bands keep their glided gains) pushed hard, then reset.
    auto targets = neutralTargets();
    // Every module except the EQ is driven hard. The EQ gains stay at their defaults, so bands
    // that keep their glided gains do not spoil the comparison.
    targets.allSaturation = 2.0f;
    targets.push = 1.0f;
    targets.flood = true;
    targets.width = 1.0f;
    targets.space = 1.0f;
    targets.mix = 0.7f;
    targets.outputDb = 6.0f;
    const auto input = stereoNoise (9600, 0.8f, 21);

    BusChain used, fresh;
    used.prepare (48000.0, 512, 2);
    runChain (used, input, 512, targets);
    used.reset();
    fresh.prepare (48000.0, 512, 2);

    // After reset, the output must match a freshly prepared chain bit for bit, and so must both
    // meters.
    EXPECT_TRUE (sameBits (runChain (used, input, 512, targets), runChain (fresh, input, 512, targets)));
    EXPECT_EQ (used.getInputPeak(), fresh.getInputPeak());
    EXPECT_EQ (used.getCorrelation(), fresh.getCorrelation());
}

TEST (BusChain, SubChunksMatchSeparateBlocks)
{
    BusChain::Targets targets;
    targets.allSaturation = 2.0f;
    // Sets every EQ band to 6 dB, so all the modules take part in the chunking check.
    std::fill (std::begin (targets.eqGainDb), std::end (targets.eqGainDb), 6.0f);
    targets.push = 1.0f;
    targets.flood = true;
    targets.width = 0.7f;
    targets.space = 0.9f;
    targets.mix = 0.8f;
    targets.outputDb = 3.0f;

    const auto input = stereoNoise (64 * 3 * 100, 0.7f, 23);
    BusChain a, b;
    a.prepare (48000.0, 64, 2);
    b.prepare (48000.0, 64, 2);
    // 19200 samples are 100 host blocks of 192 or 300 of 64. The vectors must match exactly.
    EXPECT_EQ (runChain (a, input, 192, targets), runChain (b, input, 64, targets)); // 192 runs as three sub-chunks
}

// Any change of a Bus switch or knob glides: the largest step between samples in the 0.3 s after
// it stays close to the signal's own settled step.
TEST (BusChain, ChangesDoNotClick)
{
    struct Toggle
    {
        const char* id;
        float from, to;
    };

    const Toggle toggles[] = {
        { "eq_on", 0, 1 },
        { "push_on", 0, 1 },
        { "flood", 0, 1 },
        { "width_on", 0, 1 },
        { "width", 0, 100 },
        { "space_on", 0, 1 },
        { "space", 0, 100 },
        { "allsat", 0, 200 },
        { "mix", 0, 100 },
        { "busout", -12, 12 },
        { "bypass", 0, 1 },
    };

    constexpr double fs = 48000.0;
    // L = mid + side and R = mid - side, so WIDTH and SPACE have side content to act on.
    const auto mid = sine ((int) fs, 110.0, fs, 0.3f);
    const auto side = sine ((int) fs, 253.0, fs, 0.15f);
    Signal signal (2, std::vector<float> (mid.size()));

    for (size_t i = 0; i < mid.size(); ++i)
        signal[0][i] = mid[i] + side[i], signal[1][i] = mid[i] - side[i];

    // The largest step between neighbouring samples over [from, to), taken from whichever channel
    // has more.
    const auto maxJumpOf = [] (const Signal& s, size_t from, size_t to) { return std::max (maxJump (s[0], from, to), maxJump (s[1], from, to)); };

    for (int blockSize : { 64, 512 })
        for (const auto& t : toggles)
            for (int direction = 0; direction < 2; ++direction)
            {
                BusInstance bus (fs, blockSize);
                auto& p = bus.p;

                // Every module working, so that each change has something to switch.
                setParam (p, "eq_low", 4.0f);
                setParam (p, "eq_lowmid", -3.0f);
                setParam (p, "eq_highmid", 3.0f);
                setParam (p, "eq_air", 5.0f);
                setParam (p, "push", 80.0f);
                setParam (p, "width", 60.0f);
                setParam (p, "space", 60.0f);
                // Direction 0 starts at from and changes to to. Direction 1 does the reverse.
                setParam (p, t.id, direction == 0 ? t.from : t.to);

                const auto before = run (p, signal, blockSize);
                // The second half of the first run serves as the settled reference before the
                // change.
                const auto settledBefore = maxJumpOf (before, signal[0].size() / 2, signal[0].size());

                setParam (p, t.id, direction == 0 ? t.to : t.from);
                const auto after = run (p, signal, blockSize);
                // A third run, after the change has fully glided, gives the settled step
                // afterwards.
                const auto settledAfter = maxJumpOf (run (p, signal, blockSize), signal[0].size() / 2, signal[0].size());
                const auto transient = maxJumpOf (after, 1, (size_t) (0.3 * fs)); // the join itself is the sine's restart
                // Allows 25 % above the larger settled step, plus 1e-4 so that a near-silent
                // setting does not fail on rounding.
                const auto bound = 1.25f * std::max (settledBefore, settledAfter) + 1.0e-4f;

                EXPECT_LE (transient, bound) << t.id << (direction == 0 ? " up" : " down") << " at block " << blockSize;
            }
}

// COMP, TONE, OUTPUT TRIM and MUTE belong to a Channel: on a Bus they change nothing at all.
TEST (BusChain, ChannelOnlyParametersLeaveTheBusUnchanged)
{
    const auto input = stereoNoise (48000, 0.5f, 31);
    const auto busOutput = [&input] (bool channelKnobsMoved) {
        BusInstance bus;
        setEveryModuleToMaximum (bus.p);
        // Zeroing SPACE removes its per-instance variance, which would otherwise make the two
        // instances differ.
        setParam (bus.p, "space", 0.0f); // its variance is drawn per instance

        if (channelKnobsMoved)
        {
            setParam (bus.p, "comp", 100.0f);
            setParam (bus.p, "tone", 100.0f);
            setParam (bus.p, "trim", -12.0f);
            setParam (bus.p, "mute", 1.0f);
        }

        return run (bus.p, input, 512);
    };

    // The two instances must agree bit for bit.
    EXPECT_TRUE (sameBits (busOutput (true), busOutput (false)));
}

//==============================================================================
TEST (BusChain, EveryModuleAtMaximumStaysFiniteAtEveryRate)
{
    // Thirteen rates from 8 kHz to 384 kHz are each run in stereo and mono.
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
        for (int channels : { 2, 1 })
        {
            BusInstance bus (fs, 512, channels);
            setEveryModuleToMaximum (bus.p);
            // Two seconds of full-scale noise. The resize drops the right channel for the mono
            // instance.
            Signal input = stereoNoise ((int) (2 * fs), 1.0f, 31);
            input.resize ((size_t) channels);
            const auto out = run (bus.p, input, 512);
            auto anyNonZero = false;

            for (const auto& ch : out)
                for (auto s : ch)
                {
                    ASSERT_TRUE (std::isfinite (s)) << fs;
                    // Full-scale noise through +12 dB of output, the stacked EQ boosts, FLOOD and
                    // WIDTH stays far below this.
                    ASSERT_LT (std::abs (s), 64.0f) << fs;
                    // A nonzero magnitude below the smallest normal float is a subnormal.
                    ASSERT_TRUE (s == 0.0f || std::abs (s) >= std::numeric_limits<float>::min()) << "subnormal at " << fs;
                    anyNonZero = anyNonZero || s != 0.0f;
                }

            EXPECT_TRUE (anyNonZero) << fs;

            // After the signal stops the tails decay without a denormal.
            const auto tail = run (bus.p, Signal ((size_t) channels, std::vector<float> ((size_t) fs, 0.0f)), 512);

            for (const auto& ch : tail)
                for (auto s : ch)
                    ASSERT_TRUE (s == 0.0f || std::abs (s) >= std::numeric_limits<float>::min()) << "subnormal tail at " << fs;
        }
}

TEST (BusChain, NonFiniteAndHugeSamplesProcessAsZero)
{
    // Besides NaN and the infinities, 1e6 and larger magnitudes are expected to be treated as zero
    // too.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e6f, -1.0e6f, 2.0e7f, std::numeric_limits<float>::max() };

    for (auto value : bad)
    {
        BusInstance a, b;

        for (auto* bus : { &a, &b })
        {
            setEveryModuleToMaximum (bus->p);
            // Both instances get the same SPACE seed, so the only difference between them is the
            // bad samples.
            onyx::test::ProcessorProbe::setSpaceSeed (bus->p, 42); // one Space character for both
        }

        auto input = stereoNoise (9600, 0.5f);
        auto zeroed = input;

        // Samples 4000 to 4002 check a run of bad samples, not just a single one.
        for (size_t i : { 1000u, 4000u, 4001u, 4002u })
            input[0][i] = value, zeroed[0][i] = 0.0f;

        input[1][2000] = value;
        zeroed[1][2000] = 0.0f;

        EXPECT_TRUE (sameBits (run (a.p, input, 512), run (b.p, zeroed, 512))) << value;
    }
}

TEST (BusChain, AudioThreadNeverAllocates)
{
    BusInstance bus;
    setEveryModuleToMaximum (bus.p);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto input = noise (512, 0.5f);
    buffer.copyFrom (0, 0, input.data(), 512);
    buffer.copyFrom (1, 0, input.data(), 512);
    // One block is processed before any counting, so only steady-state blocks are measured.
    bus.p.processBlock (buffer, midi);

    long allocations = 0;

    for (int i = 0; i < 40; ++i)
    {
        // Moving EQ bands (redesigns), FLOOD swings and switches between blocks.
        setParam (bus.p, "eq_lowmid", (float) (i % 5) - 2.0f);
        setParam (bus.p, "flood", (float) (i % 2));
        // width_on flips every three blocks.
        setParam (bus.p, "width_on", (float) ((i / 3) % 2));
        buffer.copyFrom (0, 0, input.data(), 512);
        buffer.copyFrom (1, 0, input.data(), 512);

        // The counter's scope covers only processBlock, so allocations from the setParam calls and
        // the buffer copies are excluded.
        ScopedAllocationCounter counter;
        bus.p.processBlock (buffer, midi);
        allocations += counter.count();
    }

    // The total over all 40 counted blocks must be zero.
    EXPECT_EQ (allocations, 0);
}
} // namespace
