#include "files/PropertiesXml.h"
#include "files/XmlGate.h"
#include "helpers/TempFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace tessel::files;

namespace
{
// A name as the framework holds one the system hands over as bytes (a chosen file's path, an
// audio device's name, a MIDI input's identifier): byte for byte, UTF-8 or not.
juce::String nameOf (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// The names the standalone application's settings file holds, each around the same bytes.
struct Names
{
    std::string stateFile, outputDevice, inputDevice, midiInput;
};

Names namesAround (const std::string& bytes)
{
    return { "/home/me/" + bytes + ".state", "USB Audio " + bytes, "hw:1," + bytes, "midi " + bytes };
}

// The framework's properties file on `file`, as the standalone application opens it, but saving
// only when told to.
std::unique_ptr<juce::PropertiesFile> frameworkProperties (const std::filesystem::path& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (juce::File (juce::String (file.string())), options);
}

// Saves the names as the framework's standalone window and device manager do: the last state
// file's path as a value, and the audio set-up as the device manager's element, with a MIDI
// input enabled.
bool saveAsTheStandaloneDoes (const std::filesystem::path& file, const Names& names)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", nameOf (names.outputDevice));
    setup.setAttribute ("audioInputDeviceName", nameOf (names.inputDevice));
    setup.setAttribute ("audioDeviceRate", 48000.0);
    auto* midi = setup.createNewChildElement ("MIDIINPUT");
    midi->setAttribute ("name", nameOf (names.midiInput));
    midi->setAttribute ("identifier", nameOf (names.midiInput));

    auto properties = frameworkProperties (file);
    properties->setValue ("audioSetup", &setup);
    properties->setValue ("shouldMuteInput", true);
    properties->setValue ("lastStateFile", nameOf (names.stateFile));
    return properties->save();
}

// Values byte for byte: the framework's comparison of texts decodes them, and takes different
// bytes for the same text where they are not UTF-8.
std::map<std::string, std::string> bytesOf (const juce::StringPairArray& values)
{
    std::map<std::string, std::string> result;

    for (int i = 0; i < values.size(); ++i)
        result[values.getAllKeys()[i].toStdString()] = values.getAllValues()[i].toStdString();

    return result;
}

// What the check before the framework's read came to, as a failure shows it.
std::string outcome (FrameworkSettingsFile checked)
{
    switch (checked)
    {
        case FrameworkSettingsFile::absent: return "absent";
        case FrameworkSettingsFile::readable: return "readable";
        case FrameworkSettingsFile::keptAside: return "kept aside";
        case FrameworkSettingsFile::mustNotRead: return "must not read";
    }

    return "?";
}

// The file at `file` is left in place for the framework, the values the check reports are the
// ones the framework's properties file reads, and what the framework saves of them is taken
// again with the same values. True when the file was taken.
bool expectTakenWithTheFrameworksValues (const std::filesystem::path& file)
{
    const auto bytes = onyx::test::readBytes (file);
    const auto values = valuesReadableByFramework (bytes);
    EXPECT_TRUE (values.has_value()) << bytes;
    EXPECT_EQ (outcome (keepAsideWhatTheFrameworkCannotRead (file).outcome), "readable");
    EXPECT_TRUE (std::filesystem::exists (file));
    EXPECT_FALSE (std::filesystem::exists (keptAsidePath (file)));

    if (! values.has_value())
        return false;

    auto read = frameworkProperties (file);
    EXPECT_EQ (bytesOf (*values), bytesOf (read->getAllProperties())) << bytes;

    read->setNeedsToBeSaved (true);
    EXPECT_TRUE (read->save());
    const auto saved = onyx::test::readBytes (file);
    const auto again = valuesReadableByFramework (saved);
    EXPECT_TRUE (again.has_value()) << "refused what the framework saved:\n"
                                    << saved;

    if (again.has_value())
    {
        EXPECT_EQ (bytesOf (*again), bytesOf (*values)) << saved;
    }

    EXPECT_EQ (outcome (keepAsideWhatTheFrameworkCannotRead (file).outcome), "readable") << saved;
    return true;
}

// Byte sequences that are not UTF-8, as names from the system may hold them.
struct Sequence
{
    const char* what;
    std::string bytes;
    bool comesBackAsItIs; // the framework's UTF-8 reader and writer keep them (each is one character to it)
};

const Sequence sequences[] = {
    { "a lone high surrogate", "\xed\xa0\xb0", true },
    { "a lone low surrogate", "\xed\xb0\x80", true },
    { "a surrogate pair as CESU-8", "\xed\xa0\xbd\xed\xb8\x80", true },
    { "just past U+10FFFF", "\xf4\x90\x80\x80", true },
    { "the largest a four-byte form holds", "\xf7\xbf\xbf\xbf", true },
    { "a lead byte 0xF8 with three continuation bytes", "\xf8\x88\x80\x80", true },
    { "the largest the framework reads", "\xff\xbf\xbf\xbf", true },
    { "a five-byte form", "\xf8\x88\x80\x80\x80", false },
    { "a six-byte form", "\xfc\x84\x80\x80\x80\x80", false },
    { "lone 0xFF and 0xFE", "a\xff-\xfe", false },
    { "a stray continuation byte", "x\x80y", false },
    { "another stray continuation byte", "\xbf", false },
    { "a sequence cut short", "\xe2\x82", false },
    { "a four-byte sequence cut short", "\xf0\x9f\x8e", false },
    { "an over-long form", "\xc0\xaf", false },
    { "valid text", "Caf\xc3\xa9 \xf0\x9f\x8e\x9b", true },
};
} // namespace

TEST (FrameworkWrittenNames, NamesThatAreNotUtf8AreTakenAsTheFrameworkWritesThem)
{
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.what);
        const onyx::test::TempFolder folder;
        const auto file = folder.path / "Onyx Summing.settings";
        const auto names = namesAround (sequence.bytes);
        ASSERT_TRUE (saveAsTheStandaloneDoes (file, names));

        if (! expectTakenWithTheFrameworksValues (file) || ! sequence.comesBackAsItIs)
            continue;

        // The framework finds again the file and the devices the user chose.
        const auto read = frameworkProperties (file);
        EXPECT_EQ (read->getValue ("lastStateFile").toStdString(), names.stateFile);
        const auto setup = read->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName").toStdString(), names.outputDevice);
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName").toStdString(), names.inputDevice);
        ASSERT_NE (setup->getChildByName ("MIDIINPUT"), nullptr);
        EXPECT_EQ (setup->getChildByName ("MIDIINPUT")->getStringAttribute ("identifier").toStdString(), names.midiInput);
    }
}

// Names of random bytes, now and then with one of the sequences above in them: whatever the
// framework writes of them is taken, with the values it reads.
TEST (FrameworkWrittenNames, NamesOfAnyBytesAreTakenAsTheFrameworkWritesThem)
{
    const onyx::test::TempFolder folder;
    const auto file = folder.path / "Onyx Summing.settings";
    std::mt19937 random (20240611);
    const auto upTo = [&random] (int most) { return std::uniform_int_distribution<int> (0, most) (random); };
    const auto randomBytes = [&] {
        std::string bytes;

        for (int i = upTo (12); i > 0; --i)
        {
            if (upTo (3) == 0)
                bytes += sequences[upTo ((int) std::size (sequences) - 1)].bytes;
            else
                bytes += (char) (unsigned char) (1 + upTo (254)); // a zero would end the name
        }

        return bytes;
    };

    for (int round = 0; round < 300; ++round)
    {
        const Names names { "/" + randomBytes(), "USB " + randomBytes(), "hw:" + randomBytes(), "midi " + randomBytes() };
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (saveAsTheStandaloneDoes (file, names));
        ASSERT_TRUE (expectTakenWithTheFrameworksValues (file)) << onyx::test::readBytes (file);
    }
}
