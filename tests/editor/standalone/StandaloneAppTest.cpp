// The standalone application as a user starts it: the built program, in a home folder of the
// test's own, on the test display. Its settings file is read before anything of the product
// runs, so only the real program shows what a damaged one does at start.

#include "editor/standalone/StandaloneSettings.h"
#include "files/PropertiesXml.h"
#include "files/XmlGate.h"
#include "helpers/TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto showLimit = std::chrono::seconds (15);
constexpr auto quitLimit = std::chrono::seconds (15);

// The applications' top-level windows with this title, once mapped.
void findShownWindows (Display* display, ::Window parent, const char* title, std::vector<::Window>& found)
{
    ::Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        auto isShown = false;

        // The framework names its windows in UTF-8, which XFetchName does not read.
        XTextProperty name {};
        XWindowAttributes attributes {};

        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            isShown = std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title
                      && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable;
            XFree (name.value);
        }

        if (isShown)
            found.push_back (children[i]);
        else
            findShownWindows (display, children[i], title, found); // under a window manager's frame
    }

    if (children != nullptr)
        XFree (children);
}

std::vector<::Window> shownWindows (Display* display)
{
    std::vector<::Window> found;
    findShownWindows (display, DefaultRootWindow (display), "Onyx Summing", found);
    return found;
}

// Ignores the errors of windows that go while they are looked at, for one test: the handler is
// the process's, and the tests after it must see their errors again.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

struct IgnoredErrors
{
    IgnoredErrors() : previous (XSetErrorHandler (ignoreErrors)) {}
    ~IgnoredErrors() { XSetErrorHandler (previous); }

    IgnoredErrors (const IgnoredErrors&) = delete;
    IgnoredErrors& operator= (const IgnoredErrors&) = delete;

    const XErrorHandler previous;
};

// The built program, started as a user starts it, in a home folder of its own.
class RunningApp
{
public:
    // What the program writes on its standard error goes to `errors`.
    RunningApp (const std::filesystem::path& home, std::filesystem::path errors) : errorFile (std::move (errors))
    {
        const auto isReplaced = [] (const std::string& variable) {
            for (const char* replaced : { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "TESSEL_NO_UPDATE_CHECK=" })
                if (variable.rfind (replaced, 0) == 0)
                    return true;

            return false;
        };

        std::vector<std::string> variables;

        for (auto** v = environ; *v != nullptr; ++v)
            if (! isReplaced (*v))
                variables.emplace_back (*v);

        variables.push_back ("HOME=" + home.string());
        variables.push_back ("XDG_CONFIG_HOME=" + (home / ".config").string());
        variables.push_back ("XDG_DATA_HOME=" + (home / ".local/share").string());
        variables.push_back ("TESSEL_NO_UPDATE_CHECK=1"); // the test talks to no server

        std::vector<char*> environment;

        for (auto& variable : variables)
            environment.push_back (variable.data());

        environment.push_back (nullptr);
        std::string program (ONYX_STANDALONE_APP_PATH);
        char* arguments[] = { program.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~RunningApp()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }

    // True while the program runs; once it has ended, how it ended is kept.
    bool isRunning()
    {
        if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
            exited = true;

        return ! exited;
    }

    std::string howItEnded() const
    {
        if (! exited)
            return "still running";

        if (WIFSIGNALED (status))
            return "ended by signal " + std::to_string (WTERMSIG (status));

        return "exited with " + std::to_string (WEXITSTATUS (status));
    }

    bool exitedCleanly() const { return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

    // The lines of its standard error that speak of its settings file.
    std::vector<std::string> settingsMessages() const
    {
        std::vector<std::string> lines;
        std::istringstream errors (onyx::test::readBytes (errorFile));

        for (std::string line; std::getline (errors, line);)
            if (line.find ("the settings file") != std::string::npos)
                lines.push_back (line);

        return lines;
    }

private:
    const std::filesystem::path errorFile;
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

// Waits, a little at a time, until the condition holds or the limit has passed.
template <typename Condition>
bool waitUntil (Condition condition, Clock::duration limit)
{
    for (const auto end = Clock::now() + limit;;)
    {
        if (condition())
            return true;

        if (Clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

// Asks the window to close, as its close button or a desktop does.
void askToClose (Display* display, ::Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

// A saved state, as the framework keeps it in the settings file.
juce::String savedState (const juce::XmlElement& state)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block.toBase64Encoding();
}

std::unique_ptr<juce::XmlElement> stateIn (const juce::String& saved)
{
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (saved))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The settings a user set up: a Bus in group 3 named "Drums" with MIX at 42 %, and an audio
// device that this machine need not have.
std::string goodSettingsFile()
{
    const auto state = juce::parseXML ("<OnyxSummingState mode=\"bus\" group=\"3\" label=\"Drums\">"
                                       "<PARAMETERS><PARAM id=\"mix\" value=\"42.0\"/></PARAMETERS></OnyxSummingState>");
    juce::XmlElement document ("PROPERTIES");
    auto* audio = document.createNewChildElement ("VALUE");
    audio->setAttribute ("name", "audioSetup");
    audio->addChildElement (juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Studio Interface\" "
                                            "audioInputDeviceName=\"Studio Interface\" audioDeviceRate=\"96000.0\" "
                                            "audioDeviceBufferSize=\"128\"/>")
                                .release());
    auto* filter = document.createNewChildElement ("VALUE");
    filter->setAttribute ("name", "filterState");
    filter->setAttribute ("val", savedState (*state));
    return document.toString().toStdString();
}

// A path the framework's file browser chose, as it keeps names: raw bytes that are not UTF-8.
const juce::String lastStateFile = juce::String::fromUTF8 ("/home/me/\xed\xa0\xb0 take \xf4\x90\x80\x80.state");

// What the app writes where the system hands the framework names that are not UTF-8 (a state
// file's path, an audio device, a MIDI input): written by the framework's own properties file.
std::string settingsFileWithNamesThatAreNotUtf8()
{
    const auto good = juce::parseXML (juce::String (goodSettingsFile()));
    auto setup = std::make_unique<juce::XmlElement> (*good->getChildByAttribute ("name", "audioSetup")->getFirstChildElement());
    setup->setAttribute ("audioInputDeviceName", juce::String::fromUTF8 ("Studio \xed\xb0\x80 In"));
    auto* input = setup->createNewChildElement ("MIDIINPUT");
    input->setAttribute ("name", "Keys");
    input->setAttribute ("identifier", juce::String::fromUTF8 ("\xf7\xbf\xbf\xbf-0"));

    const onyx::test::TempFolder folder;
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile properties (juce::File (juce::String ((folder.path / "written.settings").string())), options);
    properties.setValue ("audioSetup", setup.get());
    properties.setValue ("filterState", good->getChildByAttribute ("name", "filterState")->getStringAttribute ("val"));
    properties.setValue ("lastStateFile", lastStateFile);
    properties.save();
    return onyx::test::readBytes (folder.path / "written.settings");
}

// What the app wrote, with the largest number the check takes in each place the framework reads
// one: its readers, and the window's and the device layer's arithmetic after them, meet these.
std::string largestNumbers()
{
    auto bytes = goodSettingsFile();
    const auto replace = [&bytes] (const std::string& from, const std::string& to) {
        bytes.replace (bytes.find (from), from.size(), to);
    };
    replace ("audioDeviceRate=\"96000.0\"", "audioDeviceRate=\"999999999999999999e999\"");
    replace ("audioDeviceBufferSize=\"128\"", "audioDeviceBufferSize=\"2147483647\"");
    replace ("</PROPERTIES>", "<VALUE name=\"windowX\" val=\"1000000\"/><VALUE name=\"windowY\" val=\"-1000000\"/>"
                              "<VALUE name=\"shouldMuteInput\" val=\"-2147483647\"/></PROPERTIES>");
    return bytes;
}

// A connection of the test's own. The framework offers to close its windows only through a
// protocol whose name some program has already named on the display, as every desktop has; on a
// bare virtual display nobody has, so the test names it before the app starts.
struct TestDisplay
{
    TestDisplay() : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            XInternAtom (display, "WM_PROTOCOLS", False);
            XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }

    ~TestDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* const display;
};
} // namespace

namespace
{
// A settings file of `count` values besides the app's own, near the bounds the check keeps for
// a file with room for them: its size, attributes and references.
std::string fileNearEveryBound()
{
    const auto room = onyx::standalone::ownValues().room;
    const auto count = (tessel::files::kMaxXmlAttributes - room.attributes) / 2 - 4;
    const auto references = (tessel::files::kMaxXmlReferences - room.references) / count;
    const auto bytesPerValue = (tessel::files::kMaxXmlDocumentBytes - room.bytes) / (std::size_t) count - 80;
    const auto value = juce::String::repeatedString ("&", references)
                       + juce::String::repeatedString ("a", (int) bytesPerValue - 5 * references);
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < count; ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", "k" + juce::String (i));
        entry->setAttribute ("val", value);
    }

    return document.toString().toStdString();
}

// Shows the first window of a program just started: 0 when none showed in time.
::Window waitForWindow (Display* display, RunningApp& app)
{
    ::Window window = 0;
    waitUntil (
        [&] {
            const auto shown = shownWindows (display);
            window = shown.empty() ? 0 : shown.front();
            return ! app.isRunning() || window != 0;
        },
        showLimit);
    return window;
}

// The kept copies beside the settings file.
int keptCopies (const std::filesystem::path& settingsFile)
{
    int count = 0;

    for (const auto& entry : std::filesystem::directory_iterator (settingsFile.parent_path()))
        if (const auto name = entry.path().filename().string(); name != settingsFile.filename().string() && name.rfind (settingsFile.filename().string(), 0) == 0 && name.size() > 4 && name.substr (name.size() - 4) == ".bad")
            ++count;

    return count;
}
} // namespace

TEST (StandaloneApp, ADamagedSettingsFileIsSetAsideAndTheAppStartsWithItsDefaults)
{
    const TestDisplay x;

    if (x.display == nullptr)
        GTEST_SKIP() << "needs a display";

    const IgnoredErrors ignored;
    std::string manyValues = "<PROPERTIES>";

    for (int i = 0; i < 2046; ++i)
        manyValues += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";

    manyValues += "</PROPERTIES>";

    const struct
    {
        const char* what;
        std::string bytes;
        bool setAside;
    } cases[] = {
        { "a processing instruction then text inside an element",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><?x?>x<VALUE name=\"x\" val=\"1\"/></PROPERTIES>", true },
        { "a value holding text then elements", "<PROPERTIES><VALUE name=\"x\"><D>t<X><Y/></X></D></VALUE></PROPERTIES>", true },
        { "an entity that names itself",
          "<!DOCTYPE PROPERTIES [<!ENTITY a \"&&a;\">]><PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>", true },
        { "a byte that is not UTF-8", "<PROPERTIES><VALUE name=\"x\" val=\"\xff\"/></PROPERTIES>", true },
        { "a saved state of a negative size", "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>", true },
        { "a root the framework's first look does not find",
          std::string (8183, ' ') + "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>", true },
        { "as many values as leave the app no room for its own", manyValues, true },
        { "a rate whose exponent the framework wraps",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"1e99999999999\"/></VALUE></PROPERTIES>",
          true },
        { "a window's place past an int", "<PROPERTIES><VALUE name=\"windowX\" val=\"4294967396\"/></PROPERTIES>", true },
        { "a window's place the display lookup overflows on",
          "<PROPERTIES><VALUE name=\"windowX\" val=\"2147483647\"/><VALUE name=\"windowY\" val=\"2147483647\"/></PROPERTIES>", true },
        { "what the app wrote", goodSettingsFile(), false },
        { "the largest numbers the check takes, in each place", largestNumbers(), false },
        { "names that are not UTF-8, as the framework writes them", settingsFileWithNamesThatAreNotUtf8(), false },
        { "a file near every bound the app takes", fileNearEveryBound(), false },
    };

    // One case's failure ends that case only.
    const auto check = [&x] (const auto& c) {
        SCOPED_TRACE (c.what);
        const onyx::test::TempFolder home;
        const auto file = home.path / ".config" / "Onyx Summing.settings";
        std::filesystem::create_directories (file.parent_path());
        onyx::test::writeBytes (file, c.bytes);

        if (! c.setAside)
        {
            ASSERT_TRUE (tessel::files::valuesReadableByFramework (c.bytes, onyx::standalone::ownValues()).has_value())
                << "the case holds a file the app does not take";
        }

        RunningApp app (home.path, home.path / "first.err");
        ASSERT_TRUE (app.started());

        const auto start = Clock::now();
        const auto window = waitForWindow (x.display, app);
        ASSERT_NE (window, 0u) << "no window shown; the app " << app.howItEnded();
        std::cout << "[          ] " << c.what << ": the window showed after "
                  << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count() << " ms\n";

        const auto aside = tessel::files::keptAsidePath (file);

        if (c.setAside)
        {
            EXPECT_EQ (onyx::test::readBytes (aside), c.bytes) << "the file was not kept aside as it was";
        }
        else
        {
            EXPECT_FALSE (std::filesystem::exists (aside));
        }

        // Running idle: it still runs a moment later and answers a request to close at once.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ASSERT_TRUE (app.isRunning()) << "the app " << app.howItEnded();
        askToClose (x.display, window);
        ASSERT_TRUE (waitUntil ([&] { return ! app.isRunning(); }, quitLimit)) << "the app did not close";
        EXPECT_TRUE (app.exitedCleanly()) << "the app " << app.howItEnded();

        // It said once, on its standard error, where the file went and what it does instead.
        const auto messages = app.settingsMessages();

        if (c.setAside)
        {
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_NE (messages[0].find ("\"" + file.string() + "\""), std::string::npos) << messages[0];
            EXPECT_NE (messages[0].find ("kept as \"" + aside.string() + "\""), std::string::npos) << messages[0];
            EXPECT_NE (messages[0].find ("starts with its default audio set-up and state"), std::string::npos) << messages[0];
        }
        else
        {
            EXPECT_TRUE (messages.empty()) << messages.front();
        }

        // What it wrote on closing, it takes again at the next start, as it is.
        const auto written = onyx::test::readBytes (file);
        const auto values = tessel::files::valuesReadableByFramework (written, onyx::standalone::ownValues());
        ASSERT_TRUE (values.has_value()) << "the app wrote a settings file it would set aside:\n"
                                         << written.substr (0, 2000);
        const auto keptBefore = keptCopies (file);
        RunningApp again (home.path, home.path / "second.err");
        ASSERT_TRUE (again.started());
        const auto secondWindow = waitForWindow (x.display, again);
        ASSERT_NE (secondWindow, 0u) << "no window shown at the second start; the app " << again.howItEnded();
        EXPECT_EQ (keptCopies (file), keptBefore) << "the second start set aside what the app wrote";
        askToClose (x.display, secondWindow);
        ASSERT_TRUE (waitUntil ([&] { return ! again.isRunning(); }, quitLimit)) << "the app did not close";
        EXPECT_TRUE (again.settingsMessages().empty()) << again.settingsMessages().front();

        const auto state = stateIn (values->getValue ("filterState", {}));
        ASSERT_NE (state, nullptr) << "no state saved";

        if (c.setAside)
        {
            EXPECT_EQ (state->getStringAttribute ("mode"), "channel") << "a default instance is a Channel";
            return;
        }

        if (juce::String (c.what).startsWith ("a file near"))
        {
            EXPECT_GT (values->size(), 1500) << "the values of the file were not kept";
            return;
        }

        // The state and the audio set-up came back, and were saved again as they were.
        EXPECT_EQ (state->getStringAttribute ("mode"), "bus");
        EXPECT_EQ (state->getStringAttribute ("group"), "3");
        EXPECT_EQ (state->getStringAttribute ("label"), "Drums");
        const auto* parameters = state->getChildByName ("PARAMETERS");
        ASSERT_NE (parameters, nullptr);
        const auto* mix = parameters->getChildByAttribute ("id", "mix");
        ASSERT_NE (mix, nullptr);
        EXPECT_DOUBLE_EQ (mix->getDoubleAttribute ("value"), 42.0);

        const auto audio = juce::parseXML (values->getValue ("audioSetup", {}));
        ASSERT_NE (audio, nullptr);
        const auto before = juce::parseXML (tessel::files::valuesReadableByFramework (c.bytes)->getValue ("audioSetup", {}));
        ASSERT_NE (before, nullptr);
        EXPECT_EQ (audio->getStringAttribute ("audioOutputDeviceName"), "Studio Interface");

        for (const auto* attribute : { "audioDeviceRate", "audioDeviceBufferSize" })
            EXPECT_EQ (audio->getStringAttribute (attribute), before->getStringAttribute (attribute)) << attribute;

        if (c.bytes.find ("lastStateFile") != std::string::npos)
        {
            EXPECT_EQ (values->getValue ("lastStateFile", {}).toStdString(), lastStateFile.toStdString());
        }
    };

    for (const auto& c : cases)
        check (c);
}

// A path the app may not hand to the framework leaves its settings for this run only; a regular
// file it cannot read is kept aside as a damaged one is. Either way it says so once as it starts.
TEST (StandaloneApp, APathItCannotReadIsKeptAsideOrLeftAloneAndTheAppSaysSo)
{
    const TestDisplay x;

    if (x.display == nullptr)
        GTEST_SKIP() << "needs a display";

    const IgnoredErrors ignored;

    enum class Make
    {
        folder,
        fifo,
        unreadableFile
    };

    const struct
    {
        const char* what;
        Make make;
        const char* said;
    } cases[] = {
        { "a folder", Make::folder, "is not a regular file" },
        { "a FIFO", Make::fifo, "is not a regular file" },
        { "a file it may not read", Make::unreadableFile, "could not be read (Permission denied)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Root reads any file: only another user meets one it may not read.
        if (c.make == Make::unreadableFile && ::geteuid() == 0)
        {
            std::cout << "[          ] " << c.what << ": not tried as root; the file calls' tests hold it\n";
            continue;
        }

        const onyx::test::TempFolder home;
        const auto file = home.path / ".config" / "Onyx Summing.settings";
        std::filesystem::create_directories (file.parent_path());

        switch (c.make)
        {
            case Make::folder: std::filesystem::create_directory (file); break;
            case Make::fifo: ASSERT_EQ (::mkfifo (file.c_str(), 0600), 0); break;
            case Make::unreadableFile:
                onyx::test::writeBytes (file, goodSettingsFile());
                std::filesystem::permissions (file, std::filesystem::perms::none);
                break;
        }

        RunningApp app (home.path, home.path / "app.err");
        ASSERT_TRUE (app.started());
        const auto window = waitForWindow (x.display, app);
        ASSERT_NE (window, 0u) << "no window shown; the app " << app.howItEnded();
        askToClose (x.display, window);
        ASSERT_TRUE (waitUntil ([&] { return ! app.isRunning(); }, quitLimit)) << "the app did not close";
        EXPECT_TRUE (app.exitedCleanly()) << "the app " << app.howItEnded();

        const auto messages = app.settingsMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_NE (messages[0].find ("\"" + file.string() + "\" " + c.said), std::string::npos) << messages[0];

        if (c.make == Make::unreadableFile)
        {
            const auto aside = tessel::files::keptAsidePath (file);
            EXPECT_NE (messages[0].find ("kept as \"" + aside.string() + "\""), std::string::npos) << messages[0];
            std::error_code noCopy; // a missing copy fails below
            std::filesystem::permissions (aside, std::filesystem::perms::owner_read, noCopy);
            EXPECT_EQ (onyx::test::readBytes (aside), goodSettingsFile());
            EXPECT_TRUE (tessel::files::valuesReadableByFramework (onyx::test::readBytes (file)).has_value())
                << "no fresh settings file saved";
        }
        else
        {
            EXPECT_NE (messages[0].find ("for this run only"), std::string::npos) << messages[0];
            EXPECT_EQ (std::filesystem::is_directory (file), c.make == Make::folder) << "the path was changed";
        }
    }
}

// Two starts at once over one damaged file: both read it, one moves it away, and the other looks
// at the path again instead of running on settings it never saves.
TEST (StandaloneApp, TwoAppsStartedAtOnceOverADamagedFileBothKeepAFileToSaveTo)
{
    const TestDisplay x;

    if (x.display == nullptr)
        GTEST_SKIP() << "needs a display";

    const IgnoredErrors ignored;

    // Large, and damaged only at its end, so that both starts read and check all of it.
    const auto good = goodSettingsFile();
    auto damaged = good.substr (0, good.rfind ("</PROPERTIES>"));

    for (int i = 0; i < 120; ++i)
        damaged += "<VALUE name=\"x" + std::to_string (i) + "\" val=\"" + std::string (30'000, 'a') + "\"/>";

    damaged += "</PROPERTIES>\xff";

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const onyx::test::TempFolder home;
        const auto file = home.path / ".config" / "Onyx Summing.settings";
        std::filesystem::create_directories (file.parent_path());
        onyx::test::writeBytes (file, damaged);

        RunningApp first (home.path, home.path / "first.err");
        RunningApp second (home.path, home.path / "second.err");
        ASSERT_TRUE (first.started() && second.started());

        std::vector<::Window> windows;
        waitUntil (
            [&] {
                windows = shownWindows (x.display);
                return windows.size() >= 2 || ! first.isRunning() || ! second.isRunning();
            },
            showLimit);
        ASSERT_EQ (windows.size(), 2u) << "the first app " << first.howItEnded() << ", the second " << second.howItEnded();

        EXPECT_EQ (keptCopies (file), 1) << "the damaged file was not kept once";
        EXPECT_EQ (onyx::test::readBytes (tessel::files::keptAsidePath (file)), damaged);

        for (auto* app : { &first, &second })
            for (const auto& message : app->settingsMessages())
                EXPECT_EQ (message.find ("for this run only"), std::string::npos) << message;

        // Each app, closed in turn, saves its settings to the file: neither started on settings
        // for that run only. Whatever either saved before is removed first, so that the file
        // found after each close is that app's.
        for (std::size_t closed = 0; closed < windows.size(); ++closed)
        {
            std::filesystem::remove (file);
            askToClose (x.display, windows[closed]);
            const auto running = [&] { return (first.isRunning() ? 1u : 0u) + (second.isRunning() ? 1u : 0u); };
            ASSERT_TRUE (waitUntil ([&] { return running() == windows.size() - closed - 1; }, quitLimit)) << "the app did not close";

            const auto values = tessel::files::valuesReadableByFramework (onyx::test::readBytes (file), onyx::standalone::ownValues());
            ASSERT_TRUE (values.has_value()) << "app " << closed + 1 << " to close saved no settings file";
            EXPECT_TRUE (values->containsKey ("filterState"));
        }

        EXPECT_TRUE (first.exitedCleanly()) << "the first app " << first.howItEnded();
        EXPECT_TRUE (second.exitedCleanly()) << "the second app " << second.howItEnded();
    }
}
