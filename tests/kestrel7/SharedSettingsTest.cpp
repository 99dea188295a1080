#include "files/FileSystemCalls.h"
#include "files/XmlGate.h"
#include "helpers/BoundedRun.h"
#include "helpers/ScopedEnvironment.h"
#include "kestrel7/ui/Platform.h"
#include "kestrel7/ui/SharedSettingsFile.h"
#include "kestrel7/ui/UiOptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Delivers one pending message of the message thread's queue (false when there was none).
// The framework keeps this for its own dispatch loop; modal loops are off in this build, so the
// test takes it directly to run what another thread posted to the message thread.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using kestrel7::ui::UiOptions;
using kestrel7::ui::detail::SharedSettingsFile;

namespace
{
// Sets an environment variable for one scope and puts the old value back.
using onyx::test::ScopedEnvironment;

// Shortens the longest wait for another process's settings lock for one scope.
class ScopedProcessLockTimeout
{
public:
    explicit ScopedProcessLockTimeout (int milliseconds) : previous (SharedSettingsFile::getProcessLockTimeout())
    {
        SharedSettingsFile::setProcessLockTimeout (milliseconds);
    }

    ~ScopedProcessLockTimeout() { SharedSettingsFile::setProcessLockTimeout (previous); }

private:
    const int previous;
};

// Checks file permissions as the nobody user for one scope when the tests run as root, who may
// read any file.
class ScopedUnprivilegedUser
{
public:
    ScopedUnprivilegedUser() : wasRoot (::geteuid() == 0)
    {
        if (wasRoot)
        {
            EXPECT_EQ (::seteuid (65534), 0);
        }
    }

    ~ScopedUnprivilegedUser()
    {
        if (wasRoot)
        {
            EXPECT_EQ (::seteuid (0), 0);
        }
    }

private:
    const bool wasRoot;
};

// Writes exactly this content, also none (the framework's text writing deletes a file instead).
bool writeExactly (const juce::File& file, const std::string& content)
{
    return file.getParentDirectory().createDirectory()
           && file.deleteFile()
           && file.create()
           && (content.empty() || file.appendData (content.data(), content.size()));
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}

// Sizes first, then the bytes when there are any: the framework's own comparison hands the null
// data of two empty blocks to memcmp, which is undefined.
void expectSameBytes (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected)
{
    EXPECT_EQ (actual.getSize(), expected.getSize());

    if (actual.getSize() == expected.getSize() && expected.getSize() > 0)
    {
        EXPECT_EQ (std::memcmp (actual.getData(), expected.getData(), expected.getSize()), 0);
    }
}

const std::string tooltipsOffFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                    "  <VALUE name=\"showTooltips\" val=\"0\"/>\n</PROPERTIES>\n";

juce::File makeTemporaryFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("kestrel7-settings", {}, false);
    folder.createDirectory();
    return folder;
}

// Every settings test gets its own home and configuration folder, and starts and ends with no
// shared instance alive.
class SharedSettingsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        root.deleteRecursively();

        // The framework leaves lock files behind; these belong to this test's folders only.
        for (const auto& folder : { config, home.getChildFile (".config") })
            for (const auto* tmp : { "/var/tmp", "/tmp" })
                juce::File (tmp).getChildFile (SharedSettingsFile::processLockName (
                                                   folder.getChildFile ("Tessel Audio").getChildFile ("TesselUI.settings")))
                    .deleteFile();
    }

    // The stored values, read straight from the file.
    std::map<std::string, std::string> storedValues() const
    {
        std::map<std::string, std::string> values;

        if (const auto xml = juce::parseXML (settingsFile()))
            for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values[e->getStringAttribute ("name").toStdString()] = e->getStringAttribute ("val").toStdString();

        return values;
    }

    juce::File settingsFile() const { return config.getChildFile ("Tessel Audio").getChildFile ("TesselUI.settings"); }

    // The menu item with this text, or null.
    static const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();

        return nullptr;
    }

    // Builds the options menu afresh and chooses an item.
    static void choose (UiOptions& options, const juce::String& text)
    {
        juce::PopupMenu menu;
        options.addOptionsItems (menu);
        const auto* item = findItem (menu, text);
        ASSERT_NE (item, nullptr) << text;
        item->action();
    }

    juce::File root = makeTemporaryFolder();
    juce::File home = root.getChildFile ("home");
    juce::File config = root.getChildFile ("config");
    ScopedEnvironment homeVariable { "HOME", home.getFullPathName().toStdString() };
    ScopedEnvironment configVariable { "XDG_CONFIG_HOME", config.getFullPathName().toStdString() };
    juce::Component owner;
};

const juce::String showTooltips { "Show tooltips" };
const juce::String checkForUpdates { "Check for updates" };
} // namespace

TEST_F (SharedSettingsTest, TheFileLivesInTheConfigurationFolder)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> configHome;
        juce::File expectedFolder;
    };
    const Case cases[] = {
        { "XDG_CONFIG_HOME", config.getFullPathName().toStdString(), config },
        { "unset", std::nullopt, home.getChildFile (".config") },
        { "empty", std::string(), home.getChildFile (".config") },
        { "relative: ignored", std::string ("relative/config"), home.getChildFile (".config") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedEnvironment configHome ("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ (SharedSettingsFile::getInstance()->getFile(),
                   c.expectedFolder.getChildFile ("Tessel Audio").getChildFile ("TesselUI.settings"));
    }
}

TEST_F (SharedSettingsTest, WithoutAFileTooltipsAreOnAndUpdateChecksTicked)
{
    UiOptions options (owner, UiOptions::defaultTooltipDelayMs, SharedSettingsFile::getInstance());
    options.setTooltipsEnabled (options.getSettings()->getBoolValue (SharedSettingsFile::showTooltipsKey, true));

    juce::PopupMenu menu;
    options.addOptionsItems (menu);
    options.addShortcutsItem (menu, [] {});

    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);

    juce::StringArray expected;
    expected.add ("OPTIONS");
    expected.add (showTooltips);
    expected.add (checkForUpdates);
    expected.add (juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"));
    EXPECT_EQ (texts, expected);
    EXPECT_TRUE (findItem (menu, "OPTIONS")->isSectionHeader);
    EXPECT_TRUE (findItem (menu, showTooltips)->isTicked);
    EXPECT_TRUE (findItem (menu, checkForUpdates)->isTicked);
    EXPECT_TRUE (findItem (menu, checkForUpdates)->isEnabled);
    EXPECT_NE (options.getTooltipWindow(), nullptr);
    EXPECT_EQ (options.getTooltipWindow()->getParentComponent(), &owner);
    EXPECT_FALSE (settingsFile().exists()); // reading writes nothing
}

TEST_F (SharedSettingsTest, EachChoiceIsWrittenAtOnce)
{
    UiOptions options (owner, UiOptions::defaultTooltipDelayMs, SharedSettingsFile::getInstance());
    options.setTooltipsEnabled (true);

    choose (options, showTooltips);
    EXPECT_EQ (storedValues()["showTooltips"], "0");
    EXPECT_EQ (options.getTooltipWindow(), nullptr);

    choose (options, showTooltips);
    EXPECT_EQ (storedValues()["showTooltips"], "1");
    EXPECT_NE (options.getTooltipWindow(), nullptr);

    choose (options, checkForUpdates);
    EXPECT_EQ (storedValues()["checkForUpdates"], "0");

    juce::PopupMenu menu;
    options.addOptionsItems (menu);
    EXPECT_FALSE (findItem (menu, checkForUpdates)->isTicked);
}

TEST_F (SharedSettingsTest, HoldersShareOneInstanceAndALaterOneReadsTheFileAgain)
{
    auto first = SharedSettingsFile::getInstance();
    auto second = SharedSettingsFile::getInstance();
    EXPECT_EQ (first, second);

    first->setValue (SharedSettingsFile::showTooltipsKey, false);
    const std::weak_ptr<SharedSettingsFile> watch (first);
    first.reset();
    EXPECT_FALSE (watch.expired());
    second.reset();
    EXPECT_TRUE (watch.expired());

    // Another program changed the file meanwhile.
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"showTooltips\" val=\"1\"/></PROPERTIES>\n"));
    EXPECT_TRUE (SharedSettingsFile::getInstance()->getBoolValue (SharedSettingsFile::showTooltipsKey, false));
}

TEST_F (SharedSettingsTest, TheLastHolderOnAnotherThreadSavesAndLeavesTheObjectToTheMessageThread)
{
    auto settings = SharedSettingsFile::getInstance();
    ASSERT_NE (settings->getUserSettings(), nullptr);

    // A change made straight on the properties waits for the framework's save timer.
    settings->getUserSettings()->setValue ("updates.Onx1.latest", "1.4.0");
    const std::weak_ptr<SharedSettingsFile> watch (settings);

    std::thread releaser ([held = std::move (settings)]() mutable { held.reset(); });
    releaser.join();

    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (storedValues()["updates.Onx1.latest"], "1.4.0"); // saved on the releasing thread

    // The deletion was posted to this (the message) thread.
    int dispatched = 0;

    while (dispatched < 1000 && juce::dispatchNextMessageOnSystemQueue (true))
        ++dispatched;

    EXPECT_GT (dispatched, 0);
}

TEST_F (SharedSettingsTest, MenuActionsDoNothingOnceTheirOwnerIsGone)
{
    auto editor = std::make_unique<juce::Component>();
    auto options = std::make_unique<UiOptions> (*editor, 700, SharedSettingsFile::getInstance());
    options->setTooltipsEnabled (true);

    int shown = 0;
    juce::PopupMenu menu;
    options->addOptionsItems (menu);
    options->addShortcutsItem (menu, [&shown] { ++shown; });

    // The shortcut item works while the editor is there.
    findItem (menu, juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"))->action();
    EXPECT_EQ (shown, 1);

    const auto chooseAll = [&menu] {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().action)
                it.getItem().action();
    };

    editor.reset();
    chooseAll();
    EXPECT_EQ (shown, 1);
    EXPECT_NE (options->getTooltipWindow(), nullptr);

    options.reset();
    chooseAll();
    EXPECT_EQ (shown, 1);
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SharedSettingsTest, AFileThatDoesNotParseIsKeptAsideAndReplacedAtTheNextWrite)
{
    struct Case
    {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        { "empty", "" },
        { "truncated", tooltipsOffFile.substr (0, tooltipsOffFile.size() - 20) },
        { "edited by hand", "not a settings file" },
        { "another program's XML", "<SETTINGS><VALUE name=\"showTooltips\" val=\"0\"/></SETTINGS>" },
    };

    const auto brokenCopy = SharedSettingsFile::brokenFileCopy (settingsFile());
    EXPECT_EQ (brokenCopy.getFileName(), "TesselUI.settings.bad");
    EXPECT_EQ (brokenCopy.getParentDirectory(), settingsFile().getParentDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeExactly (settingsFile(), c.content));
        const auto original = contentOf (settingsFile());

        {
            UiOptions options (owner, 700, SharedSettingsFile::getInstance());
            const auto& settings = options.getSettings();
            ASSERT_NE (settings->getUserSettings(), nullptr);
            options.setTooltipsEnabled (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
            EXPECT_TRUE (options.areTooltipsEnabled()); // the default: nothing was read
            expectSameBytes (contentOf (brokenCopy), original);

            choose (options, showTooltips);
            choose (options, checkForUpdates);
        }

        auto values = storedValues();
        EXPECT_EQ (values["showTooltips"], "0");
        EXPECT_EQ (values["checkForUpdates"], "0");
        expectSameBytes (contentOf (brokenCopy), original);

        // Later instances remember the choices again.
        const auto later = SharedSettingsFile::getInstance();
        EXPECT_FALSE (later->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
        EXPECT_FALSE (later->getBoolValue (SharedSettingsFile::checkForUpdatesKey, true));

        EXPECT_TRUE (brokenCopy.deleteFile());
    }
}

TEST_F (SharedSettingsTest, AFileBrokenWhileOpenIsKeptAsideAtTheNextWrite)
{
    ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));
    const auto settings = SharedSettingsFile::getInstance();
    EXPECT_FALSE (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));

    ASSERT_TRUE (writeExactly (settingsFile(), "<PROPERTIES><VALUE name="));
    EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));

    EXPECT_EQ (SharedSettingsFile::brokenFileCopy (settingsFile()).loadFileAsString(), "<PROPERTIES><VALUE name=");
    auto values = storedValues();
    EXPECT_EQ (values["showTooltips"], "0"); // what was read before the file broke
    EXPECT_EQ (values["checkForUpdates"], "0");
}

TEST_F (SharedSettingsTest, ABrokenFileIsKeptUnderTheNextFreeNameAndEarlierCopiesStay)
{
    const auto bytesOf = [] (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); };

    // Kept before, and being repaired by the user.
    const std::string earlier = "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/> half repaired";
    ASSERT_TRUE (writeExactly (SharedSettingsFile::brokenFileCopy (settingsFile()), earlier));

    const std::string broken[] = { "<PROPERTIES><VALUE name=", "not a settings file" };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (broken[i]);
        ASSERT_TRUE (writeExactly (settingsFile(), broken[i]));

        {
            // Opening keeps a copy; the write finds the same broken file again, then replaces it.
            const auto settings = SharedSettingsFile::getInstance();
            ASSERT_NE (settings->getUserSettings(), nullptr);
            EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
        }

        expectSameBytes (contentOf (SharedSettingsFile::brokenFileCopy (settingsFile())), bytesOf (earlier));

        for (int j = 0; j <= i; ++j)
            expectSameBytes (contentOf (SharedSettingsFile::brokenFileCopy (settingsFile(), j + 2)), bytesOf (broken[j]));

        EXPECT_EQ (storedValues()["checkForUpdates"], "0");
        EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), i + 3)
            << "each broken file is kept once, and nothing else is left beside it";
    }
}

TEST_F (SharedSettingsTest, EveryValueRoundTripsByteForByte)
{
    // Texts that look like markup, as an update answer or a hand-edited file may hold them.
    const std::string values[] = {
        "<p   a='1'>x</p>",
        "<!DOCTYPE x [<!ENTITY a \"&&a;\">]><x>&a;</x>", // a recursive entity
        "<!DOCTYPE x [<!ENTITY e \"expanded\">]><x>&e;</x>",
        "<x><![CDATA[ <y/> & ]]></x>",
        "&amp; &lt;tag&gt; &#65; &unknown; &",
        "<?xml version=\"1.0\"?><x/>",
        "<x/>",
        "<unclosed",
        " leading and trailing \"quotes\" and 'apostrophes' ",
        "tab\there\r\nnew line\nand \x01 control",
        "\xc3\xa9t\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\x9b",
        "1.4.0",
        // Not UTF-8, as a name from the system can be: surrogates, values past U+10FFFF and the
        // largest the framework's UTF-8 reader makes, each written as a reference.
        "\xed\xa0\xb0 \xed\xb0\x80 \xf4\x90\x80\x80 \xf8\x88\x80\x80 \xff\xbf\xbf\xbf",
    };

    {
        const auto settings = SharedSettingsFile::getInstance();
        ASSERT_NE (settings->getUserSettings(), nullptr);
        const auto textOf = [] (const std::string& value) { return juce::String::fromUTF8 (value.data(), (int) value.size()); };

        // Written at once; then all left to the delayed save when the last holder lets go (a
        // write at once would take the pending ones along).
        for (size_t i = 0; i < std::size (values); ++i)
            EXPECT_TRUE (settings->setValue ("now." + juce::String ((int) i), textOf (values[i]))) << values[i];

        for (size_t i = 0; i < std::size (values); ++i)
            settings->getUserSettings()->setValue ("later." + juce::String ((int) i), textOf (values[i]));
    }

    const auto fresh = SharedSettingsFile::getInstance();
    ASSERT_NE (fresh->getUserSettings(), nullptr);
    auto stored = storedValues();
    int i = 0;

    for (const auto& value : values)
    {
        for (const auto* prefix : { "now.", "later." })
        {
            const auto key = prefix + juce::String (i);
            EXPECT_EQ (fresh->getValue (key).toStdString(), value) << key;
            EXPECT_EQ (stored[key.toStdString()], value) << key; // a plain attribute in the file
        }

        ++i;
    }
}

TEST_F (SharedSettingsTest, AFileThatHoldsAValueAsAnElementStillLoads)
{
    // The framework's own writer stores a value that parses as XML as a child element.
    {
        auto options = SharedSettingsFile::makeOptions();
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile written (options);
        written.setValue ("page", "<p   a='1'>x</p>");
        written.setValue (SharedSettingsFile::showTooltipsKey, false);
        ASSERT_TRUE (written.save());
    }

    const auto asElement = juce::parseXML (settingsFile());
    ASSERT_NE (asElement, nullptr);
    ASSERT_NE (asElement->getChildByAttribute ("name", "page"), nullptr);
    ASSERT_NE (asElement->getChildByAttribute ("name", "page")->getFirstChildElement(), nullptr);

    {
        const auto settings = SharedSettingsFile::getInstance();
        EXPECT_EQ (settings->getValue ("page"), "<p a=\"1\">x</p>"); // as the framework reads it
        EXPECT_FALSE (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));

        // The next write keeps it, now as a plain value.
        EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
    }

    EXPECT_EQ (storedValues()["page"], "<p a=\"1\">x</p>");
    const auto fresh = SharedSettingsFile::getInstance();
    EXPECT_EQ (fresh->getValue ("page"), "<p a=\"1\">x</p>");
    EXPECT_FALSE (fresh->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
    EXPECT_FALSE (fresh->getBoolValue (SharedSettingsFile::checkForUpdatesKey, true));
}

TEST_F (SharedSettingsTest, AHostileFileIsKeptAsideInBoundedTimeOnEveryRead)
{
    // The framework's reader copies the whole value read so far at each reference.
    const auto repeatedReference = [] (std::size_t count) {
        std::string text;

        for (std::size_t i = 0; i < count; ++i)
            text += "&#233;";

        return text;
    };

    std::string deep = "<PROPERTIES><VALUE name=\"showTooltips\">";

    for (int i = 0; i < 200000; ++i)
        deep += "<e>";

    // 391,000 distinct attribute names in 3 MB, fifty to an element: the framework's reader files
    // each in a sorted pool of names.
    std::string manyNames = "<PROPERTIES><VALUE name=\"showTooltips\">";

    for (int i = 0; i < 391000; ++i)
    {
        manyNames += i % 50 == 0 ? (i == 0 ? "<x" : "/><x") : "";
        manyNames += ' ';

        for (int k = i, letters = 0; letters < 4; ++letters, k /= 52)
            manyNames += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 52];

        manyNames += "=\"\"";
    }

    manyNames += "/></VALUE></PROPERTIES>";

    struct Document
    {
        const char* what;
        std::string content;
    };
    const Document documents[] = {
        { "a processing instruction followed by text",
          "<PROPERTIES><?x?>x<VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>\n" },
        { "a processing instruction that the framework reads",
          "<PROPERTIES><?x?><VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>\n" },
        { "a lone 0xFF", "\xff" },
        { "0xFF in a value", "<PROPERTIES><VALUE name=\"showTooltips\" val=\"\xff\"/></PROPERTIES>\n" },
        { "a character cut short", "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\xe2\x82" },
        { "deep nesting", deep },
        { "391,000 distinct attribute names", manyNames },
        { "an attribute the framework's tree reader would decode",
          "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\" base64:x=\"1000000000.\"/></PROPERTIES>" },
        { "a doctype with entities",
          "<!DOCTYPE PROPERTIES [<!ENTITY e \"&e;&e;\">]><PROPERTIES><VALUE name=\"showTooltips\" val=\"&e;\"/></PROPERTIES>" },
        { "680,000 references in one value (4.1 MB)",
          "<PROPERTIES><VALUE name=\"showTooltips\" val=\"" + repeatedReference (680000) + "\"/></PROPERTIES>" },
    };

    // Each way the store reads the file: when it is built, before a write, before a delayed save.
    enum class Read
    {
        opening,
        writing,
        delayedSave
    };

    const char* readNames[] = { "opening", "writing", "delayed save" };

    struct Seen
    {
        std::shared_ptr<SharedSettingsFile> settings;
        bool opened, showTooltips, written;
    };

    const auto brokenCopy = SharedSettingsFile::brokenFileCopy (settingsFile());

    for (const auto& document : documents)
    {
        for (const auto read : { Read::opening, Read::writing, Read::delayedSave })
        {
            SCOPED_TRACE (std::string (document.what) + ", " + readNames[(int) read]);
            std::shared_ptr<SharedSettingsFile> open;

            // A store that read a good file first (tooltips off), and changed a value for the
            // delayed save; then the file turns hostile.
            if (read != Read::opening)
            {
                ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));
                open = SharedSettingsFile::getInstance();
                ASSERT_NE (open->getUserSettings(), nullptr);

                if (read == Read::delayedSave)
                    open->getUserSettings()->setValue (SharedSettingsFile::checkForUpdatesKey, false);
            }

            ASSERT_TRUE (writeExactly (settingsFile(), document.content));
            const auto original = contentOf (settingsFile());

            const auto seen = onyx::test::runWithin (onyx::test::generousLimit, [read, held = std::move (open)]() mutable {
                if (read == Read::delayedSave)
                {
                    held.reset(); // the last holder lets go: the pending change is saved now
                    return Seen { nullptr, true, false, true };
                }

                auto settings = read == Read::opening ? SharedSettingsFile::getInstance() : std::move (held);
                const auto opened = settings->getUserSettings() != nullptr;
                const auto showTooltips = settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true);
                const auto written = settings->setValue (SharedSettingsFile::checkForUpdatesKey, false);
                return Seen { std::move (settings), opened, showTooltips, written };
            });

            ASSERT_TRUE (seen.has_value()) << "the store never came back";
            EXPECT_TRUE (seen->opened);
            EXPECT_EQ (seen->showTooltips, read == Read::opening); // the default, or what was read before
            EXPECT_TRUE (seen->written);
            expectSameBytes (contentOf (brokenCopy), original);

            auto values = storedValues();
            EXPECT_EQ (values["checkForUpdates"], "0");
            EXPECT_EQ (values.count ("showTooltips"), read == Read::opening ? 0u : 1u);

            EXPECT_TRUE (brokenCopy.deleteFile());
            for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }
        }
    }
}

TEST_F (SharedSettingsTest, FilesEarlierBuildsWroteStillLoad)
{
    struct Case
    {
        const char* what;
        std::string content;
        const char* value;
    };
    const Case cases[] = {
        { "our own writer", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"showTooltips\" val=\"0\"/>\n"
                            "  <VALUE name=\"page\" val=\"Caf&#233; &lt;b&gt; &amp; &quot;x&quot; &#128512;&#10;\"/>\n</PROPERTIES>\n",
          "Caf\xc3\xa9 <b> & \"x\" \xf0\x9f\x98\x80\n" },
        { "the framework's writer, a value as markup", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                                       "  <VALUE name=\"showTooltips\" val=\"0\"/>\n  <VALUE name=\"page\">\n"
                                                       "    <p a=\"1\">x &amp; <b>y</b></p>\n  </VALUE>\n</PROPERTIES>\n",
          "<p a=\"1\">x &amp; <b>y</b></p>" },
        { "by hand, without a declaration", "<PROPERTIES><VALUE name='showTooltips' val='0'/><VALUE name=\"page\" val=\"x\"></VALUE></PROPERTIES>", "x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeExactly (settingsFile(), c.content));

        const auto settings = SharedSettingsFile::getInstance();
        EXPECT_FALSE (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
        EXPECT_EQ (settings->getValue ("page").toStdString(), c.value);
        EXPECT_FALSE (SharedSettingsFile::brokenFileCopy (settingsFile()).exists());
    }
}

TEST_F (SharedSettingsTest, AValueHeldAsElementsAfterTextIsReadWithoutCrashingAndAsStored)
{
    // Elements that follow text inside a stored value: the framework's one-line writer reads a
    // null line ending for the inner element's children, or for its attributes once they pass
    // its wrap length.
    const std::string nestedAfterText = "<p>x<b><c/></b></p>";
    const std::string attributesAfterText = "<p>x<b one=\"1\" two=\"2\" three=\"3\" four=\"4\" five=\"5\" six=\"6\" seven=\"7\" "
                                            "eight=\"8\" nine=\"9\" ten=\"10\"/>y</p>";

    // The same value, as the framework's own properties writer stores it (as indented markup).
    const auto writtenByTheFramework = [this] (const std::string& value) {
        EXPECT_TRUE (settingsFile().deleteFile()); // the framework's properties would read it first
        auto options = SharedSettingsFile::makeOptions();
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile written (options);
        written.setValue ("k", juce::String (value));
        written.setValue (SharedSettingsFile::showTooltipsKey, false);
        EXPECT_TRUE (written.save());
        return contentOf (settingsFile()).toString().toStdString();
    };

    struct Case
    {
        const char* what;
        std::string value;
        bool byTheFramework;
    };
    const Case cases[] = {
        { "elements after text", nestedAfterText, false },
        { "a long attribute list after text", attributesAfterText, false },
        { "elements after text, by the framework's writer", nestedAfterText, true },
        { "a long attribute list after text, by the framework's writer", attributesAfterText, true },
    };

    enum class Read
    {
        opening,
        writing,
        delayedSave
    };
    const char* readNames[] = { "opening", "writing", "delayed save" };

    for (const auto& c : cases)
    {
        const auto content = c.byTheFramework ? writtenByTheFramework (c.value)
                                              : "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/><VALUE name=\"k\">" + c.value
                                                    + "</VALUE></PROPERTIES>";

        for (const auto read : { Read::opening, Read::writing, Read::delayedSave })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + readNames[(int) read]);
            ASSERT_TRUE (writeExactly (settingsFile(), content));

            {
                // Opening reads the file; a write and the delayed save read it again first.
                const auto settings = SharedSettingsFile::getInstance();
                ASSERT_NE (settings->getUserSettings(), nullptr);
                EXPECT_EQ (settings->getValue ("k").toStdString(), c.value);
                EXPECT_FALSE (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));

                if (read == Read::writing)
                {
                    EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
                }
                else if (read == Read::delayedSave)
                {
                    settings->getUserSettings()->setValue (SharedSettingsFile::checkForUpdatesKey, false);
                }
            } // the last holder lets go: a pending change is saved now

            EXPECT_FALSE (SharedSettingsFile::brokenFileCopy (settingsFile()).exists());

            if (read != Read::opening)
            {
                auto stored = storedValues();
                EXPECT_EQ (stored["k"], c.value); // now a plain attribute
                EXPECT_EQ (stored["checkForUpdates"], "0");
            }

            const auto fresh = SharedSettingsFile::getInstance();
            EXPECT_EQ (fresh->getValue ("k").toStdString(), c.value);
            EXPECT_FALSE (fresh->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
        }
    }
}

TEST_F (SharedSettingsTest, AnUnreadableFileIsLeftAloneAndDefaultsApply)
{
    const auto brokenCopy = SharedSettingsFile::brokenFileCopy (settingsFile());

    // No read permission.
    {
        ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));
        ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0), 0);

        {
            const ScopedUnprivilegedUser nobody;
            UiOptions options (owner, 700, SharedSettingsFile::getInstance());
            EXPECT_EQ (options.getSettings()->getUserSettings(), nullptr);
            EXPECT_TRUE (options.getSettings()->getBoolValue (SharedSettingsFile::showTooltipsKey, true));

            juce::PopupMenu menu;
            options.addOptionsItems (menu);
            EXPECT_TRUE (findItem (menu, checkForUpdates)->isTicked);
            findItem (menu, checkForUpdates)->action();
            EXPECT_FALSE (options.getSettings()->setValue (SharedSettingsFile::showTooltipsKey, true));
        }

        EXPECT_EQ (settingsFile().loadFileAsString(), juce::String (tooltipsOffFile));
        EXPECT_FALSE (brokenCopy.exists());
        ASSERT_TRUE (settingsFile().deleteFile());
    }

    // A folder in its place.
    {
        ASSERT_TRUE (settingsFile().createDirectory());

        {
            UiOptions options (owner, 700, SharedSettingsFile::getInstance());
            EXPECT_EQ (options.getSettings()->getUserSettings(), nullptr);
            choose (options, checkForUpdates);
            EXPECT_FALSE (options.getSettings()->setValue (SharedSettingsFile::showTooltipsKey, true));
        }

        EXPECT_TRUE (settingsFile().isDirectory());
        EXPECT_FALSE (brokenCopy.exists());
    }
}

namespace
{
std::string repeated (const std::string& piece, std::size_t count)
{
    std::string text;
    text.reserve (piece.size() * count);

    for (std::size_t i = 0; i < count; ++i)
        text += piece;

    return text;
}

std::string readAll (const juce::File& file)
{
    const auto content = contentOf (file);
    return std::string (static_cast<const char*> (content.getData()), content.getSize());
}

// Every value a store holds, by key.
std::map<std::string, std::string> valuesOf (const SharedSettingsFile& store)
{
    std::map<std::string, std::string> values;

    if (auto* settings = store.getUserSettings())
    {
        const auto& properties = settings->getAllProperties();

        for (int i = 0; i < properties.size(); ++i)
            values[properties.getAllKeys()[i].toStdString()] = properties.getAllValues()[i].toStdString();
    }

    return values;
}
} // namespace

TEST_F (SharedSettingsTest, WhatTheStoreWritesItOpensAgainInBoundedTimeWithOurSettings)
{
    // A file with our settings and, before them, a value of others.
    const auto fileWith = [] (const std::string& others) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + others
               + "  <VALUE name=\"showTooltips\" val=\"0\"/>\n  <VALUE name=\"updates.onyx.page\" val=\"https://example.com/?a=1&amp;b=2\"/>\n"
                 "</PROPERTIES>\n";
    };

    struct Case
    {
        const char* what;
        std::string file;
        std::string key, value; // set by the store: one of others', then our own
    };
    const Case cases[] = {
        { "2,048 values of others, then one more", fileWith ([] {
              std::string values;
              for (int i = 0; i < 2048; ++i)
                  values += "  <VALUE name=\"k" + std::to_string (i) + "\"/>\n";
              return values;
          }()),
          "k2048", "" },
        { "a value of 700,000 raw characters (1.4 MB) set by the store", fileWith (""), "other", repeated ("\xc3\xa9", 700000) },
        { "a value of 10,000 quotes set by the store", fileWith (""), "other", repeated ("\"", 10000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeExactly (settingsFile(), c.file));

        struct Seen
        {
            std::map<std::string, std::string> written, reopened;
        };
        const auto seen = onyx::test::runWithin (onyx::test::generousLimit, [key = c.key, value = c.value] {
            Seen result;

            {
                const auto settings = SharedSettingsFile::getInstance();
                settings->setValue (juce::String (key), juce::String::fromUTF8 (value.data(), (int) value.size()));
                EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
                result.written = valuesOf (*settings);
            }

            result.reopened = valuesOf (*SharedSettingsFile::getInstance());
            return result;
        });

        ASSERT_TRUE (seen.has_value()) << "the store did not come back within " << onyx::test::generousLimit.count() / 1000 << " s";
        EXPECT_FALSE (SharedSettingsFile::brokenFileCopy (settingsFile()).exists()) << "the store's own file was set aside";
        EXPECT_TRUE (tessel::files::isAcceptedXml (readAll (settingsFile()))) << settingsFile().getSize() << " bytes written";
        EXPECT_EQ (seen->reopened, seen->written);
        auto reopened = seen->reopened;
        EXPECT_EQ (reopened["showTooltips"], "0");
        EXPECT_EQ (reopened["checkForUpdates"], "0");
        EXPECT_EQ (reopened["updates.onyx.page"], "https://example.com/?a=1&b=2");
    }
}

namespace
{
// A settings file of any values the gate may take: keys of ours and of others, values plain,
// with markup, outside ASCII raw and as references, now and then long, held as markup or
// empty; with `many`, more of them than the store may write back.
std::string randomSettingsFile (std::mt19937& random, bool many)
{
    const auto upTo = [&random] (int most) { return std::uniform_int_distribution<int> (0, most) (random); };
    static const std::string pieces[] = { "a", "1", " ", "\xc3\xa9", "\xe2\x80\xa6", "\xf0\x9f\x8e\x9b", "&#233;", "&amp;", "&lt;", "&quot;", "&#9;", "&#13;&#10;", "'" };
    const auto text = [&] (int longest) {
        std::string result;

        for (int i = upTo (longest); i > 0; --i)
            result += pieces[upTo ((int) std::size (pieces) - 1)];

        return result;
    };

    // Values without "val" hold one attribute in the file and two as the store writes them.
    const auto count = many ? 2060 + upTo (60) : upTo (30);
    std::string file = upTo (1) == 0 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
    file += "<PROPERTIES>";
    const auto shortest = many ? 6 : 20; // so that many values stay within the gate's references
    static const char* ours[] = { "showTooltips", "checkForUpdates", "updates.onyx.page", "updates.onyx.latest" };

    for (int i = 0; i < count; ++i)
    {
        const auto key = upTo (49) == 0 ? std::string (ours[upTo (3)]) : "k" + std::to_string (i) + text (3);

        if (upTo (19) == 0)
            file += "<VALUE name=\"" + key + "\"><p a=\"" + text (20) + "\">" + text (20) + "<b/></p></VALUE>";
        else if (upTo (2) == 0)
            file += "<VALUE name=\"" + key + "\"/>";
        else
            file += "<VALUE name=\"" + key + "\" val=\"" + text (! many && upTo (19) == 0 ? 3000 : shortest) + "\"/>";
    }

    return file + "</PROPERTIES>";
}
} // namespace

TEST_F (SharedSettingsTest, WhatTheStoreWritesFromAnyFileTheGateTakesItReadsAgainAndWritesTheSame)
{
    std::mt19937 random (39);
    int taken = 0;

    for (int round = 0; round < 40; ++round)
    {
        const auto file = randomSettingsFile (random, round % 5 == 0);

        if (! tessel::files::isAcceptedXml (file))
            continue;

        ++taken;
        SCOPED_TRACE ("round " + std::to_string (round) + ": " + file.substr (0, 200));
        ASSERT_TRUE (writeExactly (settingsFile(), file));
        std::map<std::string, std::string> held;

        {
            const auto settings = SharedSettingsFile::getInstance();
            ASSERT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
            held = valuesOf (*settings);
        }

        const auto written = readAll (settingsFile());
        ASSERT_TRUE (tessel::files::isAcceptedXml (written)) << written.size() << " bytes written";
        ASSERT_FALSE (SharedSettingsFile::brokenFileCopy (settingsFile()).exists());
        EXPECT_EQ (held["checkForUpdates"], "0");

        {
            const auto settings = SharedSettingsFile::getInstance();
            EXPECT_EQ (valuesOf (*settings), held);

            // Changed and changed back: the file is written twice, the second time as before.
            ASSERT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, true));
            ASSERT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
        }

        EXPECT_EQ (readAll (settingsFile()), written);
    }

    EXPECT_GT (taken, 35);
}

// The child side of the two-process test: writes keys named by the environment and exits.
// Disabled, so it runs only when the parent asks for it by name.
TEST (DISABLED_SettingsChild, WritesKeys)
{
    const auto spec = kestrel7::ui::platform::readEnvironmentVariable ("KESTREL7_SETTINGS_CHILD_KEYS");
    ASSERT_TRUE (spec.has_value());
    const auto prefix = juce::String (*spec).upToFirstOccurrenceOf (":", false, false);
    const auto count = juce::String (*spec).fromFirstOccurrenceOf (":", false, false).getIntValue();

    const auto settings = SharedSettingsFile::getInstance();

    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (settings->setValue (prefix + juce::String (i), i));
}

// The child side of the full-disk test: the system lets this process's files grow to 4 KiB only,
// as a disk with one page free would, and says so by cutting a write short (SIGXFSZ ignored, so
// the next write fails instead of ending the process). Storing a long value must report failure.
TEST (DISABLED_SettingsChild, StoresPastAFileSizeLimit)
{
    ASSERT_NE (std::signal (SIGXFSZ, SIG_IGN), SIG_ERR);
    rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);

    const auto settings = SharedSettingsFile::getInstance();
    ASSERT_NE (settings->getUserSettings(), nullptr);
    EXPECT_FALSE (settings->setValue ("updates.Onx1.page", "https://example.com/" + juce::String::repeatedString ("x", 6000)));
}

constexpr const char* lockTakenMarker = "settings lock taken\n";

// The child side of the stuck-process tests: takes the settings file's lock, says so and stops
// itself, as a process halted by a debugger or by the system would. The parent kills it.
TEST (DISABLED_SettingsChild, TakesTheLockAndStops)
{
    juce::InterProcessLock lock (SharedSettingsFile::processLockName (SharedSettingsFile::makeOptions().getDefaultFile()));
    ASSERT_TRUE (lock.enter (30000));
    std::fputs (lockTakenMarker, stdout);
    std::fflush (stdout);
    ::raise (SIGSTOP);
    lock.exit();
}

namespace
{
juce::String testBinary()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

// A child process that holds the settings file's lock and is stopped, until stop() or the end of
// the scope kills it.
class StoppedLockHolder
{
public:
    // Starts the child and returns once it holds the lock; false when it never took it.
    bool start()
    {
        const juce::StringArray command { testBinary(), "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=DISABLED_SettingsChild.TakesTheLockAndStops" };

        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return false;

        std::string output;
        char c = 0;

        while (child.readProcessOutput (&c, 1) == 1)
        {
            output += c;

            if (output.find (lockTakenMarker) != std::string::npos)
                return true;
        }

        return false;
    }

    void stop()
    {
        if (child.isRunning())
        {
            child.kill();
            EXPECT_TRUE (child.waitForProcessToFinish (10000));
        }
    }

    ~StoppedLockHolder() { stop(); }

private:
    juce::ChildProcess child;
};

// Runs work on another thread while the holder keeps the lock, then kills the holder and
// returns what the work returned, or nothing when it did not finish within a generous limit:
// the waits under test are far shorter, so only an unbounded one misses it (and gets free when
// the holder dies, so the thread can be joined).
template <typename Work>
auto runWhileHeld (StoppedLockHolder& holder, Work work) -> std::optional<decltype (work())>
{
    auto running = std::async (std::launch::async, std::move (work));
    const auto finished = running.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    holder.stop();
    auto result = running.get();

    if (! finished)
        return std::nullopt;

    return result;
}

// Starts this test binary as a child that runs one of the child tests above.
std::unique_ptr<juce::ChildProcess> startChild (const juce::String& childTest)
{
    auto child = std::make_unique<juce::ChildProcess>();
    const juce::StringArray command { testBinary(), "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=DISABLED_SettingsChild." + childTest };
    return child->start (command) ? std::move (child) : nullptr;
}

// Starts this test binary as a child that writes count keys named prefix0, prefix1, ...
std::unique_ptr<juce::ChildProcess> startWriter (const std::string& prefix, int count)
{
    const ScopedEnvironment keys ("KESTREL7_SETTINGS_CHILD_KEYS", prefix + ":" + std::to_string (count));
    return startChild ("WritesKeys");
}

void expectSucceeds (juce::ChildProcess& child)
{
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
}
} // namespace

TEST_F (SharedSettingsTest, TwoProcessesWritingDifferentKeysKeepBoth)
{
    // This process read the file before the other one wrote to it: its copy is stale.
    const auto settings = SharedSettingsFile::getInstance();
    EXPECT_TRUE (settings->getBoolValue (SharedSettingsFile::checkForUpdatesKey, true));

    auto child = startWriter ("child.", 1);
    ASSERT_NE (child, nullptr);
    expectSucceeds (*child);

    ASSERT_TRUE (settings->setValue (SharedSettingsFile::showTooltipsKey, false));

    auto values = storedValues();
    EXPECT_EQ (values["child.0"], "0");
    EXPECT_EQ (values["showTooltips"], "0");

    // Two writers at the same time, each rewriting the whole file for every key.
    auto a = startWriter ("a", 10);
    auto b = startWriter ("b", 10);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    expectSucceeds (*a);
    expectSucceeds (*b);

    values = storedValues();

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (values["a" + std::to_string (i)], std::to_string (i));
        EXPECT_EQ (values["b" + std::to_string (i)], std::to_string (i));
    }

    EXPECT_EQ (values["showTooltips"], "0");
    EXPECT_EQ (values["child.0"], "0");
}

TEST_F (SharedSettingsTest, AChangeLeftUnsavedByAFailedWriteGoesOnTopOfWhatAnotherProcessWroteMeanwhile)
{
    // Every write call fails, as on a full disk.
    auto diskFull = tessel::files::systemFileCalls();
    diskFull.writeFile = [] (int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };

    // The two ways a change left unsaved is written later.
    enum class Save
    {
        lastHolderLetsGo,
        nextChange
    };

    for (const auto save : { Save::lastHolderLetsGo, Save::nextChange })
    {
        SCOPED_TRACE (save == Save::lastHolderLetsGo ? "the last holder lets go" : "the next change");
        ASSERT_TRUE (writeExactly (settingsFile(), "<PROPERTIES><VALUE name=\"showTooltips\" val=\"1\"/></PROPERTIES>"));
        auto settings = SharedSettingsFile::getInstance();

        {
            const tessel::files::ScopedFileSystemCalls failingWrites (diskFull);
            EXPECT_FALSE (settings->setValue (SharedSettingsFile::showTooltipsKey, false));
        }

        EXPECT_FALSE (settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true)); // kept, unsaved

        auto child = startWriter ("child.", 1);
        ASSERT_NE (child, nullptr);
        expectSucceeds (*child);

        if (save == Save::lastHolderLetsGo)
        {
            settings.reset();
        }
        else
        {
            EXPECT_TRUE (settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
            EXPECT_EQ (settings->getValue ("child.0"), "0"); // read along
        }

        auto values = storedValues();
        EXPECT_EQ (values["child.0"], "0");
        EXPECT_EQ (values["showTooltips"], "0");
        EXPECT_EQ (values.count ("checkForUpdates"), save == Save::nextChange ? 1u : 0u);

        settings.reset();
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        ASSERT_TRUE (settingsFile().deleteFile());
    }
}

TEST_F (SharedSettingsTest, AWriteCutShortByAFullDiskLeavesTheFileWholeAndFails)
{
    ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));
    const auto before = contentOf (settingsFile());

    auto child = startChild ("StoresPastAFileSizeLimit");
    ASSERT_NE (child, nullptr);
    expectSucceeds (*child); // there, the write reported failure

    expectSameBytes (contentOf (settingsFile()), before);
    EXPECT_FALSE (SharedSettingsFile::brokenFileCopy (settingsFile()).exists());
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left behind";
    EXPECT_FALSE (SharedSettingsFile::getInstance()->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
}

TEST_F (SharedSettingsTest, BuiltWhileAStoppedProcessHoldsTheFileItUsesDefaultsAndSkipsWrites)
{
    const ScopedProcessLockTimeout shortWait (100);
    ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));

    StoppedLockHolder holder;
    ASSERT_TRUE (holder.start());

    struct Seen
    {
        std::shared_ptr<SharedSettingsFile> settings;
        bool opened, showTooltips, written;
    };
    const auto seen = runWhileHeld (holder, [] {
        auto settings = SharedSettingsFile::getInstance();
        return Seen { settings, settings->getUserSettings() != nullptr,
                      settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true),
                      settings->setValue (SharedSettingsFile::checkForUpdatesKey, false) };
    });

    ASSERT_TRUE (seen.has_value()) << "waited without a limit";
    EXPECT_FALSE (seen->opened);
    EXPECT_TRUE (seen->showTooltips); // the default, not the file's value
    EXPECT_FALSE (seen->written);
    EXPECT_EQ (settingsFile().loadFileAsString(), juce::String (tooltipsOffFile));

    // With the other process gone, the next write opens the file and keeps what it holds.
    EXPECT_TRUE (seen->settings->setValue (SharedSettingsFile::checkForUpdatesKey, false));
    EXPECT_FALSE (seen->settings->getBoolValue (SharedSettingsFile::showTooltipsKey, true));
    auto values = storedValues();
    EXPECT_EQ (values["showTooltips"], "0");
    EXPECT_EQ (values["checkForUpdates"], "0");
}

TEST_F (SharedSettingsTest, WhileAStoppedProcessHoldsTheFileReadsKeepTheLoadedValuesAndSavesAreSkipped)
{
    const ScopedProcessLockTimeout shortWait (100);
    ASSERT_TRUE (writeExactly (settingsFile(), tooltipsOffFile));

    auto settings = SharedSettingsFile::getInstance();
    ASSERT_NE (settings->getUserSettings(), nullptr);
    settings->getUserSettings()->setValue ("updates.Onx1.latest", "1.4.0"); // due at the last save

    StoppedLockHolder holder;
    ASSERT_TRUE (holder.start());

    struct Seen
    {
        bool showTooltips, written;
    };
    const auto seen = runWhileHeld (holder, [held = std::move (settings)]() mutable {
        const Seen result { held->getBoolValue (SharedSettingsFile::showTooltipsKey, true),
                            held->setValue (SharedSettingsFile::checkForUpdatesKey, false) };
        held.reset(); // the last holder lets go: the pending change is due now
        return result;
    });

    ASSERT_TRUE (seen.has_value()) << "waited without a limit";
    EXPECT_FALSE (seen->showTooltips); // as loaded
    EXPECT_FALSE (seen->written);

    // The object's deletion, posted to this thread, does not write later either.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), juce::String (tooltipsOffFile));
}
