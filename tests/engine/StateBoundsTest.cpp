// States the gate takes, however they were made: each loads, saves and loads again in bounded
// time, and what the instance saves it takes again with the same settings.

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "files/XmlGate.h"
#include "helpers/BoundedRun.h"
#include "helpers/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using onyx::group::Registry;

// Asks the processor to write its whole state into a fresh block, so each call gives a block
// independent of earlier saves.
juce::MemoryBlock save (OnyxSummingAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Hands the block's bytes and size to the processor; the cast to int assumes the block stays under
// 2 GB, which the largest case here (about 4.1 MB) does.
void load (OnyxSummingAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A block in the framework's layout around any text.
juce::MemoryBlock blockFromText (const std::string& text)
{
    // The length counts the text's bytes, not its characters, and goes into four bytes below,
    // least significant first: a 300-byte text gives 0x2C, 0x01, 0, 0.
    const auto length = (std::uint32_t) text.size();
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const unsigned char size[4] = { (unsigned char) length, (unsigned char) (length >> 8), (unsigned char) (length >> 16), (unsigned char) (length >> 24) };
    block.append (size, 4);
    block.append (text.data(), text.size());
    // One zero byte closes the text, after the four tag bytes and four length bytes, so a block is
    // nine bytes longer than its text.
    block.append ("", 1);
    return block;
}

std::string_view textOf (const juce::MemoryBlock& block)
{
    // Skips the eight header bytes and drops the closing zero byte, so only a block of more than
    // nine bytes has text; a nine-byte block from an empty text gives an empty view. The view
    // points into the block, which must outlive it.
    return block.getSize() > 9 ? std::string_view (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9) : std::string_view();
}

std::string repeated (const std::string& piece, std::size_t count)
{
    std::string text;
    // Reserves the final size up front, since the longest cases join 680,000 pieces.
    text.reserve (piece.size() * count);

    for (std::size_t i = 0; i < count; ++i)
        text += piece;

    return text;
}

// The registry is declared before the processor, so it is built first and destroyed last, while
// the processor built on it still holds it.
struct Instance
{
    Registry registry;
    OnyxSummingAudioProcessor processor { registry };
};

// What one load, the save after it and that save loaded into a fresh instance came to.
struct RoundTrip
{
    // The text of `saved` and of `savedAgain` must match for a state to come back as saved.
    juce::MemoryBlock saved, savedAgain;
    juce::String label;
    int mode = 0;
    // claimedLaneOrder is read before the state loads and laneOrder after, so a refused laneOrder
    // shows as the two being equal; nextLaneOrder comes from a processor built after the load.
    std::uint64_t laneOrder = 0, claimedLaneOrder = 0, nextLaneOrder = 0;
};

// Loads the state into an instance whose label is "Before", saves, loads that into a fresh
// instance and saves again; then claims another slot in the first instance's registry. All of
// it within the generous limit: a state that takes minutes fails here instead of freezing.
std::optional<RoundTrip> roundTripWithinLimit (const std::string& text)
{
    // The block is built in the capture, before runWithin is called, so the multi-megabyte texts
    // are built outside the timed work.
    return onyx::test::runWithin (onyx::test::generousLimit, [block = blockFromText (text)] {
        auto first = std::make_unique<Instance>();
        // A known label first, so that a refused state shows up as the label "Before" staying put.
        load (first->processor, blockFromText ("<OnyxSummingState label=\"Before\"/>"));

        RoundTrip result;
        const auto slot = first->processor.getSlotIndex();
        result.claimedLaneOrder = first->registry.slotRecord (slot).laneOrder.load();
        load (first->processor, block);
        result.saved = save (first->processor);
        result.label = first->processor.getLabel();
        result.mode = first->processor.getMode();
        result.laneOrder = first->registry.slotRecord (slot).laneOrder.load();

        {
            // Built on the first instance's registry, so it claims its slot after the loaded state
            // set its laneOrder; the inner scope destroys it before the second instance is made.
            OnyxSummingAudioProcessor next (first->registry);
            result.nextLaneOrder = first->registry.slotRecord (next.getSlotIndex()).laneOrder.load();
        }

        // A separate Instance with its own registry, so nothing from the first load carries into
        // the reload.
        const auto second = std::make_unique<Instance>();
        load (second->processor, result.saved);
        result.savedAgain = save (second->processor);
        return result;
    });
}
} // namespace

TEST (StateBounds, EveryStateTheGateTakesLoadsSavesAndLoadsAgainInBoundedTimeWithItsSettings)
{
    const auto ellipsis = std::string ("\xe2\x80\xa6");
    const auto e = std::string ("\xc3\xa9");

    struct Case
    {
        std::string what;
        // Each case adds these to mode="bus" and group="3", so a taken state always sets mode 1.
        std::string attributes;                 // of a Bus state in group 3
        bool taken;                             // false: refused whole, as a damaged state is
        std::string label;                      // what the instance keeps (UTF-8)
        std::optional<std::uint64_t> laneOrder; // none: the key the slot claimed
    };
    const Case cases[] = {
        { "a label of 680,000 references (4.1 MB)", "label=\"" + repeated ("&#233;", 680000) + "\"", false, "Before", {} },
        { "a label of 700,000 raw characters (1.4 MB), saved as references past the size bound",
          "label=\"" + repeated (e, 700000) + "\"",
          false,
          "Before",
          {} },
        { "a label of 4,000 references, cut to whole characters", "label=\"" + repeated ("&#8230;", 4000) + "\"", true, repeated (ellipsis, 85), {} },
        { "a label of 10,000 raw characters, cut", "label=\"" + repeated (e, 10000) + "\"", true, repeated (e, 128), {} },
        { "a label a lane shows whole", "label=\"Drums &amp; Room\"", true, "Drums & Room", {} },
        { "laneOrder -1", "laneOrder=\"-1\"", true, "", {} },
        { "laneOrder -2^63", "laneOrder=\"-9223372036854775808\"", true, "", {} },
        { "laneOrder 2^63", "laneOrder=\"9223372036854775808\"", true, "", {} },
        { "laneOrder 2^64 - 1", "laneOrder=\"18446744073709551615\"", true, "", {} },
        { "laneOrder past 2^64", "laneOrder=\"99999999999999999999\"", true, "", {} },
        { "laneOrder with a sign", "laneOrder=\"+5\"", true, "", {} },
        { "the largest laneOrder kept", "laneOrder=\"9223372036854775807\"", true, "", 9223372036854775807ull },
        { "a real laneOrder", "laneOrder=\"42\"", true, "", 42u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = roundTripWithinLimit ("<OnyxSummingState mode=\"bus\" group=\"3\" " + c.attributes + "/>");
        // An empty result means runWithin gave up at the limit, reported here in seconds.
        ASSERT_TRUE (result.has_value()) << "the load, save and load again did not return within "
                                         << onyx::test::generousLimit.count() / 1000 << " s";

        EXPECT_EQ (result->mode, c.taken ? 1 : 0);
        // Only the first 300 bytes are compared, so a failing multi-megabyte label does not flood
        // the output.
        EXPECT_EQ (result->label.toStdString().substr (0, 300), c.label.substr (0, 300));
        // Holds for every case: no label, refused or cut, keeps more than 256 bytes.
        EXPECT_LE (result->label.getNumBytesAsUTF8(), 256u);
        EXPECT_EQ (result->laneOrder, c.laneOrder.value_or (result->claimedLaneOrder));
        // Also holds for a refused laneOrder, since the claimed key was handed out before the
        // later processor's.
        EXPECT_GT (result->nextLaneOrder, result->laneOrder) << "a lane added later must sort after it";

        // The saved text must pass the same gate that loading uses, including for the cut labels.
        EXPECT_TRUE (tessel::files::isAcceptedXml (textOf (result->saved))) << result->saved.getSize() << " bytes saved";
        EXPECT_EQ (textOf (result->savedAgain), textOf (result->saved)) << "the saved state did not come back as saved";
    }
}

namespace
{
// Random texts of the kinds a value can hold: plain and markup characters, characters outside
// ASCII raw and as references, control characters as references; now and then long ones.
std::string randomText (std::mt19937& random)
{
    // Pieces are whole characters or whole references, so each text stays valid UTF-8 and valid
    // markup.
    static const char* const pieces[] = { "a", "Bus 2", " ", "-", "\xc3\xa9", "\xe2\x80\xa6", "\xf0\x9f\x8e\x9b", "&#233;", "&#x1F39B;", "&amp;", "&lt;", "&quot;", "&#9;", "&#10;" };
    // One time in ten a text runs to 300 to 4,000 pieces, long enough to reach the label cut;
    // otherwise it has 0 to 40.
    const auto length = std::uniform_int_distribution<int> (0, 9) (random) == 0 ? std::uniform_int_distribution<int> (300, 4000) (random)
                                                                                : std::uniform_int_distribution<int> (0, 40) (random);
    std::string text;

    for (int i = 0; i < length; ++i)
        text += pieces[std::uniform_int_distribution<size_t> (0, std::size (pieces) - 1) (random)];

    return text;
}

std::string randomNumber (std::mt19937& random)
{
    // Mixes small values, 64-bit boundaries, values past them and strings that are not plain
    // decimal numbers.
    static const char* const numbers[] = { "0", "1", "3", "7", "8", "9", "31", "40", "-1", "-9223372036854775808", "9223372036854775807", "9223372036854775808", "18446744073709551615", "99999999999999999999", "abc", "1e3", "nan", "-inf", "2a", "0x10" };
    return numbers[std::uniform_int_distribution<size_t> (0, std::size (numbers) - 1) (random)];
}

std::string randomParameters (std::mt19937& random)
{
    std::string text = "<PARAMETERS>";
    // Up to three more entries than there are parameters, drawn with repetition, so ids can repeat
    // or be missing.
    const auto count = std::uniform_int_distribution<int> (0, onyx::kNumParameters + 3) (random);

    for (int i = 0; i < count; ++i)
    {
        const auto& spec = onyx::kParameterTable[(size_t) std::uniform_int_distribution<int> (0, onyx::kNumParameters - 1) (random)];
        text += "<PARAM id=\"" + std::string (spec.id) + "\" value=\"" + randomNumber (random) + "\"/>";
    }

    return text + "</PARAMETERS>";
}

// A state with any of the attributes a state holds, with any values, and any of its children.
std::string randomState (std::mt19937& random)
{
    // True with the given percent chance, drawing from 0 to 99.
    const auto chance = [&random] (int percent) { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };
    std::string text = "<OnyxSummingState";

    if (chance (70))
        text += chance (80) ? " mode=\"bus\"" : " mode=\"" + randomText (random) + "\"";

    // Each numeric attribute appears on its own 60 % chance, and any of them may hold a
    // non-number.
    for (const auto* numeric : { "group", "varSlot", "spaceSeed", "laneOrder", "program" })
        if (chance (60))
            text += std::string (" ") + numeric + "=\"" + randomNumber (random) + "\"";

    for (const auto* name : { "label", "settingsName", "other" })
        if (chance (60))
            text += std::string (" ") + name + "=\"" + randomText (random) + "\"";

    text += ">";

    if (chance (80))
        text += randomParameters (random);

    if (chance (50))
    {
        // The other slot's usingB and program take the same unchecked numbers as the attributes.
        text += "<AB_OTHER usingB=\"" + randomNumber (random) + "\" program=\"" + randomNumber (random) + "\"";

        if (chance (50))
            text += " settingsName=\"" + randomText (random) + "\"";

        text += ">" + randomParameters (random) + "</AB_OTHER>";
    }

    return text + "</OnyxSummingState>";
}
} // namespace

TEST (StateBounds, WhatAnInstanceSavesFromAnyStateTheGateTakesItTakesAgainAsSaved)
{
    // A fixed seed, so a failing round number names the same text on every run.
    std::mt19937 random (39);
    int taken = 0;

    for (int round = 0; round < 150; ++round)
    {
        const auto text = randomState (random);

        // Texts the gate refuses are skipped, since only taken states need to come back as saved.
        if (! tessel::files::isAcceptedXml (text))
            continue;

        ++taken;
        SCOPED_TRACE ("round " + std::to_string (round) + ": " + text.substr (0, 300));
        Instance first;
        load (first.processor, blockFromText (text));
        const auto saved = save (first.processor);
        ASSERT_TRUE (tessel::files::isAcceptedXml (textOf (saved)));

        Instance second;
        load (second.processor, saved);
        const auto savedAgain = save (second.processor);
        // Compares text, not blocks, so the header is left out; its length bytes must match anyway
        // if the texts do.
        ASSERT_EQ (textOf (savedAgain), textOf (saved));
    }

    // Guards against the generator drifting into texts the gate refuses, which would make the loop
    // test almost nothing.
    EXPECT_GT (taken, 140); // the documents are of the forms the gate takes
}

namespace
{
float plainValue (OnyxSummingAudioProcessor& p, const char* id)
{
    // Reads the stored plain value directly, not the normalized one the host sees.
    return p.parameters.getRawParameterValue (id)->load();
}

// The plain value a parameter takes from a state whose live slot holds `text` as its value, and
// the one it takes from a state whose other slot holds it, once the instance switches to that
// slot.
std::pair<float, float> plainValuesLoadedFrom (const char* id, const std::string& text)
{
    const auto param = "<PARAMETERS><PARAM id=\"" + std::string (id) + "\" value=\"" + text + "\"/></PARAMETERS>";

    Instance live;
    load (live.processor, blockFromText ("<OnyxSummingState>" + param + "</OnyxSummingState>"));

    Instance other;
    // The live PARAMETERS is empty and usingB is 0, so the value sits only in the other slot until
    // setUsingB (true) below.
    load (other.processor, blockFromText ("<OnyxSummingState><PARAMETERS/><AB_OTHER usingB=\"0\">" + param + "</AB_OTHER></OnyxSummingState>"));
    other.processor.setUsingB (true);

    return { plainValue (live.processor, id), plainValue (other.processor, id) };
}

// MIX runs from 0 to 100 % with 100 its default, EQ LOW from -6 to 6 dB with 0 its default. A
// number reads as the C library's reader reads it; then a value that is not finite loads as the
// default and one out of range as the nearer end, in both slots.
void expectNumbersReadAsTheCReaderReadsThem()
{
    // Builds runs of zeros for the long-digit cases.
    const auto zeros = [] (std::size_t count) { return std::string (count, '0'); };

    struct Case
    {
        std::string what;
        const char* id;
        std::string text;
        float expected;
    };
    const Case cases[] = {
        { "an exponent past 2^31: infinity", "mix", "1e2147483648", 100.0f },
        { "an exponent past 2^32: infinity", "mix", "1e4294967297", 100.0f },
        { "a negative number with an exponent past 2^31: minus infinity", "mix", "-1e2147483648", 100.0f },
        { "an exponent below -2^31: zero", "mix", "1e-2147483649", 0.0f },
        { "an exponent below -2^32: zero", "mix", "1e-4294967297", 0.0f },
        { "a negative number with an exponent below -2^32: zero", "eq_low", "-1e-4294967297", 0.0f },
        { "400 digits and an exponent near the largest int: infinity", "mix", "1" + zeros (399) + "e2147483600", 100.0f },
        { "400 digits below the point, brought back by the exponent", "mix", "0." + zeros (399) + "5e401", 50.0f },
        { "a 400-digit whole number, brought back by the exponent", "eq_low", "3" + zeros (399) + "e-399", 3.0f },
        { "leading zeros in the exponent", "mix", "5e0000000000000000000001", 50.0f },
        { "a finite number past the range written with an exponent past 308", "eq_low", "0.00001e310", 6.0f },
        { "the same, negative", "eq_low", "-0.00001e310", -6.0f },
        { "a hexadecimal number", "eq_low", "0x1p2", 4.0f },
        { "white space and a plus sign", "eq_low", " \t+2.5", 2.5f },
        { "an exponent past the largest double", "eq_low", "1e400", 0.0f },
        { "infinity", "eq_low", "-inf", 0.0f },
        { "not a number", "mix", "nan", 100.0f },
        { "as the product writes a whole value", "mix", "42.0", 42.0f },
        { "as the product writes a fraction", "eq_low", "-2.349999904632568", -2.35f },
    };

    for (const auto& c : cases)
    {
        // Shows at most 40 characters of the text, since some run past 400.
        SCOPED_TRACE (c.what + ": " + c.id + "=\"" + c.text.substr (0, 40) + (c.text.size() > 40 ? "...\"" : "\""));
        const auto [live, other] = plainValuesLoadedFrom (c.id, c.text);
        EXPECT_FLOAT_EQ (live, c.expected) << "the live slot";
        EXPECT_FLOAT_EQ (other, c.expected) << "the other slot";
    }
}
} // namespace

TEST (StateBounds, ANumberReadsAsTheCReaderReadsItWhateverItsExponentOrLength)
{
    expectNumbersReadAsTheCReaderReadsThem();
}

TEST (StateBounds, ANumberReadsTheSameUnderALocaleWithADecimalComma)
{
    const onyx::test::ScopedNumericLocale locale (onyx::test::commaLocaleName);

    // Skips rather than passes when the system lacks the locale.
    if (! locale.active)
        GTEST_SKIP() << onyx::test::commaLocaleMissing;

    expectNumbersReadAsTheCReaderReadsThem();
}

TEST (StateBounds, AStateTheProductSavedWithAnyValuesLoadsEachValueBitForBit)
{
    std::mt19937 random (7);
    // Draws normalized values in the range setValueNotifyingHost takes.
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);

    const auto setRandomValues = [&] (OnyxSummingAudioProcessor& p) {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (anyValue (random));
    };
    // Copies the float's bits so that even a one-ulp difference fails, which EXPECT_FLOAT_EQ would
    // let through.
    const auto bitsOf = [] (float value) {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };
    const auto expectSameValues = [&] (OnyxSummingAudioProcessor& loaded, OnyxSummingAudioProcessor& saved, const char* slot) {
        for (const auto& spec : onyx::kParameterTable)
            EXPECT_EQ (bitsOf (plainValue (loaded, spec.id)), bitsOf (plainValue (saved, spec.id))) << slot << " " << spec.id;
    };

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        Instance source;
        setRandomValues (source.processor);
        // The first random values go to the other slot, and new ones then go to the live slot, so
        // the two slots hold different values.
        source.processor.copyCurrentToOther();
        setRandomValues (source.processor);
        const auto saved = save (source.processor);

        Instance target;
        load (target.processor, saved);
        expectSameValues (target.processor, source.processor, "live");
        // Checks the reload saves the same text as the source did.
        EXPECT_EQ (textOf (save (target.processor)), textOf (saved));

        // Switches both instances to the other slot so its values are compared the same way.
        source.processor.setUsingB (true);
        target.processor.setUsingB (true);
        expectSameValues (target.processor, source.processor, "other");
    }
}
