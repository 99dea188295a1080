// What the standalone application needs of its settings file before the framework's holder and
// window read it, checked on files as the application's start finds them.

#include "editor/standalone/StandaloneSettings.h"
#include "engine/PluginProcessor.h"
#include "engine/UnicodeText.h"
#include "files/XmlGate.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// A settings file as the framework writes it, with an audio set-up whose attributes are given.
std::string settingsFile (const juce::StringPairArray& values, const juce::StringPairArray& audioSetup = juce::StringPairArray (false))
{
    juce::XmlElement document ("PROPERTIES");

    // Keys and values are read by the same index, so entry i pairs key i with value i.
    for (int i = 0; i < values.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", values.getAllKeys()[i]);
        entry->setAttribute ("val", values.getAllValues()[i]);
    }

    // With the default empty array no audioSetup entry is written at all.
    if (audioSetup.size() > 0)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", "audioSetup");
        // The set-up's fields become attributes of one DEVICESETUP element under its VALUE, which
        // gets no val attribute; for example audioDeviceRate="48000.0".
        auto* setup = entry->createNewChildElement ("DEVICESETUP");

        for (int i = 0; i < audioSetup.size(); ++i)
            setup->setAttribute (audioSetup.getAllKeys()[i], audioSetup.getAllValues()[i]);
    }

    return document.toString().toStdString();
}

// The array is built with case-sensitive keys, so keys differing only in case stay apart.
juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, std::string>> list)
{
    juce::StringPairArray result (false);

    // Values are decoded as UTF-8 of their exact length; a key given twice keeps its last value,
    // since set replaces.
    for (const auto& [key, value] : list)
        result.set (key, juce::String::fromUTF8 (value.data(), (int) value.size()));

    return result;
}
} // namespace

// Every number the framework's holder and window read, in each place it reads one: a plain
// number is taken, one its readers read wrong sets the file aside before they see it.
TEST (StandaloneSettings, AFileWithANumberTheFrameworkReadsWrongIsSetAside)
{
    // Thirty zeros after "0." put 48 at 10^-32, and e35 lifts it back: 4.8e-31 × 1e35 = 48000, a
    // plain rate spelled in more digits than the reader keeps.
    const std::string zeros (30, '0');
    // A set-up the framework would write itself, given to cases that vary only the window, mute or
    // state, so those values alone decide the outcome.
    const auto goodSetup = pairs ({ { "deviceType", "ALSA" }, { "audioDeviceRate", "48000.0" }, { "audioDeviceBufferSize", "256" } });

    const struct
    {
        const char* what;
        juce::StringPairArray values;
        juce::StringPairArray audioSetup;
        // True only where the file must stay readable; for example 4294967296 is 2^32, which wraps
        // to 0 (off), and -2147483648 is the smallest int, whose negation does not fit.
        bool taken;
    } cases[] = {
        { "what the framework writes", pairs ({ { "windowX", "-160" }, { "windowY", "24" }, { "shouldMuteInput", "1" } }), goodSetup, true },
        { "a rate in exponent form", {}, pairs ({ { "audioDeviceRate", "1.0e06" } }), true },
        { "a rate whose exponent wraps", {}, pairs ({ { "audioDeviceRate", "1e99999999999" } }), false },
        { "a rate of more digits than the reader keeps", {}, pairs ({ { "audioDeviceRate", "0." + zeros + "48e35" } }), false },
        { "a rate that is no number", {}, pairs ({ { "audioDeviceRate", "fast" } }), false },
        { "a buffer size past an int", {}, pairs ({ { "audioDeviceBufferSize", "4294967424" } }), false },
        { "a buffer size in exponent form", {}, pairs ({ { "audioDeviceBufferSize", "2.56e2" } }), false },
        { "a window's place past an int", pairs ({ { "windowX", "99999999999" } }), goodSetup, false },
        { "a window's place whose negation overflows", pairs ({ { "windowY", "-2147483648" } }), goodSetup, false },
        { "a window's place the display lookup overflows on", pairs ({ { "windowX", "2147483647" } }), goodSetup, false },
        { "a window's place a million pixels out", pairs ({ { "windowX", "1000000" }, { "windowY", "-1000000" } }), goodSetup, true },
        { "an input mute that wraps to off", pairs ({ { "shouldMuteInput", "4294967296" } }), goodSetup, false },
        { "a saved state of a negative size", pairs ({ { "filterState", "-1.AAAA" } }), goodSetup, false },
        { "a saved state of a huge size", pairs ({ { "filterState", "99999999.AAAA" } }), goodSetup, false },
        { "numbers in values the framework does not read", pairs ({ { "other", "1e99999999999" } }), goodSetup, true },
    };

    for (const auto& c : cases)
    {
        // A fresh folder per case keeps each case's file, and anything kept aside from it, apart
        // from the other cases.
        const onyx::test::TempFolder folder;
        const auto file = folder.path / "Onyx Summing.settings";
        const auto bytes = settingsFile (c.values, c.audioSetup);
        onyx::test::writeBytes (file, bytes);

        // The checker gets the file and what the application needs of it; only the outcome is
        // compared here, readable or keptAside.
        const auto outcome = tessel::files::keepAsideWhatTheFrameworkCannotRead (file, onyx::standalone::settingsFileNeeds());
        EXPECT_EQ (outcome.outcome, c.taken ? tessel::files::FrameworkSettingsFile::readable : tessel::files::FrameworkSettingsFile::keptAside)
            << c.what;
    }
}

// The room the application keeps in its file for its own values holds them at their largest: the
// largest state the product saves, a path of the longest length the system takes written a
// reference a character, and an audio set-up with long names outside ASCII and many MIDI inputs.
TEST (StandaloneSettings, TheRoomKeptHoldsWhatTheAppWritesOfItsOwn)
{
    OnyxSummingAudioProcessor processor;
    // Each quote is written as the six-character &quot;, so this label takes its most room in the
    // written file.
    const std::string longestLabel (onyx::kMaxLabelBytes, '"'); // each written as &quot;
    char shown[64] {};
    processor.setLabel (longestLabel.c_str(), shown);
    // The longest name is set before copying to the other slot and again after switching to B, so
    // the name reaches both slots.
    processor.setSettingsName (juce::String::repeatedString ("\"", OnyxSummingAudioProcessor::kMaxSettingsNameBytes));
    processor.setMode (1);
    processor.copyCurrentToOther();
    processor.setUsingB (true);
    processor.setSettingsName (juce::String::repeatedString ("\"", OnyxSummingAudioProcessor::kMaxSettingsNameBytes));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // A guard that the long label and names reached the state, so the room is not checked against
    // a small one.
    ASSERT_GT (state.getSize(), 1000u);

    juce::XmlElement setup ("DEVICESETUP");
    // 64 repeats of a two-byte UTF-8 character: 128 bytes per name, none of them ASCII.
    const auto name = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 64);

    for (const auto* attribute : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "defaultMidiOutput", "defaultMidiOutputDevice" })
        setup.setAttribute (attribute, name);

    setup.setAttribute ("audioDeviceRate", 352800.0);
    setup.setAttribute ("audioDeviceBufferSize", 4096);
    setup.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", 64));
    setup.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("1", 64));

    // 128 MIDIINPUT children, each with two attributes, add elements and attributes that the room
    // must also count.
    for (int i = 0; i < 128; ++i)
    {
        auto* input = setup.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", "USB MIDI Interface " + juce::String (i) + " Port 1");
        input->setAttribute ("identifier", juce::String (20 + i) + "-0");
    }

    juce::StringPairArray own (false);
    // The set-up is stored as one line without a header, as a string that the framework escapes
    // again when it writes the file.
    own.set ("audioSetup", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    own.set ("shouldMuteInput", "1");
    own.set ("filterState", state.toBase64Encoding());
    // -2147483647 is the longest int text that stays in range; the first test sets the file aside
    // at -2147483648.
    own.set ("windowX", "-2147483647");
    own.set ("windowY", "-2147483647");
    // A slash and 4095 characters of code 1, 4096 in all, each written as one character reference.
    own.set ("lastStateFile", "/" + juce::String::repeatedString (juce::String::charToString (1), 4095));

    // Bytes, elements, attributes and references of the file written for these values; each count
    // must fit within the room ownValues keeps.
    const auto size = tessel::files::sizeWrittenByFramework (own);
    const auto room = onyx::standalone::ownValues().room;
    EXPECT_LE (size.bytes, room.bytes);
    EXPECT_LE (size.elements, room.elements);
    EXPECT_LE (size.attributes, room.attributes);
    EXPECT_LE (size.references, room.references);

    // Every key written must be one ownValues knows, so no written key falls outside the room it
    // counts.
    for (const auto& key : own.getAllKeys())
        EXPECT_TRUE (onyx::standalone::ownValues().keys.contains (key)) << key;
}

// What the app says as it starts, for each thing that can become of its file: which file, where
// it was kept, and what the app does instead; nothing where the framework reads the file.
TEST (StandaloneSettings, TheStartMessageNamesTheFileWhereItWentAndWhatTheAppDoes)
{
    using tessel::files::FrameworkSettingsFile;
    using tessel::files::SettingsFileProblem;
    const std::filesystem::path file = "/home/me/.config/Onyx Summing.settings";
    const std::filesystem::path kept = "/home/me/.config/Onyx Summing.settings.2.bad";
    // keptAside cases end with fresh and mustNotRead cases with forThisRun, as the cases below
    // pair them.
    const std::string fresh = "starts with its default audio set-up and state, and saves its settings to a fresh file";
    const std::string forThisRun = "keeps its settings for this run only: nothing is saved when it quits";

    const struct
    {
        // Fields in order: the outcome, the problem, the path the file was kept at, the errno of
        // reading it, then the errno of moving it aside (EROFS gives "could not be moved aside
        // (Read-only file system)").
        tessel::files::SettingsFileCheck check;
        std::vector<std::string> said; // empty: nothing is said
    } cases[] = {
        { { FrameworkSettingsFile::absent, SettingsFileProblem::none, {}, 0, 0 }, {} },
        { { FrameworkSettingsFile::readable, SettingsFileProblem::none, {}, 0, 0 }, {} },
        { { FrameworkSettingsFile::keptAside, SettingsFileProblem::damaged, kept, 0, 0 },
          { "could not be read back safely", "kept as \"" + kept.string() + "\"", fresh } },
        { { FrameworkSettingsFile::keptAside, SettingsFileProblem::tooLarge, kept, 0, 0 },
          { "is larger than a settings file can be", "kept as \"" + kept.string() + "\"", fresh } },
        { { FrameworkSettingsFile::keptAside, SettingsFileProblem::unreadable, kept, EACCES, 0 },
          { "could not be read (Permission denied)", "kept as \"" + kept.string() + "\"", fresh } },
        { { FrameworkSettingsFile::mustNotRead, SettingsFileProblem::notRegularFile, {}, 0, 0 }, { "is not a regular file", forThisRun } },
        { { FrameworkSettingsFile::mustNotRead, SettingsFileProblem::damaged, {}, 0, EROFS },
          { "could not be read back safely", "could not be moved aside (Read-only file system)", forThisRun } },
        { { FrameworkSettingsFile::mustNotRead, SettingsFileProblem::unreadable, {}, EIO, EACCES },
          { "could not be read (Input/output error)", "could not be moved aside (Permission denied)", forThisRun } },
    };

    for (const auto& c : cases)
    {
        // The application's name is passed in and must open the message.
        const auto message = onyx::standalone::startMessage ("Onyx Summing", file, c.check);

        if (c.said.empty())
        {
            EXPECT_EQ (message, "");
            continue;
        }

        // rfind from position 0 tests a prefix: the message must start with the name, "the
        // settings file" and the quoted path, followed by a space.
        EXPECT_EQ (message.rfind ("Onyx Summing: the settings file \"" + file.string() + "\" ", 0), 0u) << message;
        // The message must stay on one line.
        EXPECT_EQ (message.find ('\n'), std::string::npos) << message;

        // Each expected phrase must appear somewhere; their order is not checked.
        for (const auto& part : c.said)
            EXPECT_NE (message.find (part), std::string::npos) << message << "\nlacks: " << part;
    }
}
