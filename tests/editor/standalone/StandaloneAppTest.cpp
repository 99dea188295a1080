// The standalone application as a user starts it: the built program, in a home folder of the
// test's own, on the test display. Its settings file is read before anything of the product
// runs, so only the real program shows what a damaged one does at start.

#include "files/PropertiesXml.h"
#include "helpers/TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto showLimit = std::chrono::seconds (15);
constexpr auto quitLimit = std::chrono::seconds (15);

// The application's top-level window with this title, once mapped; 0 before.
::Window findShownWindow (Display* display, ::Window parent, const char* title)
{
    ::Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
        return 0;

    ::Window found = 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        // The framework names its windows in UTF-8, which XFetchName does not read.
        XTextProperty name {};
        XWindowAttributes attributes {};

        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title
                && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];

            XFree (name.value);
        }

        if (found == 0)
            found = findShownWindow (display, children[i], title); // under a window manager's frame
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

// Ignores the errors of windows that go while they are looked at.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

// The built program, started as a user starts it, in a home folder of its own.
class RunningApp
{
public:
    explicit RunningApp (const std::filesystem::path& home)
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

        if (posix_spawn (&pid, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
            pid = -1;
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

private:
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

TEST (StandaloneApp, ADamagedSettingsFileIsSetAsideAndTheAppStartsWithItsDefaults)
{
    const TestDisplay x;

    if (x.display == nullptr)
        GTEST_SKIP() << "needs a display";

    XSetErrorHandler (ignoreErrors);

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
        { "what the app wrote", goodSettingsFile(), false },
    };

    // One case's failure ends that case only.
    const auto check = [&x] (const auto& c) {
        SCOPED_TRACE (c.what);
        const onyx::test::TempFolder home;
        const auto file = home.path / ".config" / "Onyx Summing.settings";
        std::filesystem::create_directories (file.parent_path());
        onyx::test::writeBytes (file, c.bytes);

        RunningApp app (home.path);
        ASSERT_TRUE (app.started());

        ::Window window = 0;
        const auto start = Clock::now();
        const auto shown = waitUntil ([&] { return ! app.isRunning() || (window = findShownWindow (x.display, DefaultRootWindow (x.display), "Onyx Summing")) != 0; },
                                      showLimit);
        ASSERT_TRUE (shown && window != 0) << "no window shown; the app " << app.howItEnded();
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

        // What it wrote on closing, it reads again at the next start.
        const auto written = onyx::test::readBytes (file);
        const auto values = tessel::files::valuesReadableByFramework (written);
        ASSERT_TRUE (values.has_value()) << "the app wrote a settings file it would set aside:\n"
                                         << written;
        const auto state = stateIn (values->getValue ("filterState", {}));
        ASSERT_NE (state, nullptr) << "no state saved";

        if (c.setAside)
        {
            EXPECT_EQ (state->getStringAttribute ("mode"), "channel") << "a default instance is a Channel";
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
        EXPECT_EQ (audio->getStringAttribute ("audioOutputDeviceName"), "Studio Interface");
        EXPECT_EQ (audio->getStringAttribute ("audioDeviceRate"), "96000.0");
        EXPECT_EQ (audio->getStringAttribute ("audioDeviceBufferSize"), "128");
    };

    for (const auto& c : cases)
        check (c);
}
