/*
 * Runs whole processors over synthetic stereo and mono signals to check audible behaviour. The
 * checks cover bit-exact passthrough when neutral, exact dry output after the bypass glide,
 * identical output however blocks are chunked, silencing of non-finite input, and the compression
 * amount. They also cover mute and solo across a group, clamping of bad parameters and rates,
 * click-free control changes, and an audio path that neither allocates nor waits on the registry
 * mutex. Each test builds its own prepared processor and registry through the helpers, sets
 * parameters, then compares run outputs against a reference instance or a computed expectation. A
 * last test checks that a restored Space seed of 0 sounds the same whether loaded before or after
 * prepareToPlay.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorProbe.h"
#include "helpers/RegistryProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
using namespace onyx::test;
using Signal = std::vector<std::vector<float>>;

#if defined(__SSE__) || defined(__aarch64__)
// Defined only where floatingPointControl can read a mode register; it gates the restore check at
// the end of the allocation test.
#define ONYX_TEST_HAS_FLUSH_TO_ZERO 1

/** The control register that holds the flush-to-zero mode processBlock switches on. */
std::uint64_t floatingPointControl()
{
#if defined(__SSE__)
    // On SSE the MXCSR register holds the flush-to-zero and denormals-are-zero bits.
    return _mm_getcsr();
#else
    // On AArch64, FPCR is read with mrs, and its FZ bit is the flush-to-zero mode.
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr"
                 : "=r"(fpcr));
    return fpcr;
#endif
}
#endif

// Sets tone, comp and trim to zero and unmutes, the setting the bit-exact test expects to pass
// audio through unchanged.
void setNeutralChannel (juce::AudioProcessor& p)
{
    setParam (p, "tone", 0.0f);
    setParam (p, "comp", 0.0f);
    setParam (p, "trim", 0.0f);
    setParam (p, "mute", 0.0f);
}

// The right channel uses seed + 100 so the two channels carry different noise.
Signal stereoNoise (int n, float amplitude, unsigned seed = 1)
{
    return { noise (n, amplitude, seed), noise (n, amplitude, seed + 100) };
}

TEST (ChannelAudio, NeutralChannelIsBitExactAfterAColouredHistory)
{
    PreparedProcessor pp;
    auto& p = *pp.processor;
    setParam (p, "tone", 100.0f);
    setParam (p, "comp", 100.0f);
    setParam (p, "trim", 6.0f);
    // A loud, fully coloured second leaves filter and compressor state that must then fade out.
    run (p, stereoNoise (48000, 0.8f), 512);

    setNeutralChannel (p);
    // COMP glides out over about five seconds at this block size, then its envelope releases.
    run (p, stereoNoise (48000 * 8, 0.5f, 7), 512);

    // Exactly-zero and negative-zero samples must survive as they are.
    auto input = stereoNoise (48000, 0.5f, 9);
    // Every third sample becomes +0 on the left and -0 on the right.
    for (size_t i = 0; i < input[0].size(); i += 3)
        input[0][i] = 0.0f, input[1][i] = -0.0f;

    const auto out = run (p, input, 512);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_EQ (std::memcmp (&out[c][i], &input[c][i], sizeof (float)), 0) << "channel " << c << " sample " << i;
}

TEST (ChannelAudio, BypassReachesTheExactDrySignalAfterALinearGlide)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PreparedProcessor pp (fs, 256);
        auto& p = *pp.processor;
        setParam (p, "tone", 100.0f);
        setParam (p, "trim", -6.0f);
        const auto input = stereoNoise ((int) fs / 4, 0.5f);
        run (p, input, 256);

        setParam (p, "bypass", 1.0f);
        const auto out = run (p, input, 256);
        // The glide lasts 12 ms rounded up. At 44100 Hz that is ceil (529.2) = 530 samples, and at
        // 48000 Hz it is 576.
        const auto glide = (size_t) std::ceil (0.012 * fs);

        for (size_t i = glide; i < input[0].size(); ++i)
            ASSERT_EQ (out[0][i], input[0][i]) << fs << " sample " << i;

        // On a steady signal the glide between processed and dry is a straight line.
        PreparedProcessor steady (fs, 256);
        auto& q = *steady.processor;
        setParam (q, "tone", 0.0f);
        setParam (q, "trim", -6.0f);
        // A constant input lets the processed level settle to one value, so the only change during
        // the glide is the crossfade weight.
        const std::vector<float> dc ((size_t) fs / 4, 0.5f);
        const auto settled = run (q, { dc, dc }, 256)[0].back();
        setParam (q, "bypass", 1.0f);
        const auto gliding = run (q, { dc, dc }, 256)[0];
        const auto step = 1.0 / (0.012 * fs);

        for (size_t i = 0; i < glide; ++i)
        {
            // Weight w climbs by 1 / (0.012 fs) per sample and reaches 1 on the last glide sample.
            // At 48000 Hz, i = 575 gives w = 576 / 576 = 1, leaving exactly the dry 0.5.
            const auto w = std::min (1.0, (double) (i + 1) * step);
            ASSERT_NEAR (gliding[i], 0.5 + (1.0 - w) * (settled - 0.5), 1.0e-5) << fs << " sample " << i;
        }

        // The first sample after the glide must equal the dry value exactly, not just within
        // tolerance.
        EXPECT_EQ (gliding[glide], 0.5f);
    }
}

TEST (ChannelAudio, ChunkingMatchesSeparateBlocks)
{
    constexpr int maxBlock = 128;
    PreparedProcessor a (48000.0, maxBlock), b (48000.0, maxBlock);

    for (auto* p : { a.processor.get(), b.processor.get() })
    {
        setParam (*p, "tone", 80.0f);
        setParam (*p, "comp", 60.0f);
    }

    const auto input = stereoNoise (maxBlock * 3 * 20, 0.7f);
    // The output must match the 128-sample run bit for bit, so splitting a host block leaves no
    // seam in the output.
    const auto big = run (*a.processor, input, maxBlock * 3); // each host block is split into 3 chunks
    const auto small = run (*b.processor, input, maxBlock);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_EQ (big[c][i], small[c][i]) << c << " " << i;
}

TEST (ChannelAudio, TinyMaxBlockAndMonoWork)
{
    // Prepared with a maximum block of 4 and a single channel, then fed 40-sample blocks.
    PreparedProcessor pp (48000.0, 4, 1);
    auto& p = *pp.processor;
    const auto out = run (p, { sine (4800, 440.0, 48000.0, 0.5f) }, 40); // host block larger than prepared
    EXPECT_GT (peak (out[0]), 0.4f);

    const auto& slot = pp.registry.slotRecord (p.getSlotIndex());
    EXPECT_GT (slot.peakLeft.load(), 0.0f);
    // With one channel, the right peak in the slot mirrors the left.
    EXPECT_EQ (slot.peakRight.load(), slot.peakLeft.load());
}

TEST (ChannelAudio, NonFiniteAndHugeSamplesProcessAsZero)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e6f, -2.0e7f };

    for (auto value : bad)
    {
        // a gets the bad sample and b gets zero in its place. Identical outputs show the bad value
        // was processed as a plain zero and left no trace in later samples.
        PreparedProcessor a, b;

        for (auto* p : { a.processor.get(), b.processor.get() })
            setParam (*p, "tone", 100.0f), setParam (*p, "comp", 50.0f);

        auto input = stereoNoise (4096, 0.5f);
        auto zeroed = input;
        input[0][1000] = value;
        input[1][2000] = value;
        zeroed[0][1000] = 0.0f;
        zeroed[1][2000] = 0.0f;

        const auto got = run (*a.processor, input, 512);
        const auto want = run (*b.processor, zeroed, 512);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < got[c].size(); ++i)
                ASSERT_EQ (got[c][i], want[c][i]) << value << " channel " << c << " sample " << i;
    }
}

TEST (ChannelAudio, FullCompressionOfA0dBMeanSquareSine)
{
    PreparedProcessor pp;
    auto& p = *pp.processor;
    setParam (p, "tone", 0.0f);
    setParam (p, "comp", 100.0f);

    const auto s = sine (48000 * 4, 1000.0, 48000.0, std::sqrt (2.0f)); // mean square 1 = 0 dBFS
    run (p, { s, s }, 512);

    // 32 dB over the threshold at 1.5:1 wants 10.67 dB, which the tanh cap turns into
    // 6 tanh (10.67 / 6) = 5.667 dB.
    constexpr double expected = 5.667;
    const auto& slot = pp.registry.slotRecord (p.getSlotIndex());
    // The slot's published gain reduction is read after four seconds of steady tone.
    EXPECT_NEAR (slot.gainReductionDb.load(), expected, 0.02);
}

TEST (ChannelAudio, MuteSoloAndTheGroupSaturationAmount)
{
    PreparedProcessor pp;
    auto& registry = pp.registry;
    auto& channel = *pp.processor;
    OnyxSummingAudioProcessor other (registry);
    OnyxSummingAudioProcessor bus (registry);
    // Mode 1 makes this instance the group's Bus, as the later setMode (0) that removes it shows.
    bus.setMode (1);
    bus.prepareToPlay (48000.0, 512);

    const auto input = stereoNoise (4800, 0.5f);

    // A Bus publishes its ALL SATURATION for the group; clamped to what a drive can use.
    setParam (bus, "allsat", 150.0f);
    run (bus, input, 512);
    // ALL SATURATION of 150 % is published as the factor 1.5.
    EXPECT_FLOAT_EQ (registry.groupRecord (0).busSaturation.load(), 1.5f);

    // Without a Bus the group's amount is ignored, whatever was last written there.
    bus.setMode (0);
    registry.groupRecord (0).busSaturation.store (1.7f);
    setParam (channel, "tone", 50.0f);
    run (channel, input, 512);
    // Tone is published to the slot as a fraction: 50 % becomes 0.5.
    EXPECT_FLOAT_EQ (registry.slotRecord (channel.getSlotIndex()).tone.load(), 0.5f);

    PreparedProcessor isolated;
    setParam (*isolated.processor, "tone", 50.0f);
    const auto reference = run (*isolated.processor, input, 512);
    PreparedProcessor again;
    setParam (*again.processor, "tone", 50.0f);
    again.registry.groupRecord (0).busSaturation.store (1.7f); // no Bus in this registry either
    const auto withStaleAmount = run (*again.processor, input, 512);
    // Two fresh registries without a Bus, one with a stale saturation of 1.7 written in, must give
    // the same output.
    EXPECT_EQ (reference[0], withStaleAmount[0]);

    // Mute: silence after 10 ms, and the slot says so.
    setParam (channel, "mute", 1.0f);
    auto out = run (channel, input, 512);
    // The peak is taken from sample 480, which is 10 ms at 48 kHz.
    EXPECT_EQ (peak (out[0], 480), 0.0f);
    EXPECT_EQ (registry.slotRecord (channel.getSlotIndex()).muted.load(), 1);
    setParam (channel, "mute", 0.0f);

    // Solo elsewhere in the group silences this Channel, not the soloed one.
    other.setSoloed (true);
    out = run (channel, input, 512);
    EXPECT_EQ (peak (out[0], 480), 0.0f);
    // other is prepared only now, to show that the soloed instance itself still plays.
    other.prepareToPlay (48000.0, 512);
    EXPECT_GT (peak (run (other, input, 512)[0], 480), 0.1f);
    other.setSoloed (false);
    out = run (channel, input, 512);
    EXPECT_GT (peak (out[0], 480), 0.1f);
}

TEST (ChannelAudio, UnregisteredInstanceReadsNeutralGroup)
{
    onyx::group::Registry registry;
    std::vector<std::unique_ptr<OnyxSummingAudioProcessor>> fill;

    // Filling every slot leaves no free one, so the next instance gets slot index -1.
    for (int i = 0; i < onyx::group::kMaxSlots; ++i)
        fill.push_back (std::make_unique<OnyxSummingAudioProcessor> (registry));

    // Group 0 is made to look as if it has a Bus with saturation 2.0. The unregistered instance
    // must ignore this and match a plain Channel in a fresh registry.
    registry.groupRecord (0).busSaturation.store (2.0f);
    registry.groupRecord (0).busCount.store (1);
    OnyxSummingAudioProcessor extra (registry);
    ASSERT_EQ (extra.getSlotIndex(), -1);
    extra.prepareToPlay (48000.0, 256);
    setParam (extra, "tone", 60.0f);

    PreparedProcessor reference (48000.0, 256);
    setParam (*reference.processor, "tone", 60.0f);
    const auto input = stereoNoise (4096, 0.5f);
    EXPECT_EQ (run (extra, input, 256)[0], run (*reference.processor, input, 256)[0]);
}

TEST (ChannelAudio, NonFiniteParametersCountAsTheirDefaults)
{
    PreparedProcessor a, b;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // A NaN reaches the raw values the way a stored "nan" or a broken automation point does.
    for (const char* id : { "tone", "trim", "comp" })
        a.processor->parameters.getParameter (id)->setValueNotifyingHost (nan);

    // The probe shows the NaN really reached the cached raw value, so the test exercises the
    // fallback and not a rejected write.
    ASSERT_TRUE (std::isnan (onyx::test::ProcessorProbe::cachedParameters (*a.processor).tone.raw->load()));
    const auto input = stereoNoise (8192, 0.5f);
    const auto got = run (*a.processor, input, 512);
    const auto want = run (*b.processor, input, 512); // defaults: tone 25, trim 0, comp 0

    EXPECT_EQ (got[0], want[0]);
    EXPECT_EQ (got[1], want[1]);

    // A Bus never spreads NaN to its group.
    a.processor->setMode (1);
    a.processor->parameters.getParameter ("allsat")->setValueNotifyingHost (nan);
    run (*a.processor, input, 512);
    // A NaN ALL SATURATION falls back to its default of 100 %, published as 1.0.
    EXPECT_EQ (a.registry.groupRecord (0).busSaturation.load(), 1.0f);
}

TEST (ChannelAudio, UnpreparedAndExtraChannelsAreLeftAlone)
{
    onyx::group::Registry registry;
    OnyxSummingAudioProcessor p (registry);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.25f);
    buffer.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi); // before any prepareToPlay: must return, untouched
    EXPECT_EQ (buffer.getSample (0, 3), 0.25f);
    EXPECT_TRUE (std::isnan (buffer.getSample (1, 7)));

    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> wide (4, 64);
    wide.clear();

    for (int c = 0; c < 4; ++c)
        wide.setSample (c, 10, 0.5f + (float) c);

    p.processBlock (wide, midi);
    // Channels beyond the stereo pair come back exactly as written: 0.5 + c gives 2.5 and 3.5.
    EXPECT_EQ (wide.getSample (2, 10), 2.5f);
    EXPECT_EQ (wide.getSample (3, 10), 3.5f);
}

TEST (ChannelAudio, RateSweepGivesFiniteBoundedSound)
{
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        PreparedProcessor pp (fs, 512);
        auto& p = *pp.processor;
        setParam (p, "tone", 100.0f);
        setParam (p, "comp", 100.0f);
        // Two seconds of full-scale noise at each rate, with tone and comp at their maximum.
        const auto out = run (p, stereoNoise ((int) (2 * fs), 1.0f), 512);
        auto anyNonZero = false;

        for (const auto& ch : out)
            for (auto s : ch)
            {
                ASSERT_TRUE (std::isfinite (s)) << fs;
                ASSERT_LT (std::abs (s), 4.0f) << fs;
                // std::numeric_limits<float>::min is the smallest normal float, so any nonzero
                // sample below it is subnormal.
                ASSERT_TRUE (s == 0.0f || std::abs (s) >= std::numeric_limits<float>::min()) << "subnormal at " << fs;
                anyNonZero = anyNonZero || s != 0.0f;
            }

        EXPECT_TRUE (anyNonZero) << fs;
    }
}

TEST (ChannelAudio, PrepareWithAnInvalidRateKeepsTheLastValidOne)
{
    PreparedProcessor invalid (96000.0, 256), valid (96000.0, 256);
    // Rates of 0 and -44100 are ignored, so invalid stays at 96000 Hz and must match an instance
    // re-prepared at 96000 Hz.
    invalid.processor->prepareToPlay (0.0, 256);
    invalid.processor->prepareToPlay (-44100.0, 256);
    valid.processor->prepareToPlay (96000.0, 256);

    // The bypass glide's length is part of the rate: switch it mid-signal so it shows too.
    const auto input = stereoNoise (8192, 0.5f);
    std::vector<std::vector<float>> got, want;

    for (auto* pp : { &invalid, &valid })
    {
        auto& p = *pp->processor;
        auto first = run (p, { { input[0].begin(), input[0].begin() + 4096 }, { input[1].begin(), input[1].begin() + 4096 } }, 256);
        // Bypass switches at sample 4096, so a different glide length would change the second
        // half.
        p.parameters.getParameter (onyx::ids::bypass)->setValueNotifyingHost (1.0f);
        auto second = run (p, { { input[0].begin() + 4096, input[0].end() }, { input[1].begin() + 4096, input[1].end() } }, 256);
        first[0].insert (first[0].end(), second[0].begin(), second[0].end());
        (pp == &invalid ? got : want) = { first[0] };
    }

    EXPECT_EQ (got, want);
}

TEST (ChannelAudio, LaneVariantFollowsTheSlotClamped)
{
    PreparedProcessor pp;
    auto& p = *pp.processor;
    const auto input = stereoNoise (512, 0.5f);

    struct Case
    {
        int varSlot;
        int applied;
    };
    // Slot values outside 0 to 31 are clamped: 40 gives 31 and -3 gives 0.
    const Case cases[] = { { 40, 31 }, { -3, 0 }, { 7, 7 } };

    for (const auto& c : cases)
    {
        pp.registry.slotRecord (p.getSlotIndex()).varSlot.store (c.varSlot);
        run (p, input, 512);
        const auto& chain = onyx::test::ProcessorProbe::channelChain (p);
        EXPECT_EQ (chain.getAppliedVariant(), c.applied) << c.varSlot;
        // The saturation stage's corner frequency must come from the applied entry of
        // kLaneVariants.
        EXPECT_EQ (chain.saturation.getVariant().cornerHz, onyx::dsp::kLaneVariants[(size_t) c.applied].cornerHz);
    }
}

// A change of any control must not click: the largest step between samples after the change
// stays close to the steady-state step of the signal.
TEST (ChannelAudio, ChangesDoNotClick)
{
    struct Toggle
    {
        const char* what;
        // on and off take the instance under test and a peer in the same registry; solo acts on
        // the peer.
        std::function<void (OnyxSummingAudioProcessor&, OnyxSummingAudioProcessor&peer)> on, off;
    };

    const Toggle toggles[] = {
        { "comp", [] (auto& p, auto&) { setParam (p, "comp", 100.0f); }, [] (auto& p, auto&) { setParam (p, "comp", 0.0f); } },
        { "tone", [] (auto& p, auto&) { setParam (p, "tone", 100.0f); }, [] (auto& p, auto&) { setParam (p, "tone", 0.0f); } },
        { "trim", [] (auto& p, auto&) { setParam (p, "trim", 12.0f); }, [] (auto& p, auto&) { setParam (p, "trim", -12.0f); } },
        { "mute", [] (auto& p, auto&) { setParam (p, "mute", 1.0f); }, [] (auto& p, auto&) { setParam (p, "mute", 0.0f); } },
        { "solo", [] (auto&, auto& peer) { peer.setSoloed (true); }, [] (auto&, auto& peer) { peer.setSoloed (false); } },
        { "bypass", [] (auto& p, auto&) { setParam (p, "bypass", 1.0f); }, [] (auto& p, auto&) { setParam (p, "bypass", 0.0f); } },
    };

    for (int blockSize : { 64, 512 })
        for (const auto& t : toggles)
            for (int direction = 0; direction < 2; ++direction)
            {
                PreparedProcessor pp (48000.0, blockSize);
                auto& p = *pp.processor;
                OnyxSummingAudioProcessor peer (pp.registry);
                setParam (p, "tone", 40.0f);
                (direction == 0 ? t.off : t.on) (p, peer);

                const auto settle = sine (48000, 220.0, 48000.0, 0.5f);
                const auto before = run (p, { settle, settle }, blockSize);
                // The steady step is taken over the range 24000 to 48000, the second half of the
                // settling second.
                const auto settledBefore = maxJump (before[0], 24000, 48000);

                (direction == 0 ? t.on : t.off) (p, peer);
                const auto after = run (p, { settle, settle }, blockSize); // same phase: continuous at the join only up to the sine
                // A further second at the new setting gives its own steady step, since a change
                // may make the signal louder or quieter.
                const auto settledAfter = maxJump (run (p, { settle, settle }, blockSize)[0], 24000, 48000);
                const auto transient = maxJump (after[0], 1, (size_t) (0.3 * 48000));
                // The transient may exceed the larger steady step by 25 %, plus 1e-4 for
                // near-silent states such as mute.
                const auto bound = 1.25f * std::max (settledBefore, settledAfter) + 1.0e-4f;

                EXPECT_LE (transient, bound) << t.what << (direction == 0 ? " on" : " off") << " at block " << blockSize;
            }
}

TEST (ChannelAudio, AudioThreadNeverAllocatesOrLocks)
{
    PreparedProcessor pp (48000.0, 512);
    auto& p = *pp.processor;
    OnyxSummingAudioProcessor bus (pp.registry);
    bus.setMode (1);
    bus.prepareToPlay (48000.0, 512);
    setParam (p, "comp", 50.0f);
    setParam (p, "tone", 80.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto input = noise (512, 0.5f);
    buffer.copyFrom (0, 0, input.data(), 512);
    buffer.copyFrom (1, 0, input.data(), 512);
    p.processBlock (buffer, midi); // the first block after preparation settles its values

    // Hosts deliver automation on the audio thread between blocks: taking it must not allocate.
    auto* trim = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[2]);
    // Index 2 is OUTPUT TRIM in the host order checked by the layout test.
    ASSERT_TRUE (trim != nullptr && trim->getParameterID() == "trim");

    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 50; ++i)
        {
            // (i % 7) - 3 steps through -3 to 3 dB, so every block sees a value different from the
            // one before.
            trim->setValueNotifyingHost (trim->convertTo0to1 ((float) (i % 7) - 3.0f));
            p.processBlock (buffer, midi);
        }

        EXPECT_EQ (counter.count(), 0) << "while automation moved OUTPUT TRIM";
    }

    // Counts allocations across twenty blocks of one instance.
    const auto allocationsDuring = [&] (OnyxSummingAudioProcessor& proc) {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 20; ++i)
            proc.processBlock (buffer, midi);

        return counter.count();
    };

    EXPECT_EQ (allocationsDuring (p), 0);
    EXPECT_EQ (allocationsDuring (bus), 0);

    // A program the host chose off the message thread lands at the start of the next block, and
    // the host hears of each of its values from there: that block must not allocate either.
    std::thread ([&bus] { bus.setCurrentProgram (4); }).join(); // "Push Forward Rock"

    {
        ScopedAllocationCounter counter;
        bus.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0) << "while a program landed";
    }

    EXPECT_NEAR (bus.parameters.getRawParameterValue ("push")->load(), 100.0f, 1e-4f) << "the program landed in that block";

    // The registry mutex held elsewhere never blocks the audio thread.
    std::unique_lock<std::mutex> held (onyx::test::RegistryProbe::mutex (pp.registry));
    auto done = std::async (std::launch::async, [&] { p.processBlock (buffer, midi); bus.processBlock (buffer, midi); });
    EXPECT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    held.unlock();
    // Waiting after the unlock lets the async task finish before held goes out of scope, even if
    // it did block.
    done.wait();

#if ONYX_TEST_HAS_FLUSH_TO_ZERO
    // The caller's floating-point mode comes back unchanged. Only processors with a flush-to-zero
    // mode have one for processBlock to switch and restore.
    const auto callerMode = floatingPointControl();
    p.processBlock (buffer, midi);
    // processBlock may change flush-to-zero inside the block but must put back the caller's
    // register value.
    EXPECT_EQ (floatingPointControl(), callerMode);
#endif
}
} // namespace

namespace
{
// A restored seed of 0 stands for the neutral Space character; it must sound the same whether
// the host prepares before or after loading it, and whatever the instance played before.
TEST (BusAudio, ARestoredSeedOfZeroSoundsTheSameInEitherOrder)
{
    const auto input = stereoNoise (8192, 0.5f, 5);

    // Builds a saved Bus state with Space at 80 %, then rewrites its spaceSeed attribute to 0
    // through the XML form.
    const auto seedZeroBlock = [&] {
        PreparedProcessor source;
        source.processor->setMode (1);
        setParam (*source.processor, "space", 80.0f);
        juce::MemoryBlock block;
        source.processor->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        xml->setAttribute ("spaceSeed", "0");
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }();

    const auto load = [&] (OnyxSummingAudioProcessor& p) { p.setStateInformation (seedZeroBlock.getData(), (int) seedZeroBlock.getSize()); };

    PreparedProcessor fresh;
    load (*fresh.processor);
    // want comes from an instance that has loaded the state and never played with any other seed.
    const auto want = run (*fresh.processor, input, 512);

    for (const bool prepareFirst : { false, true })
    {
        PreparedProcessor pp;
        auto& p = *pp.processor;
        p.setMode (1);
        setParam (p, "space", 80.0f);
        // Playing first leaves state from this instance's own seed, which the load must replace.
        run (p, input, 512); // plays with its own seed's character first

        if (prepareFirst)
            p.prepareToPlay (48000.0, 512);

        load (p);

        if (! prepareFirst)
            p.prepareToPlay (48000.0, 512);

        // Both orders must reproduce want sample for sample.
        EXPECT_EQ (run (p, input, 512), want) << (prepareFirst ? "prepare, then load" : "load, then prepare");
    }
}
} // namespace
