#include "HostedPlugin.h"
#include "ScreenReader.h"
#include "helpers/MessagePump.h"
#include "helpers/RealInput.h"
#include "helpers/ScopedEnvironment.h"
#include "helpers/TempFolder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

namespace onyx::host
{

namespace
{
    constexpr std::uint64_t kSeedStep = 0x9E3779B97F4A7C15ull;

    // JUCE's wrapper adds a program-change parameter with this fixed VST3 id ('prst') whenever
    // the processor has more than one program.
    constexpr std::uint32_t kWrapperProgramParameterId = 0x70727374u;

    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        bool isSwitch;
        float minimum;
        float maximum;
        float defaultValue;
        const char* unit;
    };

    // Every parameter in the order a host lists it. Switches run 0..1 and show "Off"/"On".
    constexpr std::array<ExpectedParameter, 20> kParameters { {
        { "tone", "Tone", false, 0.0f, 100.0f, 25.0f, "%" },
        { "mute", "Mute", true, 0.0f, 1.0f, 0.0f, "" },
        { "trim", "Output Trim", false, -12.0f, 12.0f, 0.0f, "dB" },
        { "comp", "Comp", false, 0.0f, 100.0f, 0.0f, "%" },
        { "allsat", "All Saturation", false, 0.0f, 200.0f, 100.0f, "%" },
        { "mix", "Mix", false, 0.0f, 100.0f, 100.0f, "%" },
        { "eq_low", "EQ Low 45 Hz", false, -6.0f, 6.0f, 0.0f, "dB" },
        { "eq_lowmid", "EQ Low Mids 550 Hz", false, -6.0f, 6.0f, 0.0f, "dB" },
        { "eq_highmid", "EQ High Mids 3 kHz", false, -6.0f, 6.0f, 0.0f, "dB" },
        { "eq_air", "EQ Air 22 kHz", false, -6.0f, 6.0f, 0.0f, "dB" },
        { "push", "Push", false, 0.0f, 100.0f, 0.0f, "%" },
        { "flood", "Flood", true, 0.0f, 1.0f, 0.0f, "" },
        { "space", "Space", false, 0.0f, 100.0f, 0.0f, "%" },
        { "width", "Width", false, 0.0f, 100.0f, 0.0f, "%" },
        { "busout", "Bus Output", false, -12.0f, 12.0f, 0.0f, "dB" },
        { "eq_on", "EQ On", true, 0.0f, 1.0f, 1.0f, "" },
        { "push_on", "Push On", true, 0.0f, 1.0f, 1.0f, "" },
        { "space_on", "Space On", true, 0.0f, 1.0f, 1.0f, "" },
        { "width_on", "Width On", true, 0.0f, 1.0f, 1.0f, "" },
        { "bypass", "Bypass", true, 0.0f, 1.0f, 0.0f, "" },
    } };

    constexpr std::array<const char*, 9> kProgramNames {
        "Default", "Mix Bus Glue", "Drum Bus Weight", "Analog Touch Master", "Push Forward Rock",
        "Warm Low End", "Open Air", "Subtle Sum", "Clean Console Off"
    };

    // Two values that tell the nine programs apart: ALL SATURATION and PUSH of each.
    constexpr std::array<std::pair<float, float>, 9> kProgramSignatures { { { 100, 0 }, { 100, 45 }, { 140, 70 }, { 80, 20 }, { 130, 100 }, { 120, 30 }, { 90, 15 }, { 60, 10 }, { 0, 0 } } };

    bool showsProgram (const SavedState& state, int index)
    {
        const auto [allsat, push] = kProgramSignatures[(size_t) index];
        return std::abs (state.parameterValue ("allsat").value_or (-1.0f) - allsat) < 1.0e-3f
               && std::abs (state.parameterValue ("push").value_or (-1.0f) - push) < 1.0e-3f;
    }

    float plainValueOfText (const juce::AudioProcessorParameter& parameter, float normalised)
    {
        return parameter.getText (normalised, 1024).getFloatValue();
    }

    bool isWrapperProgramParameter (const juce::AudioProcessorParameter& parameter)
    {
        if (const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            return withId->getParameterID() == juce::String (kWrapperProgramParameterId);

        return false;
    }

    juce::String idOf (const juce::AudioProcessorParameter& parameter)
    {
        if (const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            return withId->getParameterID();

        return {};
    }

    // True when every parameter the state saves holds its declared default.
    bool holdsDefaults (const SavedState& state)
    {
        for (const auto& expected : kParameters)
        {
            const auto value = state.parameterValue (expected.id);

            if (! value.has_value() || std::abs (*value - expected.defaultValue) > 1.0e-4f)
                return false;
        }

        return true;
    }
}

//==============================================================================
TEST_F (HostedPluginTest, DescribesAStereoEffectWithoutMidiOrTail)
{
    const auto* desc = description();
    ASSERT_NE (desc, nullptr);

    EXPECT_EQ (desc->pluginFormatName, "VST3");
    EXPECT_EQ (desc->name, "Onyx Summing");
    EXPECT_EQ (desc->manufacturerName, "Tessel Audio");
    EXPECT_EQ (desc->version, "1.3.12");
    EXPECT_TRUE (desc->category.contains ("Fx")) << desc->category;
    EXPECT_FALSE (desc->isInstrument);
    EXPECT_EQ (desc->numInputChannels, 2);
    EXPECT_EQ (desc->numOutputChannels, 2);

    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Onyx Summing");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // A VST3 reports its tail in samples, so the host can only convert it once a rate is set.
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    instance->releaseResources();
}

TEST_F (HostedPluginTest, ExposesTheTwentyParametersInOrderWithTheirRangesAndDefaults)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), (int) kParameters.size());

    // Only the wrapper's program-change parameter may follow the product's own.
    ASSERT_LE (parameters.size(), (int) kParameters.size() + 1);

    if (parameters.size() > (int) kParameters.size())
    {
        const auto& extra = *parameters.getLast();
        EXPECT_TRUE (isWrapperProgramParameter (extra)) << "unexpected parameter " << idOf (extra);
        EXPECT_EQ (extra.getName (64), "Program");
        EXPECT_EQ (extra.getNumSteps(), instance->getNumPrograms());
    }

    const auto state = saveState (*instance);
    ASSERT_TRUE (state.isValid()) << state.error;

    auto savedIds = state.parameterIds();
    savedIds.sort (false);
    juce::StringArray declaredIds;

    for (const auto& expected : kParameters)
        declaredIds.add (expected.id);

    declaredIds.sort (false);
    EXPECT_EQ (savedIds, declaredIds);

    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        const auto& expected = kParameters[i];
        const auto& parameter = *parameters[(int) i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (idOf (parameter), vst3ParameterIdFor (expected.id));
        EXPECT_EQ (parameter.getName (128), expected.name);
        EXPECT_EQ (parameter.getLabel(), expected.unit);
        EXPECT_FLOAT_EQ (parameter.getValue(), parameter.getDefaultValue());

        const auto savedValue = state.parameterValue (expected.id);
        ASSERT_TRUE (savedValue.has_value());
        EXPECT_FLOAT_EQ (*savedValue, expected.defaultValue);

        if (expected.isSwitch)
        {
            EXPECT_TRUE (parameter.isDiscrete());
            EXPECT_EQ (parameter.getNumSteps(), 2);
            EXPECT_EQ (parameter.getDefaultValue(), expected.defaultValue);
            EXPECT_EQ (parameter.getText (0.0f, 16), "Off");
            EXPECT_EQ (parameter.getText (1.0f, 16), "On");
            EXPECT_EQ (parameter.getValueForText ("On"), 1.0f);
            EXPECT_EQ (parameter.getValueForText ("Off"), 0.0f);
        }
        else
        {
            const auto span = expected.maximum - expected.minimum;
            EXPECT_NEAR (parameter.getDefaultValue(), (expected.defaultValue - expected.minimum) / span, 1.0e-6f);

            // The ends and the default, shown as text by the plug-in and read back in both directions.
            EXPECT_FLOAT_EQ (plainValueOfText (parameter, 0.0f), expected.minimum);
            EXPECT_FLOAT_EQ (plainValueOfText (parameter, 1.0f), expected.maximum);
            EXPECT_FLOAT_EQ (plainValueOfText (parameter, parameter.getDefaultValue()), expected.defaultValue);
            EXPECT_NEAR (parameter.getValueForText (juce::String (expected.minimum)), 0.0f, 1.0e-6f);
            EXPECT_NEAR (parameter.getValueForText (juce::String (expected.maximum)), 1.0f, 1.0e-6f);
            EXPECT_NEAR (parameter.getValueForText (juce::String (expected.defaultValue)),
                         parameter.getDefaultValue(), 1.0e-6f);
        }
    }
}

TEST_F (HostedPluginTest, TheHostsBypassIsTheProductsBypassSwitch)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (idOf (*bypass), vst3ParameterIdFor ("bypass"));
    EXPECT_EQ (bypass, instance->getParameters()[(int) kParameters.size() - 1]);

    // Set from the host side, the switch must reach the processor's saved state and come back.
    for (const auto value : { 1.0f, 0.0f })
    {
        bypass->setValueNotifyingHost (value);
        const auto state = saveState (*instance);
        ASSERT_TRUE (state.isValid()) << state.error;
        EXPECT_EQ (state.parameterValue ("bypass"), std::optional<float> (value));
    }
}

TEST_F (HostedPluginTest, ListsAndSelectsTheNineFactoryPrograms)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), (int) kProgramNames.size());
    EXPECT_EQ (instance->getCurrentProgram(), 0);

    for (int i = 0; i < (int) kProgramNames.size(); ++i)
    {
        SCOPED_TRACE (kProgramNames[(size_t) i]);
        EXPECT_EQ (instance->getProgramName (i), kProgramNames[(size_t) i]);

        // Every factory program other than "Default" is a departure from the defaults.
        instance->setCurrentProgram (i);
        EXPECT_EQ (instance->getCurrentProgram(), i);
        const auto state = saveStateOnceSettled (*instance, [i] (const auto& s) { return showsProgram (s, i); });
        ASSERT_TRUE (state.isValid()) << state.error;
        EXPECT_EQ (holdsDefaults (state), i == 0);
    }

    // Going back to "Default" after the others restores every parameter.
    instance->setCurrentProgram (0);
    const auto restored = saveStateOnceSettled (*instance, [] (const auto& s) { return showsProgram (s, 0); });
    ASSERT_TRUE (restored.isValid()) << restored.error;
    EXPECT_TRUE (holdsDefaults (restored));
}

TEST_F (HostedPluginTest, OffersOneInputAndOneOutputBusInMatchingMonoOrStereo)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    using Set = juce::AudioChannelSet;

    struct LayoutCase
    {
        Set input;
        Set output;
        bool accepted;
    };

    const LayoutCase cases[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::create7point1(), Set::create7point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getDescription() + " in, " + c.output.getDescription() + " out");

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        const auto before = instance->getBusesLayout();
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);
        EXPECT_TRUE (instance->getBusesLayout() == (c.accepted ? layout : before));
    }
}

TEST_F (HostedPluginTest, InstancesInOneProcessShareOneRegistry)
{
    ASSERT_NE (description(), nullptr);
    auto loaded = loadInstances (2);
    ASSERT_EQ (loaded.size(), 2u);

    std::array<SavedState, 2> states { saveState (*loaded[0]), saveState (*loaded[1]) };

    // A new Channel joins group 1 on the least-used lane variant: the first 0, the second 1.
    for (int i = 0; i < 2; ++i)
    {
        const auto& state = states[(size_t) i];
        SCOPED_TRACE ("instance " + juce::String (i));
        ASSERT_TRUE (state.isValid()) << state.error;
        EXPECT_TRUE (state.xml->hasTagName ("OnyxSummingState"));
        EXPECT_EQ (state.attribute ("mode"), "channel");
        EXPECT_EQ (state.attribute ("group"), "1");
        EXPECT_TRUE (state.xml->hasAttribute ("label"));
        EXPECT_EQ (state.attribute ("label"), "");
        EXPECT_EQ (state.attribute ("varSlot"), juce::String (i));
        EXPECT_TRUE (state.attribute ("laneOrder").containsOnly ("0123456789"));
        EXPECT_NE (state.attribute ("laneOrder").getLargeIntValue(), 0);
        ASSERT_TRUE (state.spaceSeed().has_value()) << state.attribute ("spaceSeed");
    }

    EXPECT_NE (states[0].attribute ("laneOrder"), states[1].attribute ("laneOrder"));
    EXPECT_EQ (*states[1].spaceSeed() - *states[0].spaceSeed(), kSeedStep);
}

TEST_F (HostedPluginTest, EachNewProcessorTakesTheNextSeedOfTheModule)
{
    ASSERT_NE (description(), nullptr);
    const auto createdBefore = componentsCreatedInProcess();

    auto loaded = loadInstances (2);
    ASSERT_EQ (loaded.size(), 2u);

    // The n-th processor the module constructs, counting from 1, takes n golden-ratio steps
    // (modulo 2^64), whatever became of the ones before it.
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        const auto state = saveState (*loaded[i]);
        ASSERT_TRUE (state.isValid()) << state.error;
        const auto n = (std::uint64_t) createdBefore + i + 1;
        EXPECT_EQ (state.spaceSeed(), std::optional<std::uint64_t> (n * kSeedStep)) << "instance " << i;

        // Run on its own, as ctest runs it, the scan's processor was the module's first and took
        // 0x9E3779B97F4A7C15; the loaded instances are the second and third.
        if (createdBefore == 1)
        {
            constexpr std::array<std::uint64_t, 2> firstLoadedSeeds { 0x3C6EF372FE94F82Aull, 0xDAA66D2C7DDF743Full };
            EXPECT_EQ (state.spaceSeed(), std::optional<std::uint64_t> (firstLoadedSeeds[i])) << "instance " << i;
        }
    }
}

TEST_F (HostedPluginTest, ProcessesFiniteAudioInEverySupportedLayout)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        SCOPED_TRACE (set.getDescription());

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (instance->setBusesLayout (layout));

        instance->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (set.size(), blockSize);
        juce::MidiBuffer midi;

        // For now the processor passes audio through; later the chain colours it, so only what
        // must always hold is checked: the block keeps its shape, stays finite and is not silenced.
        for (int block = 0; block < 8; ++block)
        {
            fillWithSine (buffer, sampleRate, 997.0);
            instance->processBlock (buffer, midi);

            ASSERT_EQ (buffer.getNumChannels(), set.size());
            ASSERT_EQ (buffer.getNumSamples(), blockSize);
            ASSERT_TRUE (allFinite (buffer)) << "block " << block;

            for (int channel = 0; channel < set.size(); ++channel)
                EXPECT_GT (buffer.getMagnitude (channel, 0, blockSize), 0.01f) << "block " << block << ", channel " << channel;
        }

        instance->releaseResources();
    }
}

//==============================================================================
// Saved state as a host stores and restores it.

namespace
{
    juce::MemoryBlock hostSave (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    void hostLoad (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
    {
        instance.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& instance, const char* id)
    {
        const auto wanted = vst3ParameterIdFor (id);

        for (auto* p : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); withId != nullptr && withId->getParameterID() == wanted)
                return p;

        return nullptr;
    }
}

TEST_F (HostedPluginTest, StateSavedByOneInstanceRestoresIntoAnother)
{
    auto loaded = loadInstances (2);
    ASSERT_EQ (loaded.size(), 2u);
    auto& source = *loaded[0];
    auto& target = *loaded[1];

    // A Bus of group 5 with a label, a pinned variant, its own seed and lane order, and a knob
    // moved away from its default.
    auto base = saveState (source);
    ASSERT_TRUE (base.isValid()) << base.error;
    auto xml = std::make_unique<juce::XmlElement> (*base.xml);
    xml->setAttribute ("mode", "bus");
    xml->setAttribute ("group", "5");
    xml->setAttribute ("label", juce::String::fromUTF8 ("Mix Bus \xe2\x80\x93 A"));
    xml->setAttribute ("varSlot", "17");
    xml->setAttribute ("spaceSeed", "feedfacecafebeef");
    xml->setAttribute ("laneOrder", "4242");
    hostLoad (source, hostedStateFor (*xml));

    auto* push = hostParameter (source, "push");
    ASSERT_NE (push, nullptr);
    push->setValueNotifyingHost (0.4f);

    const auto saved = hostSave (source);
    hostLoad (target, saved);

    const auto restored = saveState (target);
    const auto original = saveState (source);
    ASSERT_TRUE (restored.isValid()) << restored.error;

    for (const char* attribute : { "mode", "group", "label", "varSlot", "spaceSeed", "laneOrder" })
        EXPECT_EQ (restored.attribute (attribute), original.attribute (attribute)) << attribute;

    EXPECT_EQ (restored.attribute ("mode"), "bus");
    EXPECT_EQ (restored.attribute ("group"), "5");
    EXPECT_EQ (restored.attribute ("varSlot"), "17");
    EXPECT_EQ (restored.attribute ("spaceSeed"), "feedfacecafebeef");

    for (const auto& id : original.parameterIds())
        EXPECT_EQ (restored.parameterValue (id), original.parameterValue (id)) << id;

    EXPECT_NEAR (*restored.parameterValue ("push"), 40.0f, 0.051f);
}

TEST_F (HostedPluginTest, AHostProgramChangeAppliesTheProgram)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (4); // "Push Forward Rock"

    const auto state = saveStateOnceSettled (*instance, [] (const auto& s) { return showsProgram (s, 4); });
    ASSERT_TRUE (state.isValid()) << state.error;

    struct Expect
    {
        const char* id;
        float value;
    };
    const Expect expected[] = { { "allsat", 130 }, { "eq_low", 1 }, { "eq_highmid", 1.5f }, { "push", 100 }, { "space", 10 }, { "eq_on", 1 }, { "push_on", 1 }, { "space_on", 1 }, { "width_on", 1 }, { "flood", 0 }, { "tone", 25 }, { "bypass", 0 } };

    for (const auto& e : expected)
        EXPECT_NEAR (state.parameterValue (e.id).value_or (-999.0f), e.value, 1e-3f) << e.id;
}

namespace
{
    juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& instance)
    {
        for (auto* p : instance.getParameters())
            if (isWrapperProgramParameter (*p))
                return p;

        return nullptr;
    }

    float normalisedProgram (int index) { return (float) index / (float) (kProgramNames.size() - 1); }
}

// Two instances and their host-side program parameters: one saves, the other restores.
class HostedProgramTest : public HostedPluginTest
{
protected:
    void SetUp() override
    {
        const auto loaded = loadInstances (2);
        ASSERT_EQ (loaded.size(), 2u);
        source = loaded[0];
        target = loaded[1];
        sourceProgram = programParameter (*source);
        targetProgram = programParameter (*target);
        ASSERT_NE (sourceProgram, nullptr);
        ASSERT_NE (targetProgram, nullptr);
    }

    juce::AudioPluginInstance* source = nullptr;
    juce::AudioPluginInstance* target = nullptr;
    juce::AudioProcessorParameter* sourceProgram = nullptr;
    juce::AudioProcessorParameter* targetProgram = nullptr;
};

TEST_F (HostedProgramTest, AReopenedProjectKeepsTheChangesMadeAfterAProgram)
{
    // "Warm Low End" through the host's program parameter, then two knobs of the user's.
    sourceProgram->setValueNotifyingHost (normalisedProgram (5));
    ASSERT_EQ (source->getCurrentProgram(), 5);
    ASSERT_TRUE (showsProgram (saveStateOnceSettled (*source, [] (const auto& s) { return showsProgram (s, 5); }), 5));
    hostParameter (*source, "busout")->setValueNotifyingHost (0.25f); // -6 dB
    hostParameter (*source, "mix")->setValueNotifyingHost (0.5f);
    const auto programSeen = sourceProgram->getValue();
    const auto original = saveState (*source);
    ASSERT_TRUE (original.isValid()) << original.error;

    // Reopening: the state first, then the host sets the program parameter it remembers.
    hostLoad (*target, hostSave (*source));
    targetProgram->setValueNotifyingHost (programSeen);

    // A program change from this thread would land on the plug-in's own message thread within
    // its 40 ms timer period: give a wrongly re-applied program the time to show.
    juce::Thread::sleep (250);
    const auto restored = saveState (*target);
    ASSERT_TRUE (restored.isValid()) << restored.error;
    EXPECT_EQ (target->getCurrentProgram(), 5);
    EXPECT_NEAR (*restored.parameterValue ("busout"), -6.0f, 1e-3f);
    EXPECT_NEAR (*restored.parameterValue ("mix"), 50.0f, 1e-3f);

    for (const auto& id : original.parameterIds())
        EXPECT_EQ (restored.parameterValue (id), original.parameterValue (id)) << id;
}

namespace
{
    bool holdsAfterProgram (const SavedState& state, int program, const char* id, float value)
    {
        return showsProgram (state, program) && std::abs (state.parameterValue (id).value_or (-999.0f) - value) < 1.0e-3f;
    }
}

TEST_F (HostedPluginTest, AnEditRightAfterAProgramChosenOffThePluginsMessageThreadSurvivesIt)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto* program = programParameter (*instance);
    auto* busout = hostParameter (*instance, "busout");
    ASSERT_NE (program, nullptr);
    ASSERT_NE (busout, nullptr);

    constexpr auto sampleRate = 48000.0;
    constexpr int blockSize = 256;
    instance->prepareToPlay (sampleRate, blockSize);

    // This thread is the host's message thread, not the plug-in's: on Linux the plug-in runs its
    // own until an editor attaches the host's run loop. A script sets OUTPUT right after choosing.
    program->setValueNotifyingHost (normalisedProgram (5)); // "Warm Low End"
    busout->setValueNotifyingHost (0.25f);                  // -6 dB

    // The session plays on: whatever the plug-in reports back through its blocks reaches the
    // host's message thread, which hands it on to the plug-in's controller.
    std::thread ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 16; ++block)
        {
            fillWithSine (buffer, sampleRate, 440.0);
            instance->processBlock (buffer, midi);
        }
    }).join();

    onyx::test::dispatchPendingMessages();
    instance->releaseResources();
    const auto state = saveStateOnceSettled (*instance, [] (const auto& s) { return showsProgram (s, 5); });
    ASSERT_TRUE (state.isValid()) << state.error;
    EXPECT_TRUE (holdsAfterProgram (state, 5, "busout", -6.0f)) << "busout " << state.parameterValue ("busout").value_or (-999.0f);
    EXPECT_NEAR (state.parameterValue ("eq_low").value_or (-999.0f), 2.5f, 1e-3f);
    EXPECT_NEAR (state.parameterValue ("space").value_or (-999.0f), 40.0f, 1e-3f);
    EXPECT_EQ (instance->getCurrentProgram(), 5);

    // What was saved is what a reopened project gets back.
    auto* reopened = loadInstance();
    ASSERT_NE (reopened, nullptr);
    hostLoad (*reopened, hostSave (*instance));
    const auto restored = saveState (*reopened);
    EXPECT_TRUE (holdsAfterProgram (restored, 5, "busout", -6.0f)) << "busout " << restored.parameterValue ("busout").value_or (-999.0f);
}

TEST_F (HostedPluginTest, AParameterChangeInTheBlockAfterAnAutomatedProgramChangeSurvivesIt)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto* program = programParameter (*instance);
    auto* busout = hostParameter (*instance, "busout");
    ASSERT_NE (program, nullptr);
    ASSERT_NE (busout, nullptr);

    PlayingTransport transport (*instance);
    const auto runBlock = [&transport] { transport.runBlock(); };

    // This thread runs the blocks, so the plug-in meets the host's automation on its audio
    // thread: the program change in one block, OUTPUT in the next.
    runBlock();
    program->setValueNotifyingHost (normalisedProgram (5)); // "Warm Low End"
    runBlock();
    busout->setValueNotifyingHost (0.25f); // -6 dB
    runBlock();

    const auto state = saveStateOnceSettled (*instance, [] (const auto& s) { return showsProgram (s, 5); });
    ASSERT_TRUE (state.isValid()) << state.error;
    EXPECT_TRUE (showsProgram (state, 5)) << "the program never landed";
    EXPECT_NEAR (state.parameterValue ("busout").value_or (-999.0f), -6.0f, 1e-3f);
    EXPECT_NEAR (state.parameterValue ("eq_low").value_or (-999.0f), 2.5f, 1e-3f);
    EXPECT_EQ (instance->getCurrentProgram(), 5);

    // Once landed, the program stays landed: later blocks bring nothing back.
    for (int block = 0; block < 4; ++block)
        runBlock();

    const auto later = saveState (*instance);
    EXPECT_TRUE (holdsAfterProgram (later, 5, "busout", -6.0f)) << "busout " << later.parameterValue ("busout").value_or (-999.0f);
    EXPECT_TRUE (allFinite (transport.buffer));
}

// A host that plays takes an edit on its own thread and hands it to the plug-in only with its next
// process call. A program chosen just before must land after that edit, not on a timer that fires
// while the host still holds it: the plug-in's report of the program's OUTPUT would replace the
// user's in the host's queue.
TEST_F (HostedPluginTest, AnEditRightAfterAProgramChoiceReachesThePluginAfterTheProgram)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto* program = programParameter (*instance);
    auto* busout = hostParameter (*instance, "busout");
    auto* allsat = hostParameter (*instance, "allsat");
    ASSERT_NE (program, nullptr);
    ASSERT_NE (busout, nullptr);
    ASSERT_NE (allsat, nullptr);

    PlayingTransport transport (*instance);
    const auto runBlock = [&transport] { transport.runBlock(); };

    // One block under a playing transport: from now on the host's edits wait for its next call.
    runBlock();

    // This thread is the host's, not the plug-in's message thread.
    program->setValueNotifyingHost (normalisedProgram (5)); // "Warm Low End"
    busout->setValueNotifyingHost (0.25f);                  // -6 dB

    // No process call for a while, as on a busy machine: a program landed meanwhile shows in the
    // host's ALL SATURATION (120 % of 200).
    for (int wait = 0; wait < 40 && std::abs (allsat->getValue() - 0.6f) > 1.0e-4f; ++wait)
        juce::Thread::sleep (5);

    runBlock();
    EXPECT_NEAR (busout->getValue(), 0.25f, 1.0e-4f) << "the host's OUTPUT";

    const auto state = saveState (*instance);
    ASSERT_TRUE (state.isValid()) << state.error;
    EXPECT_TRUE (holdsAfterProgram (state, 5, "busout", -6.0f)) << "busout " << state.parameterValue ("busout").value_or (-999.0f);
    EXPECT_NEAR (state.parameterValue ("eq_low").value_or (-999.0f), 2.5f, 1e-3f);
    EXPECT_NEAR (state.parameterValue ("space").value_or (-999.0f), 40.0f, 1e-3f);
    EXPECT_EQ (instance->getCurrentProgram(), 5);
    EXPECT_TRUE (allFinite (transport.buffer));
}

TEST_F (HostedProgramTest, TheProgramParameterRoundTripsThroughState)
{
    juce::Random random (20261214);

    for (int round = 0; round < 16; ++round)
    {
        const auto index = random.nextInt ((int) kProgramNames.size());
        SCOPED_TRACE (juce::String ("round ") + juce::String (round) + ", program " + juce::String (index));

        sourceProgram->setValueNotifyingHost (normalisedProgram (index));
        EXPECT_EQ (source->getCurrentProgram(), index);

        hostLoad (*target, hostSave (*source));
        EXPECT_EQ (target->getCurrentProgram(), index);
        EXPECT_NEAR (targetProgram->getValue(), normalisedProgram (index), 1.0e-6f);
    }
}

//==============================================================================
// Reopening in a host that sends its own Program value back right after it sets the state.

// "Open Air" chosen through the host's Program parameter, then WIDTH 33 %: the session as saved.
class HostedReopenTest : public HostedProgramTest
{
protected:
    void SetUp() override
    {
        HostedProgramTest::SetUp();

        if (HasFatalFailure())
            return;

        sourceProgram->setValueNotifyingHost (normalisedProgram (6));
        ASSERT_TRUE (showsProgram (saveStateOnceSettled (*source, [] (const auto& s) { return showsProgram (s, 6); }), 6));
        hostParameter (*source, "width")->setValueNotifyingHost (0.33f);
        saved = saveState (*source);
        ASSERT_TRUE (saved.isValid()) << saved.error;
        ASSERT_NEAR (saved.parameterValue ("width").value_or (-1.0f), 33.0f, 1.0e-3f);
        session = hostSave (*source);
    }

    void expectTheSavedSettings (juce::AudioPluginInstance& instance)
    {
        const auto state = saveState (instance);
        ASSERT_TRUE (state.isValid()) << state.error;

        for (const auto& id : saved.parameterIds())
            EXPECT_EQ (state.parameterValue (id), saved.parameterValue (id)) << id;

        EXPECT_EQ (state.attribute ("program"), "6");
    }

    juce::MemoryBlock session;
    SavedState saved;
};

TEST_F (HostedReopenTest, TheProgramValueSentRightAfterTheStateLeavesEveryRestoredSetting)
{
    struct Case
    {
        const char* what;
        bool processing;
        int sent;
    };
    const Case cases[] = {
        { "Default, the host not yet processing", false, 0 },
        { "Default, the host already processing", true, 0 },
        { "the saved program, the host not yet processing", false, 6 },
        { "the saved program, the host already processing", true, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* reopened = loadInstance();
        ASSERT_NE (reopened, nullptr);
        auto* program = programParameter (*reopened);
        ASSERT_NE (program, nullptr);

        {
            std::optional<PlayingTransport> transport;

            if (c.processing)
            {
                transport.emplace (*reopened);
                transport->runBlock();
            }

            // The state, then at once the Program value the host kept: a whole number, so every
            // program but the last reads 0.
            hostLoad (*reopened, session);
            program->setValueNotifyingHost (normalisedProgram (c.sent));

            // The host is told the restored program, so its Program parameter shows it again.
            bool shown = false;

            for (int wait = 0; wait < 400 && ! shown; ++wait)
            {
                if (transport.has_value())
                    transport->runBlock();

                juce::Thread::sleep (5);
                shown = reopened->getCurrentProgram() == 6;
            }

            EXPECT_TRUE (shown) << "the host's Program parameter reads " << reopened->getCurrentProgram();

            // Blocks or timer periods enough for a wrongly applied program to land.
            for (int wait = 0; wait < 50; ++wait)
            {
                if (transport.has_value())
                    transport->runBlock();

                juce::Thread::sleep (5);
            }

            if (transport.has_value())
            {
                EXPECT_TRUE (allFinite (transport->buffer));
            }
        }

        expectTheSavedSettings (*reopened);
        destroyInstance (reopened);
    }
}

TEST_F (HostedReopenTest, AProgramChosenInTheHostOnceTheSessionHasPlayedApplies)
{
    {
        PlayingTransport transport (*target);
        transport.runBlock();
        hostLoad (*target, session);

        // The session plays in real time for a while before the user picks a program in the host.
        for (const auto until = juce::Time::getMillisecondCounter() + 1500; juce::Time::getMillisecondCounter() < until;)
        {
            transport.runBlock();
            juce::Thread::sleep (5);
        }

        expectTheSavedSettings (*target);
        targetProgram->setValueNotifyingHost (normalisedProgram (1)); // "Mix Bus Glue"
        transport.runBlock();
        transport.runBlock();
    }

    const auto state = saveStateOnceSettled (*target, [] (const auto& s) { return showsProgram (s, 1); });
    EXPECT_TRUE (showsProgram (state, 1)) << "the program never landed";
    EXPECT_EQ (state.attribute ("program"), "1");
    EXPECT_EQ (target->getCurrentProgram(), 1);
}

TEST_F (HostedPluginTest, CraftedInvalidBlocksChangeNothing)
{
    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    const auto before = hostSave (*instance);
    const auto beforeState = saveState (*instance);
    ASSERT_TRUE (beforeState.isValid()) << beforeState.error;

    juce::MemoryBlock wrongMagic;
    wrongMagic.append ("XC2!\x10\x00\x00\x00<OnyxSummingState/>", 28);

    juce::MemoryBlock zeroLength;
    zeroLength.append ("VC2!\x00\x00\x00\x00<OnyxSummingState/>", 28);

    const juce::MemoryBlock components[] = { juce::MemoryBlock(), wrongMagic, zeroLength };
    const auto otherRoot = juce::parseXML ("<Another mode=\"bus\" group=\"7\"/>");

    std::vector<juce::MemoryBlock> blocks;

    for (const auto& c : components)
        blocks.push_back (encodeHostedState (c));

    blocks.push_back (hostedStateFor (*otherRoot));

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        hostLoad (*instance, blocks[i]);
        const auto after = saveState (*instance);
        ASSERT_TRUE (after.isValid()) << i << ": " << after.error;

        for (const char* attribute : { "mode", "group", "label", "varSlot", "spaceSeed", "laneOrder" })
            EXPECT_EQ (after.attribute (attribute), beforeState.attribute (attribute)) << i << " " << attribute;

        for (const auto& id : beforeState.parameterIds())
            EXPECT_EQ (after.parameterValue (id), beforeState.parameterValue (id)) << i << " " << id;
    }
}

//==============================================================================
// A console group across instances, as a host runs it.

namespace
{
    /** Makes an instance a Channel or a Bus of a group the only way a host can: by restoring it. */
    void placeInConsole (juce::AudioPluginInstance& instance, const char* mode, int group, const char* seed = nullptr)
    {
        auto state = decodeHostedState (hostSave (instance));
        ASSERT_TRUE (state.isValid()) << state.error;
        auto xml = std::make_unique<juce::XmlElement> (*state.xml);
        xml->setAttribute ("mode", mode);
        xml->setAttribute ("group", group);

        if (seed != nullptr)
            xml->setAttribute ("spaceSeed", seed);

        hostLoad (instance, hostedStateFor (*xml));
    }

    void setPlain (juce::AudioPluginInstance& instance, const char* id, float normalised)
    {
        auto* p = hostParameter (instance, id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (normalised);
    }

    /** Plays the same noise block through an instance `blocks` times; returns the last output. */
    juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blocks)
    {
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            buffer.makeCopyOf (input);
            instance.processBlock (buffer, midi);
        }

        return buffer;
    }

    /** RMS of the difference between two buffers. */
    double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                sum += juce::square ((double) a.getSample (c, i) - b.getSample (c, i));

        return std::sqrt (sum / (a.getNumChannels() * a.getNumSamples()));
    }

    juce::AudioBuffer<float> noiseBlock (int samples)
    {
        juce::AudioBuffer<float> block (2, samples);
        juce::Random random (7);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                block.setSample (c, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f));

        return block;
    }
}

TEST_F (HostedPluginTest, TheBusesAllSaturationDrivesTheChannelsOfItsGroupOnly)
{
    auto loaded = loadInstances (3);
    ASSERT_EQ (loaded.size(), 3u);
    auto* bus = loaded[0];
    auto* channel = loaded[1];
    auto* elsewhere = loaded[2];

    placeInConsole (*bus, "bus", 1);
    placeInConsole (*channel, "channel", 1);
    placeInConsole (*elsewhere, "channel", 2);

    for (auto* instance : loaded)
        instance->prepareToPlay (48000.0, 512);

    for (auto* instance : { channel, elsewhere })
        setPlain (*instance, "tone", 1.0f); // 100 %

    const auto input = noiseBlock (512);
    constexpr int settle = 200; // about two seconds: glides and filter states settle

    // The colour each Channel adds at a given ALL SATURATION of the Bus.
    const auto colourAt = [&] (float allsatNormalised, juce::AudioPluginInstance& who) {
        setPlain (*bus, "allsat", allsatNormalised);
        play (*bus, input, 1); // the Bus publishes its amount for the group as it processes
        return rmsDifference (play (who, input, settle), input);
    };

    const auto atHundred = colourAt (0.5f, *channel);
    const auto atTwoHundred = colourAt (1.0f, *channel);
    const auto atZero = colourAt (0.0f, *channel);

    // The lane saturation colours the lows gently: small differences, but never zero.
    EXPECT_GT (atHundred, 1.0e-6);
    EXPECT_GT (atTwoHundred, 1.2 * atHundred);
    EXPECT_EQ (atZero, 0.0) << "ALL SATURATION 0 switches the Channel's saturation off";

    // Group 2 has no Bus: it sounds the same whatever this Bus does.
    const auto otherAtZero = colourAt (0.0f, *elsewhere);
    const auto otherAtTwoHundred = colourAt (1.0f, *elsewhere);
    EXPECT_GT (otherAtZero, 1.0e-6);
    EXPECT_NEAR (otherAtTwoHundred, otherAtZero, 1.0e-6);

    // Removing the Bus returns its Channels to the neutral amount of 1.0 (as at 100 %).
    setPlain (*bus, "allsat", 1.0f);
    play (*bus, input, 1);
    destroyInstance (bus);
    const auto afterBusGone = rmsDifference (play (*channel, input, settle), input);
    EXPECT_NEAR (afterBusGone, atHundred, 1.0e-6);
}

TEST_F (HostedPluginTest, ABusRestoredFromItsStateSoundsTheSame)
{
    auto loaded = loadInstances (2);
    ASSERT_EQ (loaded.size(), 2u);
    auto* original = loaded[0];
    auto* copy = loaded[1];

    placeInConsole (*original, "bus", 3, "123456789abcdef");
    setPlain (*original, "space", 1.0f);
    setPlain (*original, "width", 0.5f);
    setPlain (*original, "push", 0.6f);
    hostLoad (*copy, hostSave (*original));

    const auto input = noiseBlock (512);

    for (auto* instance : loaded)
        instance->prepareToPlay (48000.0, 512);

    const auto a = play (*original, input, 50);
    const auto b = play (*copy, input, 50);
    EXPECT_EQ (rmsDifference (a, b), 0.0);
    EXPECT_GT (rmsDifference (a, input), 1.0e-4);
}

//==============================================================================
// The editor, as a host opens it.

TEST_F (HostedPluginTest, OpensTheEditorOfAChannelAndABusResizesItAndClosesItWhileAudioRuns)
{
    struct Case
    {
        const char* mode;
        int width, height, minW, minH, maxW, maxH;
    };
    const Case cases[] = {
        { "channel", 540, 430, 440, 350, 900, 720 },
        { "bus", 940, 700, 900, 660, 1700, 1240 },
    };

    const auto* display = std::getenv ("DISPLAY");
    const auto haveDisplay = display != nullptr && *display != 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        auto* instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        placeInConsole (*instance, c.mode, 1);
        instance->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (instance->hasEditor());

        // Audio runs on its own thread for the whole life of the editor, as in a playing host.
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        const auto input = noiseBlock (512);
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer;
            juce::MidiBuffer midi;

            while (running.load())
            {
                buffer.makeCopyOf (input);
                instance->processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);

        if (haveDisplay)
        {
            // In a window of its own the host asks the plug-in to fit every size it tries.
            editor->setVisible (true);
            editor->addToDesktop (0);
            ASSERT_NE (editor->getPeer(), nullptr);

            struct Resize
            {
                int w, h, expectedW, expectedH;
            };
            const Resize resizes[] = {
                { c.width + 60, c.height + 40, c.width + 60, c.height + 40 },
                { 5000, 5000, c.maxW, c.maxH },
                { 100, 100, c.minW, c.minH },
                { c.width, c.height, c.width, c.height },
            };

            for (const auto& r : resizes)
            {
                editor->setSize (r.w, r.h);
                EXPECT_EQ (editor->getWidth(), r.expectedW) << r.w << " x " << r.h;
                EXPECT_EQ (editor->getHeight(), r.expectedH) << r.w << " x " << r.h;
            }
        }

        // Closed while the audio thread keeps processing.
        const auto before = blocks.load();
        editor.reset();

        while (blocks.load() < before + 4)
            std::this_thread::yield();

        running = false;
        audio.join();

        // And opened again after that: a host opens and closes editors many times.
        std::unique_ptr<juce::AudioProcessorEditor> again (instance->createEditorIfNeeded());
        EXPECT_NE (again, nullptr);
        again.reset();
        destroyInstance (instance);
    }
}

//==============================================================================
// Several windows of the product open in one host, as in a session with many tracks.

namespace
{
    // The centre of M in a Channel window at its opening size (540 x 430).
    constexpr juce::Point<int> kChannelMuteCentre { 305, 382 };

    // The centre of the preset box in a Bus window at its opening size (940 x 700), and a stretch
    // of the rack right under it, which the box's menu covers when it opens.
    constexpr juce::Point<int> kBusPresetBoxCentre { 473, 21 };
    const juce::Rectangle<int> kUnderTheBusPresetBox { 378, 44, 190, 120 };

    // The centres of A/B and COPY, left of the preset box in the same window.
    constexpr juce::Point<int> kBusABCentre { 297, 22 };
    constexpr juce::Point<int> kBusCopyCentre { 344, 22 };

    /** Runs the host's message loop until an area of the screen shows the same pixels at three
        looks a tenth of a second apart, for at most five seconds: a window that has drawn its
        opening and finished its entrance. False when it never settled.
    */
    bool settles (const ScreenReader& screen, juce::Rectangle<int> area)
    {
        auto last = screen.read (area);
        int unchanged = 0;

        for (int look = 0; look < 50 && unchanged < 2; ++look)
        {
            test::RealInput::pumpFor (100);
            auto now = screen.read (area);
            unchanged = (! now.empty() && now == last) ? unchanged + 1 : 0;
            last = std::move (now);
        }

        return unchanged >= 2;
    }

    /** Opens the Bus window's preset box with a real click, its window's top left at `origin`,
        and waits up to five seconds for the menu to cover the rack under the box: keys sent
        before it shows would step the box itself.
    */
    void openBusPresetMenu (const ScreenReader& screen, test::RealInput& input, juce::Point<int> origin)
    {
        const auto underTheBox = kUnderTheBusPresetBox + origin;
        const auto closed = screen.read (underTheBox);
        ASSERT_FALSE (closed.empty());
        input.clickAt (origin + kBusPresetBoxCentre);
        ASSERT_TRUE (test::RealInput::pumpUntil ([&] { return screen.read (underTheBox) != closed; }, 5000))
            << "the preset box's menu did not open";
    }

    /** A window of the product is alive when it draws what the host changes (TONE moved by the
        host) and a click on it reaches a control (M, which the host then sees as the mute
        parameter). Both wait up to five seconds.
    */
    void expectDrawsAndTakesClicks (juce::AudioPluginInstance& instance, const juce::AudioProcessorEditor& window,
                                    const ScreenReader& screen, test::RealInput& input, float tone)
    {
        const auto area = window.getScreenBounds();
        auto* toneParameter = hostParameter (instance, "tone");
        auto* muteParameter = hostParameter (instance, "mute");
        ASSERT_NE (toneParameter, nullptr);
        ASSERT_NE (muteParameter, nullptr);

        const auto before = screen.read (area);
        ASSERT_FALSE (before.empty());
        toneParameter->setValueNotifyingHost (tone);
        EXPECT_TRUE (test::RealInput::pumpUntil ([&] { return screen.read (area) != before; }, 5000))
            << "the window did not draw TONE moved by the host";

        const auto wasMuted = muteParameter->getValue() >= 0.5f;
        input.clickAt (area.getTopLeft() + kChannelMuteCentre);
        EXPECT_TRUE (test::RealInput::pumpUntil ([&] { return (muteParameter->getValue() >= 0.5f) != wasMuted; }, 5000))
            << "a click on M did not reach the mute switch";
    }
}

// JUCE's VST3 hosting hands every plug-in window the same run loop, as some DAWs do. The
// product's message loop (its timers, drawing and input) runs on that loop for as long as any
// of its windows is open, so closing one window must not take it from the others.
TEST_F (HostedPluginTest, ClosingOneWindowLeavesTheOtherDrawingAndTakingClicks)
{
    const ScreenReader screen;
    test::RealInput input;

    if (! screen.isAvailable() || ! input.isAvailable())
        GTEST_SKIP() << "needs a display with XTest";

    struct Case
    {
        const char* what;
        bool destroyInstance;
    };
    const Case cases[] = {
        { "the other window closes", false },
        { "the other window closes and its instance is deleted", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto loaded = loadInstances (2);
        ASSERT_EQ (loaded.size(), 2u);
        auto* closing = loaded[0];
        auto* staying = loaded[1];
        placeInConsole (*closing, "channel", 1);
        placeInConsole (*staying, "channel", 2);

        auto closingWindow = openEditorWindow (*closing, { 20, 20 });
        auto stayingWindow = openEditorWindow (*staying, { 620, 20 });
        ASSERT_NE (closingWindow, nullptr);
        ASSERT_NE (stayingWindow, nullptr);
        ASSERT_EQ (stayingWindow->getBounds().getWidth(), 540);
        ASSERT_EQ (stayingWindow->getBounds().getHeight(), 430);
        ASSERT_TRUE (settles (screen, stayingWindow->getScreenBounds()));

        // Both open: the window answers, so what follows is the closing's doing.
        expectDrawsAndTakesClicks (*staying, *stayingWindow, screen, input, 0.9f);

        closingWindow.reset();

        if (c.destroyInstance)
            destroyInstance (closing);

        expectDrawsAndTakesClicks (*staying, *stayingWindow, screen, input, 0.1f);

        stayingWindow.reset();
        destroyInstance (staying);

        if (! c.destroyInstance)
            destroyInstance (closing);
    }
}

// A program chosen in the Bus window's own preset box is the host's Program parameter too: a
// project saved or automated afterwards must name the program the user sees, not the one before.
TEST_F (HostedPluginTest, AProgramChosenInTheBusWindowsPresetBoxShowsInTheHostsProgramParameter)
{
    const ScreenReader screen;
    test::RealInput input;

    if (! screen.isAvailable() || ! input.isAvailable())
        GTEST_SKIP() << "needs a display with XTest";

    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    placeInConsole (*instance, "bus", 1);
    auto* program = programParameter (*instance);
    ASSERT_NE (program, nullptr);
    ASSERT_EQ (instance->getCurrentProgram(), 0) << "the menu is walked from \"Default\"";

    auto window = openEditorWindow (*instance, { 20, 20 });
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getWidth(), 940);
    ASSERT_EQ (window->getHeight(), 700);
    const auto origin = window->getScreenPosition();
    ASSERT_TRUE (settles (screen, window->getScreenBounds()));

    // A click opens the box's menu with the current program highlighted.
    ASSERT_NO_FATAL_FAILURE (openBusPresetMenu (screen, input, origin));

    // Six items down from "Default" is "Open Air".
    for (int step = 0; step < 6; ++step)
        input.pressKey (test::RealInput::downKey);

    input.pressKey (test::RealInput::returnKey);

    EXPECT_TRUE (test::RealInput::pumpUntil ([&] { return instance->getCurrentProgram() == 6; }, 5000))
        << "the host's Program parameter reads " << instance->getCurrentProgram() << " ("
        << program->getValue() << ")";
    EXPECT_NEAR (program->getValue(), normalisedProgram (6), 1.0e-6f);

    const auto state = saveStateOnceSettled (*instance, [] (const auto& s) { return showsProgram (s, 6); });
    ASSERT_TRUE (state.isValid()) << state.error;

    struct Expect
    {
        const char* id;
        float value;
    };
    const Expect expected[] = { { "allsat", 90 }, { "eq_air", 3 }, { "push", 15 }, { "width", 25 }, { "space", 35 }, { "mix", 100 }, { "eq_low", 0 }, { "busout", 0 } };

    for (const auto& e : expected)
        EXPECT_NEAR (state.parameterValue (e.id).value_or (-999.0f), e.value, 1e-3f) << e.id;

    EXPECT_EQ (state.attribute ("program"), "6");
}

namespace
{
    /** What the saved state's other A/B slot says of itself: "usingB" and "program". */
    juce::String otherSlotAttribute (const SavedState& state, const char* name)
    {
        if (auto* other = state.xml != nullptr ? state.xml->getChildByName ("AB_OTHER") : nullptr)
            return other->getStringAttribute (name);

        return {};
    }
}

// Every change of the live program the user makes in the Bus window reaches the host's Program
// parameter, not only a choice in the box: the host shows, automates and saves that parameter,
// and a stale value there comes back at every reopening, is refused and marks the project as
// edited. The user's sequence, in a session saved with "Warm Low End" in the other A/B slot: a
// program chosen in the host, A/B, another program in the window, A/B back; then a user preset
// loaded, and COPY.
TEST_F (HostedPluginTest, TheHostsProgramParameterFollowsABCopyAndAPresetLoadInTheBusWindow)
{
    const ScreenReader screen;
    test::RealInput input;

    if (! screen.isAvailable() || ! input.isAvailable())
        GTEST_SKIP() << "needs a display with XTest";

    // The user's presets go to a folder of this test's own.
    const test::TempFolder presetRoot;
    const test::ScopedEnvironment appData ("APPDATA", nullptr);
    const test::ScopedEnvironment dataHome ("XDG_DATA_HOME", presetRoot.path.string());
    const test::ScopedEnvironment home ("HOME", presetRoot.path.string());

    auto* instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto* program = programParameter (*instance);
    ASSERT_NE (program, nullptr);

    // A step must start from a host Program other than the one it has to report, or the check
    // after it passes without the report. JUCE's host keeps its Program value in step with the
    // plug-in's controller: an edit made on its message thread reaches the controller at once, one
    // made on another thread at the next tick of its timer, not only with a process call. The
    // product then takes it or, in a reopening, refuses it and reports its own program within
    // two ticks of its timer. So the program a step reports must really differ from the one before.
    // A first A/B would copy A into B: the session restores B with a program of its own, as a
    // project saved after the user compared two programs does.
    {
        auto state = decodeHostedState (hostSave (*instance));
        ASSERT_TRUE (state.isValid()) << state.error;
        auto xml = std::make_unique<juce::XmlElement> (*state.xml);
        xml->setAttribute ("mode", "bus");
        xml->setAttribute ("group", 1);
        const auto* live = xml->getChildByName ("PARAMETERS");
        ASSERT_NE (live, nullptr);

        // "Warm Low End": the values in which it differs from "Default", which A holds.
        auto slotB = std::make_unique<juce::XmlElement> (*live);
        const std::pair<const char*, double> warmLowEnd[] = { { "allsat", 120 }, { "eq_low", 2.5 }, { "push", 30 }, { "space", 40 } };

        for (const auto& [id, value] : warmLowEnd)
        {
            auto* entry = slotB->getChildByAttribute ("id", id);
            ASSERT_NE (entry, nullptr) << id;
            entry->setAttribute ("value", value);
        }

        auto* other = xml->createNewChildElement ("AB_OTHER");
        other->setAttribute ("usingB", "0");
        other->setAttribute ("program", 5);
        other->addChildElement (slotB.release());
        hostLoad (*instance, hostedStateFor (*xml));
    }

    auto window = openEditorWindow (*instance, { 20, 20 });
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getWidth(), 940);
    ASSERT_EQ (window->getHeight(), 700);
    const auto origin = window->getScreenPosition();
    ASSERT_TRUE (settles (screen, window->getScreenBounds()));

    const auto saved = [&] { return saveState (*instance); };
    const auto waitFor = [&] (const std::function<bool (const SavedState&)>& holds) {
        return test::RealInput::pumpUntil ([&] { const auto state = saved(); return state.isValid() && holds (state); }, 5000);
    };

    // What the host's Program parameter must read: the program the product holds now.
    const auto expectTheHostFollows = [&] (const char* after, int expected) {
        const auto state = saved();
        EXPECT_EQ (state.attribute ("program"), juce::String (expected)) << after << ": the product's program";
        EXPECT_EQ (instance->getCurrentProgram(), expected) << after << ": the host's Program parameter reads "
                                                            << instance->getCurrentProgram() << " (" << program->getValue() << ")";
    };

    const auto openPresetMenu = [&] {
        ASSERT_TRUE (settles (screen, window->getScreenBounds()));
        openBusPresetMenu (screen, input, origin);
    };

    // The state load began a reopening, in which the host's programs are taken as echoes of the
    // state; once it is over, the host's choice applies.
    ASSERT_EQ (otherSlotAttribute (saved(), "program"), "5") << "the session's B was not restored";
    test::RealInput::pumpFor (1500);
    program->setValueNotifyingHost (normalisedProgram (1)); // "Mix Bus Glue"
    ASSERT_TRUE (waitFor ([] (const auto& s) { return showsProgram (s, 1) && s.attribute ("program") == "1"; }))
        << "the host's program did not apply";
    ASSERT_EQ (instance->getCurrentProgram(), 1);

    input.clickAt (origin + kBusABCentre);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return otherSlotAttribute (s, "usingB") == "1" && showsProgram (s, 5); }))
        << "A/B did not switch to B";
    expectTheHostFollows ("A/B into B", 5);

    // In B, "Open Air" from the box's menu: the item below the "Warm Low End" it opens on.
    ASSERT_NO_FATAL_FAILURE (openPresetMenu());
    input.pressKey (test::RealInput::downKey);
    input.pressKey (test::RealInput::returnKey);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return showsProgram (s, 6); })) << "\"Open Air\" did not load";
    expectTheHostFollows ("\"Open Air\" chosen in B", 6);

    input.clickAt (origin + kBusABCentre);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return otherSlotAttribute (s, "usingB") == "0" && showsProgram (s, 1); }))
        << "A/B did not switch back to A";
    expectTheHostFollows ("A/B back into A", 1);

    // A user preset of A's settings, saved from the menu: "Save preset..." lies eight items below
    // "Mix Bus Glue", past the last program and the user section's disabled placeholder.
    ASSERT_NO_FATAL_FAILURE (openPresetMenu());

    for (int step = 0; step < 8; ++step)
        input.pressKey (test::RealInput::downKey);

    input.pressKey (test::RealInput::returnKey);
    test::RealInput::pumpFor (500); // the prompt takes the keyboard as it opens
    input.typeText ("Night Drive");
    input.pressKey (test::RealInput::returnKey);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return s.attribute ("settingsName") == "Night Drive"; }))
        << "the preset was not saved";

    // A user preset and COPY keep the live program's number, which the host names already: as
    // above, no host names another for longer than two ticks of the product's timer, and JUCE's
    // wrapper passes a report on only where the product's program differs from the controller's
    // Program value. So from here the checks hold the number and the host's view of it; the report
    // each of these makes is held where it is made (PresetControllerTest, BusViewTest,
    // ProcessorStateTest).
    //
    // PUSH moved by the host, then the preset loaded. The box names the preset and selects no
    // program, so the menu opens on nothing: the ninth item down is the last program, the tenth
    // the first of the user section.
    hostParameter (*instance, "push")->setValueNotifyingHost (0.8f);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return s.parameterValue ("push").value_or (-1.0f) > 79.0f; }));
    ASSERT_NO_FATAL_FAILURE (openPresetMenu());

    for (int step = 0; step < 10; ++step)
        input.pressKey (test::RealInput::downKey);

    input.pressKey (test::RealInput::returnKey);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return std::abs (s.parameterValue ("push").value_or (-1.0f) - 45.0f) < 1.0e-3f; }))
        << "the user preset did not load";
    expectTheHostFollows ("the user preset loaded in A", 1);

    // COPY: B takes A's settings and program.
    input.clickAt (origin + kBusCopyCentre);
    ASSERT_TRUE (waitFor ([] (const auto& s) { return otherSlotAttribute (s, "program") == "1"; })) << "COPY did not copy";
    expectTheHostFollows ("COPY", 1);

    window.reset();
    destroyInstance (instance);
}

} // namespace onyx::host
