#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace onyx::host
{

//==============================================================================
/** Unpacks JUCE's binary XML block: the "VC2!" magic, the text length as a 32-bit little-endian
    number, the XML text and a terminating zero.

    Returns the parsed element and sets `blockSize` to the bytes the block occupies, so a caller
    can look at whatever a wrapper appended after it. Returns nullptr when the block is malformed.
*/
std::unique_ptr<juce::XmlElement> decodeBinaryXml (const void* data, std::size_t size, std::size_t& blockSize);

/** What a host keeps of an instance's state, unpacked down to the processor's own XML. */
struct SavedState
{
    /** The processor's root element; nullptr when decoding failed (`error` says why). */
    std::unique_ptr<juce::XmlElement> xml;
    juce::String error;

    bool isValid() const noexcept { return xml != nullptr; }

    /** An attribute of the root element; empty when absent. */
    juce::String attribute (juce::StringRef name) const;

    /** The saved plain value of a parameter, or nothing when it has no PARAM entry. */
    std::optional<float> parameterValue (juce::StringRef parameterId) const;

    /** The ids of every PARAM entry, in stored order. */
    juce::StringArray parameterIds() const;

    /** The Space seed, saved as unsigned 64-bit hexadecimal; nothing when missing or not hex. */
    std::optional<std::uint64_t> spaceSeed() const;
};

/** Decodes the block a hosted instance's getStateInformation gives.

    JUCE's VST3 host does not hand back the plug-in's block directly: it wraps it in a
    <VST3PluginState> element whose <IComponent> child holds the component state as text in
    JUCE's own base-64 form (MemoryBlock::toBase64Encoding, which RFC 4648 decoders cannot read).
    That component state is the processor's binary XML followed by the footer JUCE's VST3 wrapper
    appends for its private data. Each layer is checked on the way down.
*/
SavedState decodeHostedState (const juce::MemoryBlock& hostBlock);

/** The reverse of decodeHostedState: a host block whose component state is `componentBytes`
    (normally a processor block followed by the wrapper's footer), in the host's wrapper. */
juce::MemoryBlock encodeHostedState (const juce::MemoryBlock& componentBytes);

/** A host block carrying the processor XML `processorXml`, with the wrapper's empty footer, as
    a host would hand back a project saved with that state. */
juce::MemoryBlock hostedStateFor (const juce::XmlElement& processorXml);

/** The VST3 parameter id JUCE's wrapper derives from a parameter's string id: its string hash
    with the top bit cleared. Hosts store automation against this number, so it must not drift. */
juce::String vst3ParameterIdFor (const juce::String& parameterId);

//==============================================================================
/** A fixture that loads the built bundle the way a host does, through juce::VST3PluginFormat.

    The module is scanned once per process; instances are created synchronously on the message
    thread and destroyed after each test. Extend it with further helpers rather than loading the
    bundle by hand in a test, so the count of created components stays right.
*/
class HostedPluginTest : public ::testing::Test
{
protected:
    void TearDown() override;

    /** The bundle this build produced. */
    static juce::File bundleFile();

    /** The scanned description of the bundle's only effect; nullptr (and a test failure) when the
        bundle cannot be scanned. */
    static const juce::PluginDescription* description();

    /** Loads `count` instances; they live until the end of the test. Gives an empty vector (and
        a test failure) when any of them cannot be created. */
    std::vector<juce::AudioPluginInstance*> loadInstances (int count);

    /** Loads a single instance; nullptr (and a test failure) when it cannot be created. */
    juce::AudioPluginInstance* loadInstance();

    /** Destroys one loaded instance now, as a host does when an insert is removed. */
    void destroyInstance (juce::AudioPluginInstance* instance);

    /** Opens an instance's editor in a window of its own on the display, its top left corner at
        topLeft, as a host shows a plug-in window. Gives nullptr (and a test failure) when there
        is no editor or no window. Close it before the instance is destroyed.
    */
    static std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& instance,
                                                                         juce::Point<int> topLeft);

    /** Saves and decodes an instance's state as a host would store it. */
    static SavedState saveState (juce::AudioPluginInstance& instance);

    /** Saves the state again until `settled` holds for it, for at most two seconds; then gives
        the last state saved. For what the plug-in finishes on its own message thread: on Linux
        JUCE runs one inside the plug-in until an editor attaches the host's run loop, so a
        host's program change from another thread is applied there a moment later. */
    static SavedState saveStateOnceSettled (juce::AudioPluginInstance& instance,
                                            const std::function<bool (const SavedState&)>& settled);

    /** How many components of the module this process has created so far, scanning included:
        each one constructs a processor, and with it takes the next per-instance seed. */
    static int componentsCreatedInProcess() noexcept;

    /** Fills every channel with a sine at -6 dBFS, each channel offset in phase. */
    static void fillWithSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequency);

    /** True when every sample is finite. */
    static bool allFinite (const juce::AudioBuffer<float>& buffer);

    /** An instance prepared under a playing transport, its blocks run on the calling thread: the
        host's edits then reach the plug-in inside its process calls, as automation does, not at
        once on the thread that made them. Released when this goes. */
    struct PlayingTransport
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 256;

        explicit PlayingTransport (juce::AudioPluginInstance& instanceToPlay);
        ~PlayingTransport();

        /** Fills the buffer with a sine and processes it. */
        void runBlock();

        struct PlayingHead final : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override;
        };

        juce::AudioPluginInstance& instance;
        PlayingHead playing;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;

        JUCE_DECLARE_NON_COPYABLE (PlayingTransport)
    };

private:
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
};

} // namespace onyx::host
