// What the strictest outside plug-in validators do to a plug-in, done here first: every rate,
// tiny and odd block sizes, parameters moved at random inside short sub-blocks, state saved and
// restored with random parameters and with damaged bytes.

#include "engine/FactoryPrograms.h"
#include "engine/Parameters.h"
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
using onyx::group::Registry;

// Counts a value as subnormal only when it is nonzero yet smaller in magnitude than the smallest
// normal float, so zero passes and only true denormals fail a check.
bool isSubnormal (float x) { return x != 0.0f && std::abs (x) < std::numeric_limits<float>::min(); }

// Gives every parameter a fresh normalised value in [0, 1) through setValueNotifyingHost, as a
// host move would. The bypass parameter is set only when an extra draw falls under 0.1, so most
// calls leave it alone. Because of that extra draw, a call takes one more random number when it
// reaches the bypass parameter, which shifts every later draw from the same generator.
void randomiseParameters (juce::AudioProcessor& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() || unit (rng) < 0.1f)
            param->setValueNotifyingHost (unit (rng));
}

TEST (ValidatorStyle, RandomAutomationInShortSubBlocksAtEveryRate)
{
    struct Case
    {
        double rate;
        int blockSize;
    };
    // Each rate is paired with its own block size: single samples, odd and prime lengths such as
    // 7, 333 and 17, and powers of two.
    const Case cases[] = { { 8000.0, 1 }, { 11025.0, 7 }, { 44100.0, 64 }, { 48000.0, 333 }, { 96000.0, 512 }, { 192000.0, 17 }, { 384000.0, 2048 } };

    // Mode 0 runs the instance as a Channel and mode 1 as a Bus, the labels the trace prints.
    for (int mode = 0; mode < 2; ++mode)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (mode == 1 ? "Bus " : "Channel ") + juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize));
            onyx::test::PreparedProcessor pp (c.rate, c.blockSize);
            auto& p = *pp.processor;
            OnyxSummingAudioProcessor bus (pp.registry); // a Bus in the group scales the Channel
            bus.setMode (1);
            p.setMode (mode);

            // The seed comes from the case, so a failure replays the same numbers: 44100 Hz, block
            // 64, mode 1 seeds 44165.
            std::mt19937 rng ((unsigned) (c.rate + c.blockSize + mode));
            std::uniform_int_distribution<int> subBlock (1, 32);
            std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
            juce::AudioBuffer<float> buffer (2, c.blockSize);
            juce::MidiBuffer midi;
            // Half a second of audio, capped at 48000 samples: 8000 Hz runs 4000 samples, and
            // 96000 Hz and above run 48000.
            const auto totalSamples = (int) std::min (c.rate * 0.5, 48000.0);

            for (int done = 0; done < totalSamples;)
            {
                // The host splits its block wherever a parameter moves, down to a single sample.
                const auto n = std::min ({ subBlock (rng), c.blockSize, totalSamples - done });
                // Parameters change before every sub-block, so each sub-block starts on new
                // values, the way a host splits its block at automation points.
                randomiseParameters (p, rng);
                // The last argument, avoidReallocating, keeps the allocation made for blockSize,
                // because n never exceeds it. The buffer is then filled with new samples, so old
                // content need not be kept.
                buffer.setSize (2, n, false, false, true);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, sample (rng));

                p.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto y = buffer.getSample (ch, i);
                        // Input stays within ±1. Each output sample must be finite, normal and
                        // under 64 in magnitude, and a failure reports its position in the whole
                        // run (done + i).
                        ASSERT_TRUE (std::isfinite (y)) << "at " << done + i;
                        ASSERT_FALSE (isSubnormal (y)) << "at " << done + i;
                        ASSERT_LT (std::abs (y), 64.0f) << "at " << done + i;
                    }

                done += n;
            }
        }
}

TEST (ValidatorStyle, RandomSettingsSurviveSaveAndRestore)
{
    std::mt19937 rng (11);

    for (int round = 0; round < 25; ++round)
    {
        Registry registry;
        OnyxSummingAudioProcessor source (registry), target (registry);
        // The mode alternates between 0 and 1, and the group cycles through 1 to 8 across the 25
        // rounds.
        source.setMode (round % 2);
        source.setGroup (1 + round % 8);
        // Parameters are randomised both before and after setUsingB (true), so the saved state
        // holds values set on either side of that switch.
        randomiseParameters (source, rng);
        source.setUsingB (true);
        randomiseParameters (source, rng);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        // Source and target share one Registry. The target loads exactly the bytes the source
        // saved.
        target.setStateInformation (block.getData(), (int) block.getSize());

        for (auto* param : source.getParameters())
        {
            // The cast assumes every parameter is a RangedAudioParameter. EXPECT_EQ compares
            // floats exactly, so each value must come back bit for bit.
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            EXPECT_EQ (target.parameters.getParameter (id)->getValue(), param->getValue()) << round << " " << id;
        }

        EXPECT_EQ (target.getMode(), source.getMode());
        EXPECT_EQ (target.getGroup(), source.getGroup());
        EXPECT_TRUE (target.isUsingB());

        juce::MemoryBlock again;
        target.getStateInformation (again);
        // Only the byte count of the second save is compared with the first, not its content.
        EXPECT_EQ (again.getSize(), block.getSize()) << round;
    }
}

// A validator chooses programs and loads states in random order, one right after the other: a
// state it loaded is what it gets back, whatever programs it chose straight after the load, and a
// program it chooses later is the current one, with its values.
TEST (ValidatorStyle, ProgramsAndStateLoadsInRandomOrderOneRightAfterAnother)
{
    onyx::test::PreparedProcessor pp (48000.0, 64);
    auto& p = *pp.processor;
    p.setMode (1);
    std::mt19937 rng (35);
    // Returns a uniform index from 0 to n - 1 inclusive. n must be at least 1.
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    const auto numPrograms = (int) onyx::kFactoryPrograms.size();

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Runs the processor's timer through the probe, then one silent 64-sample block. Every check
    // below follows a settle, and the finiteness check at the end of each step reads the block it
    // leaves.
    const auto settle = [&] {
        onyx::test::ProcessorProbe::runTimer (p);
        buffer.clear();
        p.processBlock (buffer, midi);
    };
    // Half the time the program is chosen on a new thread that is joined at once. The call then
    // comes from another thread, but never runs at the same time as the test.
    const auto choose = [&] (int index) {
        if (pick (2) == 0)
            p.setCurrentProgram (index);
        else
            std::thread ([&p, index] { p.setCurrentProgram (index); }).join();
    };
    const auto save = [&p] {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };

    std::vector<juce::MemoryBlock> states;

    // Builds four states, each from a random program followed by random parameters. These are the
    // only states the loop below loads.
    for (int i = 0; i < 4; ++i)
    {
        choose (pick (numPrograms));
        settle();
        randomiseParameters (p, rng);
        states.push_back (save());
    }

    for (int step = 0; step < 300; ++step)
    {
        SCOPED_TRACE ("step " + juce::String (step));

        if (pick (2) == 0)
        {
            // Any of the four states may be drawn again and again. Repeats are part of the random
            // order.
            const auto& state = states[(size_t) pick ((int) states.size())];
            p.setStateInformation (state.getData(), (int) state.getSize());

            // Zero to two program choices come straight after the load and before any settle, and
            // the loaded state must still be what a save returns.
            for (int programs = pick (3); --programs >= 0;)
                choose (pick (numPrograms));

            settle();
            EXPECT_TRUE (save() == state) << "the state loaded is not the state given back";
        }
        else
        {
            // Half the time the reopening phase is ended first. Otherwise it may still be running
            // from an earlier load, which exercises the other branch.
            if (pick (2) == 0)
                onyx::test::ProcessorProbe::endReopening (p);

            const auto index = pick (numPrograms);
            const auto before = save();
            // Read before the choice: if reopening was under way, the chosen program must leave
            // the saved bytes as they were.
            const auto reopening = onyx::test::ProcessorProbe::isReopening (p);
            choose (index);
            settle();

            if (reopening)
            {
                EXPECT_TRUE (save() == before) << "a program sent back while reopening changed the settings";
            }
            else
            {
                EXPECT_EQ (p.getCurrentProgram(), index);
                // The raw values must match entries 0 and 6 of the chosen factory program's value
                // table, within 1e-4.
                EXPECT_NEAR (p.parameters.getRawParameterValue ("allsat")->load(), onyx::kFactoryPrograms[(size_t) index].values[0], 1e-4f);
                EXPECT_NEAR (p.parameters.getRawParameterValue ("push")->load(), onyx::kFactoryPrograms[(size_t) index].values[6], 1e-4f);
            }
        }

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, 0)));
    }
}

// Saves one valid Bus state, then loads many damaged copies of it into a separate prepared
// instance. After each load the instance must keep in-range parameters, still save readable XML
// with a PARAMETERS child, and still process finite audio. Hand-written XML with bad numbers and
// short random byte runs follow.
TEST (ValidatorStyle, DamagedStateNeverCrashesOrBreaksTheInstance)
{
    Registry registry;
    OnyxSummingAudioProcessor source (registry);
    source.setMode (1);
    source.copyCurrentToOther();
    juce::MemoryBlock good;
    source.getStateInformation (good);

    std::mt19937 rng (5);
    std::uniform_int_distribution<int> byte (0, 255);
    onyx::test::PreparedProcessor pp;
    auto& p = *pp.processor;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int round = 0; round < 400; ++round)
    {
        auto damaged = good;
        // The copy starts as large as good, so positions cover every byte of it. This also assumes
        // good is not empty.
        std::uniform_int_distribution<size_t> where (0, damaged.getSize() - 1);
        // Between 1 and 8 bytes are overwritten, cycling with the round. A draw may hit the same
        // position twice or write back the byte that was there.
        const auto flips = 1 + round % 8;

        for (int f = 0; f < flips; ++f)
            damaged[where (rng)] = (char) byte (rng);

        // Rounds 0, 5, 10 and so on also cut the data to a random length from 0 to its full size,
        // so empty and untruncated loads both occur.
        if (round % 5 == 0)
            damaged.setSize ((size_t) std::uniform_int_distribution<int> (0, (int) damaged.getSize()) (rng));

        p.setStateInformation (damaged.getData(), (int) damaged.getSize());

        // Whatever was loaded, every parameter holds a value in its range, the instance still
        // saves a loadable state with its parameters, and it still processes finite audio.
        for (auto* param : p.getParameters())
        {
            const auto v = param->getValue();
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << round;
        }

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr) << round;
        ASSERT_NE (xml->getChildByName ("PARAMETERS"), nullptr) << round;

        buffer.clear();
        // A single 0.5 impulse at sample 3 gives the processor something to respond to after each
        // load.
        buffer.setSample (0, 3, 0.5f);
        p.processBlock (buffer, midi);

        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << round;
    }

    // Values a text editor or another program may have left in a stored state.
    for (const char* value : { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "", "abc" })
    {
        juce::String xml ("<OnyxSummingState mode=\"bus\"><PARAMETERS>");

        for (auto* param : p.getParameters())
            xml << "<PARAM id=\"" << dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID() << "\" value=\"" << value << "\"/>";

        xml << "</PARAMETERS></OnyxSummingState>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        p.setStateInformation (block.getData(), (int) block.getSize());

        for (auto* param : p.getParameters())
        {
            const auto v = param->getValue();
            EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << value;
        }

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // Case-insensitive, so "NaN", "nan" and "-nan" written back into the saved state all fail
        // the check.
        EXPECT_FALSE (saved.toString().containsIgnoreCase ("nan")) << value;

        buffer.clear();
        buffer.setSample (0, 3, 0.5f);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 3))) << value;
    }

    // Random garbage of every small length, including lengths that look like a header.
    for (int size = 0; size < 64; ++size)
    {
        std::vector<char> junk ((size_t) size);
        for (auto& b : junk)
            b = (char) byte (rng);

        // From four bytes up, the data starts with the fixed prefix "VC2!" followed by random
        // bytes. Sizes below four stay fully random.
        if (size >= 4)
            std::memcpy (junk.data(), "VC2!", 4);

        // There is no assertion here: the loads only have to return.
        p.setStateInformation (junk.data(), size);
    }
}
} // namespace
