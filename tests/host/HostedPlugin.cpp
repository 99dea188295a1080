/*
 * Unpacks and builds the state blocks that JUCE's VST3 host exchanges, and drives the built bundle
 * through juce::VST3PluginFormat for the fixture. decodeHostedState peels the host's binary XML,
 * its base-64 IComponent text, the processor's own binary XML and the wrapper's footer, checking
 * each layer; encodeHostedState and hostedStateFor build the same layers outward. HostedPluginTest
 * scans once per process, owns each instance it loads until TearDown or destroyInstance, and
 * tallies created components in a file-wide counter. PlayingTransport processes on the caller's
 * thread under a play head that reports playing.
 */
#include "HostedPlugin.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#ifndef ONYX_VST3_BUNDLE_PATH
#error "ONYX_VST3_BUNDLE_PATH must name the built VST3 bundle"
#endif

namespace onyx::host
{

namespace
{
    // JUCE's VST3 wrapper ends the component state with this marker, preceded by the length of
    // its private data, so that older wrappers reading the block ignore that data.
    constexpr const char* kWrapperFooterMarker = "JUCEPrivateData";

    // Shared by every test in the process and never reset: the scan adds its found count and each
    // created instance adds one, while destroying an instance takes nothing off.
    int componentsCreated = 0;

    std::uint32_t readLittleEndian32 (const char* bytes) noexcept
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }

    std::uint64_t readLittleEndian64 (const char* bytes) noexcept
    {
        std::uint64_t value = 0;

        // Walks from the last byte to the first, so the first byte ends lowest: bytes 01 00 00 00
        // 00 00 00 00 give 1.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | (std::uint8_t) bytes[i];

        return value;
    }

    // The wrapper's footer: an 8-byte zero, its private data, that data's length as 8 bytes, and
    // the marker. Anything else after the processor's block means the layout was misread.
    bool isWrapperFooter (const char* bytes, std::size_t size)
    {
        const auto markerLength = std::strlen (kWrapperFooterMarker);

        // The smallest footer is 8 zero bytes, an 8-byte length and the 15-byte marker, 31 bytes
        // with no private data; anything shorter cannot hold one.
        if (size < 16 + markerLength)
            return false;

        if (std::memcmp (bytes + size - markerLength, kWrapperFooterMarker, markerLength) != 0)
            return false;

        if (readLittleEndian64 (bytes) != 0)
            return false;

        const auto privateSize = readLittleEndian64 (bytes + size - markerLength - 8);
        // The length field must account for every byte between the leading zeros and the field
        // itself: a 40-byte footer gives 40 - 16 - 15 = 9 bytes of private data, so its field must
        // read 9.
        return privateSize == size - 16 - markerLength;
    }

    const juce::XmlElement* parametersOf (const juce::XmlElement& root)
    {
        return root.getChildByName ("PARAMETERS");
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> decodeBinaryXml (const void* data, std::size_t size, std::size_t& blockSize)
{
    blockSize = 0;
    const auto* bytes = static_cast<const char*> (data);

    // Nine bytes is the least a block can take: 4 of magic, 4 of length and the terminating zero.
    // A null pointer or a shorter buffer gives nullptr with blockSize left at 0.
    if (bytes == nullptr || size < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        return nullptr;

    const auto textLength = (std::size_t) readLittleEndian32 (bytes + 4);

    // The length excludes the zero, so the zero sits at 8 + textLength and must lie inside size;
    // size - 9 cannot wrap because size is at least 9 here. An empty text is refused too.
    if (textLength == 0 || textLength > size - 9 || bytes[8 + textLength] != 0)
        return nullptr;

    blockSize = 9 + textLength;
    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) textLength));
}

SavedState decodeHostedState (const juce::MemoryBlock& hostBlock)
{
    SavedState result;
    std::size_t outerSize = 0;
    const auto outer = decodeBinaryXml (hostBlock.getData(), hostBlock.getSize(), outerSize);

    // The host's block must be exactly one binary XML block, so any bytes after it count as a
    // failure, unlike in the component state below.
    if (outer == nullptr || outerSize != hostBlock.getSize())
    {
        result.error = "the host's block is not a single binary XML block";
        return result;
    }

    if (! outer->hasTagName ("VST3PluginState"))
    {
        result.error = "the host's block holds <" + outer->getTagName() + ">, not <VST3PluginState>";
        return result;
    }

    const auto* componentElement = outer->getChildByName ("IComponent");
    juce::MemoryBlock componentState;

    // A missing IComponent child and text that fromBase64Encoding cannot read are reported alike.
    if (componentElement == nullptr || ! componentState.fromBase64Encoding (componentElement->getAllSubText()))
    {
        result.error = "no base64 <IComponent> state in the host's block";
        return result;
    }

    std::size_t innerSize = 0;
    auto inner = decodeBinaryXml (componentState.getData(), componentState.getSize(), innerSize);

    if (inner == nullptr)
    {
        result.error = "the component state does not start with a binary XML block";
        return result;
    }

    // innerSize never exceeds the component size, so trailingSize cannot wrap. Nothing after the
    // block is accepted; otherwise only a well-formed wrapper footer is.
    const auto* trailing = static_cast<const char*> (componentState.getData()) + innerSize;
    const auto trailingSize = componentState.getSize() - innerSize;

    if (trailingSize != 0 && ! isWrapperFooter (trailing, trailingSize))
    {
        result.error = "unexpected bytes after the processor's block in the component state";
        return result;
    }

    result.xml = std::move (inner);
    return result;
}

juce::MemoryBlock encodeHostedState (const juce::MemoryBlock& componentBytes)
{
    juce::XmlElement outer ("VST3PluginState");
    outer.createNewChildElement ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (outer, block);
    return block;
}

juce::MemoryBlock hostedStateFor (const juce::XmlElement& processorXml)
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (processorXml, component);

    // The wrapper's footer with no private data: 8 zero bytes, a zero 64-bit length, the tag.
    const char zeros[16] = {};
    // The zero prefix and the zero length go in together, then the 15-byte marker without its
    // terminating zero: the 31-byte minimal footer that isWrapperFooter accepts.
    component.append (zeros, sizeof (zeros));
    component.append ("JUCEPrivateData", 15);
    return encodeHostedState (component);
}

juce::String vst3ParameterIdFor (const juce::String& parameterId)
{
    // Casting to unsigned and masking clears the sign bit, so a negative hashCode still gives a
    // non-negative decimal string of at most 10 digits.
    const auto hash = (std::uint32_t) parameterId.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

//==============================================================================
juce::String SavedState::attribute (juce::StringRef name) const
{
    return xml != nullptr ? xml->getStringAttribute (name) : juce::String();
}

std::optional<float> SavedState::parameterValue (juce::StringRef parameterId) const
{
    if (xml == nullptr)
        return std::nullopt;

    if (const auto* parameters = parametersOf (*xml))
        for (const auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == parameterId && param->hasAttribute ("value"))
                return (float) param->getDoubleAttribute ("value");

    return std::nullopt;
}

juce::StringArray SavedState::parameterIds() const
{
    juce::StringArray ids;

    if (xml != nullptr)
        if (const auto* parameters = parametersOf (*xml))
            for (const auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
                ids.add (param->getStringAttribute ("id"));

    return ids;
}

std::optional<std::uint64_t> SavedState::spaceSeed() const
{
    const auto text = attribute ("spaceSeed");

    // Sixteen hex digits fill 64 bits, so the conversion loses nothing. An empty attribute, or one
    // with any other character such as an "x" prefix, gives nothing.
    if (text.isEmpty() || text.length() > 16 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return (std::uint64_t) text.getHexValue64();
}

//==============================================================================
void HostedPluginTest::TearDown()
{
    // Newest first, as a host tears down a session.
    while (! instances.empty())
        instances.pop_back();
}

juce::File HostedPluginTest::bundleFile()
{
    return juce::File (juce::CharPointer_UTF8 (ONYX_VST3_BUNDLE_PATH));
}

namespace
{
    std::optional<juce::PluginDescription> scanBundle (const juce::File& bundle, juce::String& error)
    {
        if (! bundle.isDirectory())
        {
            error = "no bundle at " + bundle.getFullPathName();
            return std::nullopt;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        // The scan initialises one component per effect class to count its channels.
        componentsCreated += found.size();

        // Zero effects and several effects both fail; the count was already added above, since the
        // scan created those components either way.
        if (found.size() != 1)
        {
            error = "expected one effect in the bundle, found " + juce::String (found.size());
            return std::nullopt;
        }

        return *found.getFirst();
    }
}

const juce::PluginDescription* HostedPluginTest::description()
{
    // Initialised by the scan itself, so that it is destroyed before JUCE's leak counters, which
    // the scan's first description creates; an earlier static would be reported as a leak.
    static juce::String scanError;
    // Function-local statics run the scan once, on the first call. Later calls reuse the stored
    // result, and a failed scan adds a test failure each time it is asked for.
    static const auto scanned = scanBundle (bundleFile(), scanError);

    if (! scanned.has_value())
    {
        ADD_FAILURE() << scanError;
        return nullptr;
    }

    return &*scanned;
}

void HostedPluginTest::destroyInstance (juce::AudioPluginInstance* instance)
{
    // Erasing the owning pointer destroys the instance at once; a pointer this fixture did not
    // load matches nothing and is ignored.
    instances.erase (std::remove_if (instances.begin(), instances.end(), [instance] (const auto& i) { return i.get() == instance; }),
                     instances.end());
}

std::vector<juce::AudioPluginInstance*> HostedPluginTest::loadInstances (int count)
{
    const auto* desc = description();

    if (desc == nullptr)
        return {};

    juce::VST3PluginFormat format;
    std::vector<juce::AudioPluginInstance*> loaded;

    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*desc, 48000.0, 512, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << "instance " << i << " could not be created: " << error;
            // One failure empties the return value, but instances created earlier in the loop stay
            // owned and are destroyed in TearDown.
            return {};
        }

        ++componentsCreated;
        loaded.push_back (instance.get());
        instances.push_back (std::move (instance));
    }

    return loaded;
}

juce::AudioPluginInstance* HostedPluginTest::loadInstance()
{
    const auto loaded = loadInstances (1);
    return loaded.empty() ? nullptr : loaded.front();
}

std::unique_ptr<juce::AudioProcessorEditor> HostedPluginTest::openEditorWindow (juce::AudioPluginInstance& instance,
                                                                                juce::Point<int> topLeft)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
    {
        ADD_FAILURE() << "the instance gave no editor";
        return nullptr;
    }

    editor->setTopLeftPosition (topLeft);
    editor->setVisible (true);
    editor->addToDesktop (0);

    // Returning nullptr here destroys the editor that was made.
    if (editor->getPeer() == nullptr)
    {
        ADD_FAILURE() << "the editor got no window";
        return nullptr;
    }

    return editor;
}

SavedState HostedPluginTest::saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return decodeHostedState (block);
}

SavedState HostedPluginTest::saveStateOnceSettled (juce::AudioPluginInstance& instance,
                                                   const std::function<bool (const SavedState&)>& settled)
{
    // 400 attempts with 5 ms sleeps bound the wait at about two seconds plus save time. An invalid
    // state never counts as settled.
    for (int attempt = 0; attempt < 400; ++attempt)
    {
        auto state = saveState (instance);

        if (state.isValid() && settled (state))
            return state;

        juce::Thread::sleep (5);
    }

    // After the last attempt, one more save is returned as it is, so the caller's assertions
    // report what the state finally held.
    return saveState (instance);
}

int HostedPluginTest::componentsCreatedInProcess() noexcept
{
    return componentsCreated;
}

HostedPluginTest::PlayingTransport::PlayingTransport (juce::AudioPluginInstance& instanceToPlay)
    : instance (instanceToPlay)
{
    // The play head is set before prepareToPlay, and the destructor undoes the two in reverse
    // order.
    instance.setPlayHead (&playing);
    instance.prepareToPlay (sampleRate, blockSize);
}

HostedPluginTest::PlayingTransport::~PlayingTransport()
{
    instance.releaseResources();
    instance.setPlayHead (nullptr);
}

void HostedPluginTest::PlayingTransport::runBlock()
{
    fillWithSine (buffer, sampleRate, 440.0);
    instance.processBlock (buffer, midi);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostedPluginTest::PlayingTransport::PlayingHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (true);
    return info;
}

void HostedPluginTest::fillWithSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequency)
{
    // Phase advance per sample: at 440 Hz and 48 kHz, 2π·440/48000 ≈ 0.0576 rad.
    const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, (float) (0.5 * std::sin (step * i + 0.25 * channel)));
}

bool HostedPluginTest::allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

} // namespace onyx::host
