/*
 * Tests that the settings-file gate, valuesReadableByFramework, takes only bytes the framework's
 * PropertiesFile reads with the same values, parses as XML and writes again, by writing each case
 * to a temporary folder and comparing the gate's answer with what the framework then reads and
 * saves. Files come from fixed cases, from RandomSettings with a fixed seed, and from builders
 * near the gate's bounds. keepAsideWhatTheFrameworkCannotRead is run with file-system calls
 * swapped through ScopedFileSystemCalls, so that opens and renames fail on demand. Framework calls
 * that could hang run under runWithin, and a writer that could end the process runs in a forked
 * child.
 */
#include "files/PropertiesXml.h"
#include "files/FileSystemCalls.h"
#include "files/XmlGate.h"
#include "files/XmlOneLine.h"
#include "helpers/BoundedRun.h"
#include "helpers/TempFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessel::files;

namespace juce
{
// Values as a test's failure shows them.
void PrintTo (const StringPairArray& values, std::ostream* out)
{
    *out << values.getDescription();
}
} // namespace juce

namespace
{
// What the framework's own writer makes of a settings file: its usual layout, each value that
// parses as XML held as an element.
std::string frameworkWritten (const juce::XmlElement& document)
{
    // The default TextFormat keeps the header and indentation, unlike the toOneLineXml form used
    // for a share of the random files.
    return document.toString().toStdString();
}

// The framework's properties file on `file`, as the standalone application opens it, but saving
// only when told to.
std::unique_ptr<juce::PropertiesFile> frameworkProperties (const std::filesystem::path& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay means no timed save, so the file changes only where a test calls save()
    // itself.
    options.millisecondsBeforeSaving = -1;
    // The path passes through juce::String, so the framework opens the same file the test wrote.
    return std::make_unique<juce::PropertiesFile> (juce::File (juce::String (file.string())), options);
}

// Whether the framework's one-line writer comes back from writing the element, tried in a
// process of its own, since where it does not it ends the process.
bool frameworkOneLineWriterSurvives (const juce::XmlElement& element)
{
    // A crash or abort in the writer then ends only the child; the parent sees it in the exit
    // status.
    const auto child = ::fork();

    // Only the child runs this branch; _exit skips the atexit handlers and static destructors the
    // child shares with the test process.
    if (child == 0)
    {
        // Where it fails, a sanitised build reports it: a failure this test expects.
        if (const auto quiet = ::open ("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2 (quiet, STDERR_FILENO);

        // This is the same format that toOneLineXml is compared against further down; an empty
        // result exits with 2, so it counts as a failure too.
        const auto text = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        ::_exit (text.isEmpty() ? 2 : 0);
    }

    // waitpid blocks until the child ends, whether it exits or is killed by a signal.
    int status = 0;
    ::waitpid (child, &status, 0);
    // Only a normal exit with 0 counts: a signal, such as an abort, or exit code 2 both give
    // false.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

std::unique_ptr<juce::XmlElement> xml (const char* text)
{
    // Gives null where the text is not XML, which callers assert against before using it.
    return juce::parseXML (juce::String::fromUTF8 (text));
}

juce::String repeated (const char* utf8, int times)
{
    // The count is in repeats of the whole piece, so a two-byte UTF-8 character repeated 3000
    // times gives 3000 characters, not 6000 bytes.
    return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
}

// A settings file with the same value under each name, as an attribute.
std::string withValues (const juce::StringArray& names, const juce::String& value)
{
    // Each name becomes one VALUE element carrying name and val attributes; a repeated name gives
    // a repeated element.
    juce::XmlElement document ("PROPERTIES");

    for (const auto& name : names)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", name);
        entry->setAttribute ("val", value);
    }

    // Written in the framework's default layout, header included.
    return document.toString().toStdString();
}

std::string withValue (const juce::String& name, const juce::String& value)
{
    // One VALUE element; the usual way the fixed cases build a single value.
    return withValues ({ name }, value);
}

// A file as the standalone application's framework writes it.
std::string goodStandaloneFile()
{
    // lastStateFile holds escaped angle brackets, read back as plain characters in a later test,
    // and audioSetup holds its value as a child element rather than an attribute.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
           "  <VALUE name=\"audioSetup\">\n"
           "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Built-in Audio Analog Stereo\"\n"
           "                 audioInputDeviceName=\"Built-in Audio Analog Stereo\" audioDeviceRate=\"48000.0\"\n"
           "                 audioDeviceBufferSize=\"256\"/>\n"
           "  </VALUE>\n"
           "  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n"
           "  <VALUE name=\"filterState\" val=\"12.VC2!D....AAAAAA\"/>\n"
           "  <VALUE name=\"windowX\" val=\"160\"/>\n"
           "  <VALUE name=\"lastStateFile\" val=\"/home/me/a&lt;b&gt;.state\"/>\n"
           "</PROPERTIES>\n";
}

//==================================================================================================
// Random settings files: values of every kind a file can hold, as attributes or as elements.
class RandomSettings
{
public:
    // A fixed seed gives the same sequence of files each run, so a failing round number points at
    // the same bytes again.
    explicit RandomSettings (juce::int64 seed) : random (seed) {}

    std::string file()
    {
        juce::XmlElement document ("PROPERTIES");

        // The loop runs nextInt (6) times, so a file holds from zero to five values.
        for (int i = random.nextInt (6); --i >= 0;)
        {
            auto* entry = document.createNewChildElement ("VALUE");
            // One name in four is random text; the rest are k0 to k4, so repeated names within one
            // file are common.
            entry->setAttribute ("name", random.nextInt (4) == 0 ? text (6) : juce::String ("k") + juce::String (random.nextInt (5)));

            // Four kinds of value: free text, an element written on one line as attribute text, an
            // element held as a child, and an integer from -1000 to 999.
            switch (random.nextInt (4))
            {
                case 0: entry->setAttribute ("val", text (40)); break;
                case 1: entry->setAttribute ("val", toOneLineXml (*element (3))); break;
                case 2: entry->addChildElement (element (3).release()); break;
                default: entry->setAttribute ("val", juce::String (random.nextInt (2000) - 1000)); break;
            }
        }

        // A third of the files are written on one line, the rest in the framework's usual layout.
        return random.nextInt (3) == 0 ? toOneLineXml (document).toStdString() : frameworkWritten (document);
    }

private:
    juce::String text (int longest)
    {
        // The pieces include markup characters, both quotes, line breaks, a control character and
        // characters outside ASCII, so values need escaping and references when written.
        static const juce::String pieces[] = { "a", "Z", "0", " ", "<", ">", "&", "\"", "'", "\n", "\t", "/", "=", "?", "!",
                                               juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b"),
                                               juce::String::charToString (0x01), juce::String::charToString (0x3000) };
        juce::String result;

        // Zero to `longest` pieces, so an empty text is possible.
        for (int i = random.nextInt (longest + 1); --i >= 0;)
            result += pieces[random.nextInt ((int) std::size (pieces))];

        return result;
    }

    std::unique_ptr<juce::XmlElement> element (int depth)
    {
        // Element names e0, e1 or e2, so siblings often share a name.
        auto result = std::make_unique<juce::XmlElement> (juce::String ("e") + juce::String (random.nextInt (3)));

        // Up to three attributes; one in three may be up to 40 pieces long, to reach past short
        // attribute lists.
        for (int i = random.nextInt (4); --i >= 0;)
            result->setAttribute ("a" + juce::String (i), text (random.nextInt (3) == 0 ? 40 : 6));

        // At depth 0 no children are made, so element (3) nests at most four levels; text and
        // elements mix freely among the children, giving the text-then-element shapes the gate
        // must judge.
        for (int i = depth > 0 ? random.nextInt (4) : 0; --i >= 0;)
        {
            if (random.nextBool())
                result->addTextElement (text (4));
            else
                result->addChildElement (element (depth - 1).release());
        }

        return result;
    }

    juce::Random random;
};
} // namespace

//==================================================================================================
TEST (PropertiesXml, TakesOnlyFilesTheFrameworksPropertiesFileReadsReadsAsXmlAndWritesAgain)
{
    // Built once and shared by the three reference-count cases at the end.
    const juce::String text (repeated ("\xc3\xa9", 3000)); // raw, but written as 3,000 references

    // taken says whether the gate returns values for these bytes.
    const struct
    {
        const char* what;
        std::string bytes;
        bool taken;
    } cases[] = {
        { "what the standalone application writes", goodStandaloneFile(), true },
        { "no values", "<PROPERTIES/>", true },
        { "a value written on one line", "<PROPERTIES><VALUE name=\"x\"><D a=\"1\"><X/></D></VALUE></PROPERTIES>", true },
        { "an element after text with one short attribute", "<PROPERTIES><VALUE name=\"x\"><D>t<X a=\"1\"/>u</D></VALUE></PROPERTIES>", true },
        { "a text that merely holds a <", withValue ("x", "a <b/>"), true },
        { "a processing instruction then text inside an element",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><?x?>x<VALUE name=\"x\" val=\"1\"/></PROPERTIES>", false },
        { "a value holding text then elements", "<PROPERTIES><VALUE name=\"x\"><D>t<X><Y/></X></D></VALUE></PROPERTIES>", false },
        { "an element after text with a long attribute list",
          "<PROPERTIES><VALUE name=\"x\"><D>t<X one=\"11111111111111111111\" two=\"22222222222222222222\" three=\"33333333333333333333\" four=\"4\"/></D></VALUE></PROPERTIES>", false },
        { "an entity that names itself",
          "<!DOCTYPE PROPERTIES [<!ENTITY a \"&&a;\">]><PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>", false },
        { "a byte that is not UTF-8", "<PROPERTIES><VALUE name=\"x\" val=\"\xff\"/></PROPERTIES>", false },
        { "another root", "<SETTINGS><VALUE name=\"x\" val=\"1\"/></SETTINGS>", false },
        { "the framework's binary layout", std::string ("PROP\x01\0\0\0x\0y\0", 12), false },
        { "a value the framework reads as XML that names itself",
          withValue ("audioSetup", "<!DOCTYPE a [<!ENTITY a \"&&a;\">]><a b=\"&a;\"/>"), false },
        { "a value the framework reads as XML after white space", withValue ("audioSetup", " \n<a>t<b><c/></b></a>"), false },
        { "a value the framework would save as an element it cannot read back",
          withValue ("audioSetup", "<a>t<b><c/></b></a>"), false },
        { "a value of 3,000 characters written as references", withValue ("x", text), true },
        { "values the framework writes with more references than a document holds",
          withValues ({ "a", "b", "c", "d", "e", "f" }, text), false },
        { "a value the framework writes with more references than one value holds",
          withValue ("x", repeated ("\xc3\xa9", 5000)), false },
    };

    for (const auto& c : cases)
    {
        // The lambda captures the bytes by value, so the run does not depend on the loop variable;
        // the outer optional is empty only where the check ran past the limit.
        const auto values = onyx::test::runWithin (onyx::test::generousLimit, [bytes = c.bytes] { return valuesReadableByFramework (bytes); });
        ASSERT_TRUE (values.has_value()) << c.what << ": the check did not come back";
        // The inner optional is the gate's own answer.
        EXPECT_EQ (values->has_value(), c.taken) << c.what;
    }
}

TEST (PropertiesXml, ReadsTheValuesTheFrameworksPropertiesFileReads)
{
    const onyx::test::TempFolder folder;
    const auto file = folder.path / "Onyx Summing.settings";
    // The same bytes go both to the gate and, through the file, to the framework.
    onyx::test::writeBytes (file, goodStandaloneFile());

    const auto values = valuesReadableByFramework (goodStandaloneFile());
    ASSERT_TRUE (values.has_value());
    // The gate's values must equal the framework's, key for key.
    EXPECT_EQ (*values, frameworkProperties (file)->getAllProperties());
    // The escaped brackets in the file come back as plain characters.
    EXPECT_EQ (values->getValue ("lastStateFile", {}), "/home/me/a<b>.state");
    // A value held as an element comes back as its XML text.
    EXPECT_TRUE (values->getValue ("audioSetup", {}).startsWith ("<DEVICESETUP deviceType=\"ALSA\""));
}

// Every file the check takes, the framework reads (every value as XML too), writes, and reads
// again: the check takes what it wrote, with the values it then reads, and what it writes of
// those is the same again. Random files of every kind of value, a share of them taken.
TEST (PropertiesXml, WhatTheFrameworkWritesOfAnyFileTakenIsTakenAgainWithItsValues)
{
    // Fixed seed, so a failing round is reproducible.
    RandomSettings settings (20261215);
    const onyx::test::TempFolder folder;
    const auto file = folder.path / "random.settings";
    int taken = 0;
    constexpr int rounds = 300;

    for (int round = 0; round < rounds; ++round)
    {
        const auto bytes = settings.file();
        const auto values = valuesReadableByFramework (bytes);

        // Refused files are not held to the round trip; only the share taken is counted.
        if (! values.has_value())
            continue;

        ++taken;
        // The same path is overwritten each round.
        onyx::test::writeBytes (file, bytes);

        // Under the limit: read every value, parse each as XML so a value that hangs or fails
        // there shows up, then save.
        const auto written = onyx::test::runWithin (onyx::test::generousLimit, [file] {
            auto properties = frameworkProperties (file);
            auto read = properties->getAllProperties();

            for (const auto& key : read.getAllKeys())
                properties->getXmlValue (key);

            // Marked as changed before saving, though no value was set.
            properties->setNeedsToBeSaved (true);
            properties->save();
            // Returns both what was read and the bytes written, for the checks below.
            return std::make_pair (read, onyx::test::readBytes (file));
        });
        ASSERT_TRUE (written.has_value()) << "round " << round << ": the framework did not come back with\n"
                                          << bytes;
        // The framework reads exactly the values the gate returned.
        EXPECT_EQ (written->first, *values) << "round " << round << ":\n"
                                            << bytes;

        // The gate must take the framework's own rewrite of a file it took.
        const auto again = valuesReadableByFramework (written->second);
        ASSERT_TRUE (again.has_value()) << "round " << round << ": refused what the framework wrote of\n"
                                        << bytes << "\nnamely\n"
                                        << written->second;
        // The rewrite holds the same values again, as the framework reads them.
        EXPECT_EQ (*again, frameworkProperties (file)->getAllProperties()) << "round " << round;

        auto rewritten = frameworkProperties (file);
        rewritten->setNeedsToBeSaved (true);
        rewritten->save();
        // A second save of the rewrite gives identical bytes, so writing settles after one round.
        EXPECT_EQ (onyx::test::readBytes (file), written->second) << "round " << round << ": the second save differs";
    }

    // At least 75 of the 300 random files must be taken, or the round trips above cover little.
    EXPECT_GE (taken, rounds / 4) << "too few random files were taken to show anything";
}

// The largest file the check takes, near every bound of the gate at once (size, elements,
// attributes, references), is read, written and taken again in bounded time.
TEST (PropertiesXml, TheLargestFileTakenIsReadAndWrittenAgainInBoundedTime)
{
    // Each VALUE carries two attributes, name and val, so this count keeps the document under the
    // attribute bound.
    constexpr int valueCount = (kMaxXmlAttributes - 2) / 2;
    // References are spread evenly, so the document as a whole comes close to kMaxXmlReferences.
    constexpr int referencesPerValue = kMaxXmlReferences / valueCount;
    // Each ampersand becomes one reference when written, followed by 1900 plain characters to
    // bring the size near its bound as well.
    const auto value = juce::String::repeatedString ("&", referencesPerValue) + juce::String::repeatedString ("abcdefghij", 190);
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < valueCount; ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", "key" + juce::String (i));
        entry->setAttribute ("val", value);
    }

    const auto bytes = frameworkWritten (document);
    // Over 90% of the byte bound, so size is near its limit too.
    ASSERT_GT (bytes.size(), kMaxXmlDocumentBytes * 9 / 10);
    ASSERT_TRUE (valuesReadableByFramework (bytes).has_value());

    const onyx::test::TempFolder folder;
    const auto file = folder.path / "largest.settings";
    onyx::test::writeBytes (file, bytes);

    // The same read, parse and save as in the random test, now on the largest file.
    const auto written = onyx::test::runWithin (onyx::test::generousLimit, [file] {
        auto properties = frameworkProperties (file);

        for (const auto& key : properties->getAllProperties().getAllKeys())
            properties->getXmlValue (key);

        properties->setNeedsToBeSaved (true);
        properties->save();
        return onyx::test::readBytes (file);
    });
    ASSERT_TRUE (written.has_value()) << "the framework did not come back";
    const auto again = valuesReadableByFramework (*written);
    ASSERT_TRUE (again.has_value());
    // Every value survives the rewrite; key7 is checked byte for byte, ampersands included.
    EXPECT_EQ (again->size(), valueCount);
    EXPECT_EQ (again->getValue ("key7", {}), value);
}

// The framework's properties file first reads only the start of a file to find its root, and
// reads no value at all of a file whose root's start tag does not end there. A file taken is one
// it reads every value of.
TEST (PropertiesXml, TakesAFileOnlyWhereTheFrameworkReadsTheValuesTheCheckSaw)
{
    const std::string body = "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>";
    const auto spaced = [&body] (std::size_t spaces) { return std::string (spaces, ' ') + body; };
    const auto declared = [&body] (std::size_t length) {
        // The declaration up to its version is 19 bytes and the closing ?> is 2, so padding length
        // minus 21 spaces makes it exactly `length` bytes; declared (8190) adds 8169 spaces.
        return "<?xml version=\"1.0\"" + std::string (length - 21, ' ') + "?>" + body;
    };
    const auto rootAttribute = [] (std::size_t length) {
        // Grows only the root's start tag, while the VALUE stays the same.
        return "<PROPERTIES note=\"" + std::string (length, 'x') + "\"><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>";
    };

    struct Case
    {
        std::string what;
        std::string bytes;
        std::optional<bool> taken; // where the outcome is known; the others are only held to the rule
    };
    // Fixed outcomes on either side of the framework's first read.
    std::vector<Case> cases = {
        { "8,180 spaces before the root", spaced (8180), true },
        { "8,183 spaces before the root", spaced (8183), false },
        { "a declaration of 8,190 bytes", declared (8190), false },
        { "a root attribute of 8,200 bytes", rootAttribute (8200), false },
        { "a root attribute of 8,000 bytes", rootAttribute (8000), true },
    };

    // n from 8160 to 8200 gives 41 lengths of each of the three shapes, 123 cases with no fixed
    // outcome.
    for (std::size_t n = 8160; n <= 8200; ++n)
    {
        cases.push_back ({ std::to_string (n) + " spaces", spaced (n), {} });
        cases.push_back ({ "a declaration of " + std::to_string (n) + " bytes", declared (n), {} });
        cases.push_back ({ "a root attribute of " + std::to_string (n) + " bytes", rootAttribute (n), {} });
    }

    const onyx::test::TempFolder folder;
    const auto file = folder.path / "Onyx Summing.settings";
    int taken = 0;

    for (const auto& c : cases)
    {
        const auto values = valuesReadableByFramework (c.bytes);

        if (c.taken.has_value())
        {
            // Only the cases with a known outcome are checked for acceptance here.
            EXPECT_EQ (values.has_value(), *c.taken) << c.what;
        }

        if (! values.has_value())
            continue;

        ++taken;
        onyx::test::writeBytes (file, c.bytes);
        const auto read = frameworkProperties (file)->getAllProperties();
        // Any file taken must be read by the framework with the same values, windowX included.
        EXPECT_EQ (read, *values) << c.what << ": taken, but the framework reads other values";
        EXPECT_EQ (read.getValue ("windowX", {}), "1") << c.what;
    }

    // More than ten files taken, so the rule above was tested on real reads.
    EXPECT_GT (taken, 10);
}

// A program adds values of its own when it saves; what it then writes must be taken again. Files
// of more and more values, across the gate's bound on the attributes of a document.
TEST (PropertiesXml, LeavesRoomForTheValuesTheProgramAddsWhenItSaves)
{
    // The program's own values at their largest: an element of many attributes outside ASCII.
    juce::StringPairArray ownValues (false);
    // Twenty attributes of 40 non-ASCII characters each make the program's value large when
    // written.
    juce::XmlElement setup ("SETUP");

    for (int i = 0; i < 20; ++i)
        setup.setAttribute ("a" + juce::String (i), repeated ("\xc3\xa9", 40));

    ownValues.set ("mine", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    ownValues.set ("place", "160");
    // The program's own names and the size the framework writes for them, so the gate can keep
    // room for them.
    const OwnSettingsValues own { ownValues.getAllKeys(), sizeWrittenByFramework (ownValues) };
    const onyx::test::TempFolder folder;
    const auto file = folder.path / "Onyx Summing.settings";

    int taken = 0, refused = 0;

    // Counts 2000 to 2048 reach across the gate's bound on attributes.
    for (int count = 2000; count <= 2048; ++count)
    {
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
            names.add ("k" + juce::String (i));

        const auto bytes = withValues (names, "1");
        // Without the program's values, every count up to (kMaxXmlAttributes - 1) / 2 must be
        // taken; past it, a refusal is allowed.
        ASSERT_TRUE (valuesReadableByFramework (bytes).has_value() || count > (kMaxXmlAttributes - 1) / 2) << count;

        // With the program's values the gate must refuse earlier, where adding them would no
        // longer fit.
        const auto values = valuesReadableByFramework (bytes, own);

        if (! values.has_value())
        {
            ++refused;
            continue;
        }

        // Read and saved again by the framework, with the program's values set.
        ++taken;
        onyx::test::writeBytes (file, bytes);
        auto properties = frameworkProperties (file);

        // The keys and values arrays share one order, so index i pairs each name with its value.
        for (int i = 0; i < ownValues.size(); ++i)
            properties->setValue (ownValues.getAllKeys()[i], ownValues.getAllValues()[i]);

        // The file must save, and the gate, still counting the program's values, must take what
        // was saved.
        ASSERT_TRUE (properties->save());
        EXPECT_TRUE (valuesReadableByFramework (onyx::test::readBytes (file), own).has_value())
            << count << " values: the file the program writes of them is refused";
    }

    EXPECT_GT (taken, 0);
    // Both outcomes must occur across the range, or the bound was not crossed.
    EXPECT_GT (refused, 0);

    // As many values as the gate takes leave no room.
    juce::StringArray most;

    for (int i = 0; i < 2046; ++i)
        most.add ("k" + juce::String (i));

    // 2046 values alone are taken, but with the program's values they are refused.
    EXPECT_TRUE (valuesReadableByFramework (withValues (most, "1")).has_value());
    EXPECT_FALSE (valuesReadableByFramework (withValues (most, "1"), own).has_value());
}

TEST (PropertiesXml, FrameworkWritesOnOneLineExactlyWhereItsWriterComesBack)
{
    // Shapes of text followed by elements, nested or with attributes; the two long attributes
    // differ by one character, to probe both sides of one length.
    const char* elements[] = {
        "<a/>",
        "<a b=\"1\"><c d=\"2\"/>t<e/></a>",
        "<a>t<b/></a>",
        "<a>t<b c=\"1\"/>u</a>",
        "<a>t<b c=\"1\" d=\"2\"/></a>",
        "<a>t<b c=\"0123456789012345678901234567890123456789012345678901234567\" d=\"2\"/></a>",
        "<a>t<b c=\"01234567890123456789012345678901234567890123456789012345678\" d=\"2\"/></a>",
        "<a>t<b>u</b></a>",
        "<a>t<b>u<c/></b></a>",
        "<a>t<b>u<c/>v</b></a>",
        "<a>t<b><c/></b></a>",
        "<a><b>t<c><d/></c></b></a>",
        "<D>t<X><Y/></X></D>",
    };

    for (const auto* text : elements)
    {
        const auto element = xml (text);
        ASSERT_NE (element, nullptr) << text;
        // Forked, since the writer may end the process instead of coming back.
        const auto survives = frameworkOneLineWriterSurvives (*element);
        // The gate's prediction must match whether the writer really came back.
        EXPECT_EQ (frameworkWritesOnOneLine (*element), survives) << text;

        if (survives)
        {
            // Where it does come back, toOneLineXml must give the same text.
            EXPECT_EQ (toOneLineXml (*element), element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())) << text;
        }
    }
}

//==================================================================================================
namespace
{
int failingRename (const char*, const char*)
{
    // Every rename fails with EACCES, which the check reports as its moveError.
    errno = EACCES;
    return -1;
}

// Opens as the system does, but a settings file only as a user who may not read it.
int unreadableSettings (const char* path, int flags, mode_t mode)
{
    // Only read-only opens of the settings file fail; writes and other paths still reach the
    // system, so the file can be moved but not read.
    if (std::string_view (path).find ("Onyx Summing.settings") != std::string_view::npos && (flags & O_ACCMODE) == O_RDONLY)
    {
        errno = EACCES;
        return -1;
    }

    return systemFileCalls().openFile (path, flags, mode);
}
} // namespace

TEST (PropertiesXml, SetsAsideOnlyAFileTheFrameworkMayNotReadAndNeverHandsOverOneItCannotMove)
{
    // Text followed by nested elements, a shape the gate refuses.
    const std::string refused = "<PROPERTIES><VALUE name=\"x\"><D>t<X><Y/></X></D></VALUE></PROPERTIES>";
    // One byte over the gate's bound, all spaces.
    const auto largerThanTheGateReads = std::string (kMaxXmlDocumentBytes + 1, ' ');

    enum class Make
    {
        nothing,
        file,
        folder,
        fifo
    };

    const struct
    {
        const char* what;
        Make make;
        std::string bytes;
        bool renameFails;
        bool unreadable;
        bool valuesUsable;
        FrameworkSettingsFile expected;
        // problem is the reason reported alongside the outcome.
        SettingsFileProblem problem;
    } cases[] = {
        { "no file", Make::nothing, {}, false, false, true, FrameworkSettingsFile::absent, SettingsFileProblem::none },
        { "a good file", Make::file, goodStandaloneFile(), false, false, true, FrameworkSettingsFile::readable, SettingsFileProblem::none },
        { "a refused file", Make::file, refused, false, false, true, FrameworkSettingsFile::keptAside, SettingsFileProblem::damaged },
        { "an empty file", Make::file, {}, false, false, true, FrameworkSettingsFile::keptAside, SettingsFileProblem::damaged },
        { "a file larger than the gate reads", Make::file, largerThanTheGateReads, false, false, true,
          FrameworkSettingsFile::keptAside, SettingsFileProblem::tooLarge },
        { "values the caller refuses", Make::file, goodStandaloneFile(), false, false, false, FrameworkSettingsFile::keptAside,
          SettingsFileProblem::damaged },
        { "a file it may not read", Make::file, goodStandaloneFile(), false, true, true, FrameworkSettingsFile::keptAside,
          SettingsFileProblem::unreadable },
        { "a refused file that cannot be moved", Make::file, refused, true, false, true, FrameworkSettingsFile::mustNotRead,
          SettingsFileProblem::damaged },
        { "a file it may neither read nor move", Make::file, goodStandaloneFile(), true, true, true,
          FrameworkSettingsFile::mustNotRead, SettingsFileProblem::unreadable },
        { "a folder", Make::folder, {}, false, false, true, FrameworkSettingsFile::mustNotRead, SettingsFileProblem::notRegularFile },
        { "a FIFO", Make::fifo, {}, false, false, true, FrameworkSettingsFile::mustNotRead, SettingsFileProblem::notRegularFile },
    };

    for (const auto& c : cases)
    {
        const onyx::test::TempFolder folder;
        const auto file = folder.path / "Onyx Summing.settings";
        const auto earlier = folder.path / "Onyx Summing.settings.bad";
        // An earlier kept copy is already there, so the expected kept path is keptAsidePath (file,
        // 2) and that copy must stay untouched.
        onyx::test::writeBytes (earlier, "an older copy");

        switch (c.make)
        {
            case Make::nothing: break;
            case Make::file: onyx::test::writeBytes (file, c.bytes); break;
            case Make::folder: std::filesystem::create_directory (file); break;
            // A FIFO the check must not open as a settings file.
            case Make::fifo: ASSERT_EQ (::mkfifo (file.c_str(), 0600), 0); break;
        }

        // A copy of the system calls, changed per case, then installed for the check below.
        auto calls = systemFileCalls();

        if (c.renameFails)
        {
            calls.renameFile = failingRename;
            calls.renameNoReplace = failingRename;
        }

        if (c.unreadable)
            calls.openFile = unreadableSettings;

        const ScopedFileSystemCalls scopedCalls (calls);
        // Opening a FIFO for reading waits for a writer, so the limit turns any hang into a failed
        // assertion.
        const auto result = onyx::test::runWithin (onyx::test::generousLimit, [file, usable = c.valuesUsable] {
            // The predicate stands for the caller's own judgement of the values; returning false
            // makes a readable file count as damaged.
            return keepAsideWhatTheFrameworkCannotRead (file, { {}, [usable] (const juce::StringPairArray&) { return usable; } });
        });
        ASSERT_TRUE (result.has_value()) << c.what << ": did not come back";
        EXPECT_EQ (result->outcome, c.expected) << c.what;
        EXPECT_EQ (result->problem, c.problem) << c.what;
        // readError and moveError carry the errno of the failing call, or 0 where none failed.
        EXPECT_EQ (result->readError, c.unreadable ? EACCES : 0) << c.what;
        EXPECT_EQ (result->moveError, c.renameFails ? EACCES : 0) << c.what;

        // An earlier kept copy stays, whatever else is kept.
        EXPECT_EQ (onyx::test::readBytes (earlier), "an older copy") << c.what;

        if (c.expected == FrameworkSettingsFile::keptAside)
        {
            // Kept aside means moved: the path is free and the copy holds the original bytes.
            EXPECT_FALSE (std::filesystem::exists (file)) << c.what;
            EXPECT_EQ (result->keptAs, keptAsidePath (file, 2)) << c.what;
            EXPECT_EQ (onyx::test::readBytes (result->keptAs), c.bytes) << c.what << ": the copy set aside";
        }
        else
        {
            EXPECT_TRUE (result->keptAs.empty()) << c.what;
            // Otherwise nothing was moved: a file, folder or FIFO is still there, and nothing
            // appears where there was none.
            EXPECT_EQ (std::filesystem::exists (file), c.make != Make::nothing) << c.what;
        }

        if (c.make == Make::file && c.expected != FrameworkSettingsFile::keptAside)
        {
            // A file not moved keeps its bytes, even one the check refused.
            EXPECT_EQ (onyx::test::readBytes (file), c.bytes) << c.what << ": left as it was";
        }
    }
}

// Two starts of the program at once over one file they may not read: whichever moves it first,
// the other looks at the path again and finds it free, never a reason to keep its settings for
// one run only.
TEST (PropertiesXml, TwoChecksAtOnceOverARefusedFileEachLeaveAPathToSaveTo)
{
    const onyx::test::TempFolder folder;
    const auto file = folder.path / "Onyx Summing.settings";
    const std::string refused = "<PROPERTIES><VALUE name=\"x\"><D>t<X><Y/></X></D></VALUE></PROPERTIES>";
    constexpr int rounds = 2000;

    for (int round = 0; round < rounds; ++round)
    {
        onyx::test::writeBytes (file, refused);
        // Each thread counts itself in, then spins until both have arrived, so the two checks
        // start as close together as possible.
        std::atomic<int> ready { 0 };
        SettingsFileCheck checks[2];

        const auto check = [&] (SettingsFileCheck& result) {
            ++ready;

            while (ready.load() < 2)
            {
            }

            result = keepAsideWhatTheFrameworkCannotRead (file);
        };

        std::thread other (check, std::ref (checks[1]));
        check (checks[0]);
        other.join();

        // Exactly one check moves the file; true counts as 1 in the sum.
        const auto kept = (checks[0].outcome == FrameworkSettingsFile::keptAside) + (checks[1].outcome == FrameworkSettingsFile::keptAside);
        ASSERT_EQ (kept, 1) << "round " << round;

        for (const auto& c : checks)
            ASSERT_TRUE (c.outcome == FrameworkSettingsFile::keptAside || c.outcome == FrameworkSettingsFile::absent) << "round " << round;

        // No second copy: the file was moved only once.
        EXPECT_FALSE (std::filesystem::exists (keptAsidePath (file, 2))) << "round " << round << ": kept twice";

        for (int n = 1; n <= 2; ++n)
            std::filesystem::remove (keptAsidePath (file, n));
    }
}
