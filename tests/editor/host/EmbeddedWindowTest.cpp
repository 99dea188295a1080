// The editor inside a native window of the host's, as Linux hosts show plug-ins: the plug-in
// wrapper puts the editor (or a component holding it) on the desktop with the host's window as
// its parent. Driven by real clicks and keys at the display (XTest), under a window manager when
// one is installed (openbox): it gives the focus to the host's window at every click, as desktops
// do. Run: editor_tests --gtest_filter='EmbeddedEditor*' (under xvfb-run without a display).

#include <gtest/gtest.h> // before Xlib's macros (None)

// The framework's window system (its own connection to the display) is only visible with this
// set before its first header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/EditorTestSupport.h"

#include "helpers/ComponentSearch.h"
#include "helpers/MessagePump.h"
#include "helpers/RealInput.h"
#include "helpers/WindowManager.h"

#include "editor/host/X11Errors.h"
#include "editor/rack/LaneGeometry.h"
#include "editor/rack/LaneRack.h"
#include "editor/views/ChannelView.h"

#include "engine/Parameters.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>

#undef KeyPress

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

using onyx::test::RealInput;

namespace
{
/** How the host's wrapper puts the editor into the host's window. */
enum class Embedding
{
    editorItself, // the editor is the component on the desktop
    holderAround, // a component of the wrapper's holds it, as the VST3 wrapper's does
};

/** The process's X error handler as a host sets one while it lives (the framework sets none in
    a plug-in): GTK's ends the host at any error; this one records every error that reaches it.
*/
class HostErrorHandler
{
public:
    struct Error
    {
        int request;     // the major opcode of the request that failed
        int code;        // BadWindow is 3
        bool frameworks; // on the framework's own connection

        bool operator== (const Error& other) const
        {
            return request == other.request && code == other.code && frameworks == other.frameworks;
        }

        friend void PrintTo (const Error& e, std::ostream* os)
        {
            *os << "request " << e.request << " error " << e.code << (e.frameworks ? " (framework's connection)" : " (another connection)");
        }
    };

    HostErrorHandler()
    {
        errors().clear();
        previous = XSetErrorHandler (record);
    }

    ~HostErrorHandler() { XSetErrorHandler (previous); }

    /** As hosts do at times (GTK 3 around each of its error traps): the same handler set again. */
    static void setAgain() { XSetErrorHandler (record); }

    static std::vector<Error>& errors()
    {
        static std::vector<Error> recorded;
        return recorded;
    }

    /** The errors recorded from one index up to another (or the last). */
    static std::string describe (size_t from = 0, size_t to = std::string::npos)
    {
        std::string text;

        for (auto i = from; i < std::min (to, errors().size()); ++i)
            text += " request " + std::to_string (errors()[i].request) + " error " + std::to_string (errors()[i].code)
                    + (errors()[i].frameworks ? " (framework's connection)" : " (another connection)");

        return text;
    }

private:
    static int record (Display* d, XErrorEvent* e)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        errors().push_back ({ e->request_code, e->error_code, windowSystem != nullptr && d == windowSystem->getDisplay() });
        return 0;
    }

    XErrorHandler previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HostErrorHandler)
};

/** Another plug-in's X error handler, set on top of whatever was there and handing every error
    on to it; taken off again (when still on top) as it goes.
*/
class ChainedErrorHandler
{
public:
    ChainedErrorHandler()
    {
        below = XSetErrorHandler (forward);
    }

    ~ChainedErrorHandler()
    {
        if (const auto current = XSetErrorHandler (below); current != forward)
            XSetErrorHandler (current);
    }

private:
    static int forward (Display* d, XErrorEvent* e)
    {
        return below != nullptr ? below (d, e) : 0;
    }

    static inline XErrorHandler below = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ChainedErrorHandler)
};

/** A component standing for the plug-in wrapper's own, which holds the editor at its size. */
struct WrapperHolder : public juce::Component
{
    explicit WrapperHolder (juce::Component& content)
    {
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
    }
};

class EmbeddedEditor : public onyx::test::EditorFixture
{
protected:
    static constexpr long xembedFocusOut = 5; // the embedding's message: the window lost the focus

    static void SetUpTestSuite()
    {
        if (onyx::test::haveDisplay())
        {
            windowManager = std::make_unique<onyx::test::ScopedWindowManager>();
            std::printf ("[ window   ] %s\n", windowManager->describe());

            // One connection for every host window of the suite: a connection opened after one
            // closed may be given its window ids again, and the window manager, not yet done
            // with the old window, would take the new one for it (its frame kept the old size).
            hostConnection = XOpenDisplay (nullptr);
        }
    }

    static void TearDownTestSuite()
    {
        if (hostConnection != nullptr)
            XCloseDisplay (hostConnection);

        hostConnection = nullptr;
        windowManager.reset();
    }

    void SetUp() override
    {
        if (! onyx::test::haveDisplay() || ! input.isAvailable())
            GTEST_SKIP() << "needs a display with XTest (run under xvfb-run)";

        x = hostConnection;
        ASSERT_NE (x, nullptr);
    }

    void TearDown() override
    {
        closeEditor();
        hostHandler.reset();
    }

    /** The host's wrapper takes the editor off the desktop and deletes it, then the host destroys
        its window (when still there).
    */
    void closeEditor()
    {
        if (holder != nullptr)
            holder->removeFromDesktop();
        else if (editor != nullptr)
            editor->removeFromDesktop();

        holder.reset();
        editor.reset();

        if (x != nullptr && parent != 0)
        {
            XDestroyWindow (x, parent);
            XSync (x, False);
        }

        parent = 0;
    }

    /** Opens the editor inside a fresh host window, as the plug-in wrapper does. The host
        window asks for the keys that reach it.
    */
    void embed (Embedding how = Embedding::editorItself)
    {
        editor = makeEditor();
        const auto root = DefaultRootWindow (x);
        const auto black = BlackPixel (x, DefaultScreen (x));
        parent = XCreateSimpleWindow (x, root, 100, 80, (unsigned) editor->getWidth(), (unsigned) editor->getHeight(), 0, black, black);
        XStoreName (x, parent, "host plug-in window");
        XSelectInput (x, parent, KeyPressMask | KeyReleaseMask);
        XMapWindow (x, parent);
        XSync (x, False);
        // The window manager maps it: on a busy machine that can take a while.
        ASSERT_TRUE (RealInput::pumpUntil ([this] { return isViewable (parent); }, 5000)) << "the host window never showed";

        // The host's window has the keys when it opens the plug-in's, as a window manager gives
        // them to a new window (on a bare display, the test does).
        XSetInputFocus (x, parent, RevertToPointerRoot, CurrentTime);

        juce::Component* onDesktop = editor.get();

        if (how == Embedding::holderAround)
        {
            holder = std::make_unique<WrapperHolder> (*editor);
            onDesktop = holder.get();
        }

        onDesktop->addToDesktop (0, (void*) parent);
        onDesktop->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        ASSERT_TRUE (RealInput::pumpUntil ([this] { return isViewable (peerWindow()); }, 5000)) << "the editor's window never showed";

        // The window manager's frame and focus for the new host window, and the window's events
        // they set off, land first: a click on a frame of another size would miss.
        ASSERT_TRUE (RealInput::pumpUntil ([this] { return frameFits() && hasFocus (parent); }, 5000))
            << "the host window never got its frame and the focus";
        ASSERT_TRUE (settle()) << "the window's events never settled";
        takeHostKeys();
    }

    /** The window under the root holding the host window (a window manager's frame, or the
        window itself) covers it wholly.
    */
    bool frameFits() const
    {
        const auto frame = topLevelOf (parent);
        ::Window root = 0, child = 0;
        int fx = 0, fy = 0, px = 0, py = 0;
        unsigned int fw = 0, fh = 0, pw = 0, ph = 0, border = 0, depth = 0;

        if (XGetGeometry (x, frame, &root, &fx, &fy, &fw, &fh, &border, &depth) == 0
            || XGetGeometry (x, parent, &root, &px, &py, &pw, &ph, &border, &depth) == 0
            || XTranslateCoordinates (x, parent, root, 0, 0, &px, &py, &child) == 0)
            return false;

        return (int) pw == editor->getWidth() && (int) ph == editor->getHeight()
               && juce::Rectangle<int> (fx, fy, (int) fw, (int) fh).contains (juce::Rectangle<int> (px, py, (int) pw, (int) ph));
    }

    /** The window system's focus is on w or a window inside it. */
    bool hasFocus (::Window w) const
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus (x, &focus, &revert);

        for (; focus != 0 && focus != PointerRoot;)
        {
            if (focus == w)
                return true;

            ::Window root = 0, up = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (x, focus, &root, &up, &children, &count) == 0)
                return false;

            if (children != nullptr)
                XFree (children);

            if (up == root)
                return false;

            focus = up;
        }

        return false;
    }

    /** Runs the message loop until every event the display has sent the window so far is
        handled, with what those set off (the focus restoration after a click): a request the
        server has done has its events in the window's connection by the time a round trip on it
        returns.
    */
    static bool settle (int maxMs = 5000)
    {
        return RealInput::pumpUntil ([] {
            XSync (frameworkConnection(), False);
            const auto nothingNew = XEventsQueued (frameworkConnection(), QueuedAlready) == 0 && ! frameworkInputWaits (0);
            handleWindowEventsOnly();
            onyx::test::dispatchPendingMessages();
            return nothingNew;
        },
                                     maxMs);
    }

    /** Waits out the double-click time after the last press, so that the next click never
        counts as the second of two.
    */
    static void waitOutDoubleClick()
    {
        const auto lastDown = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
        RealInput::pumpUntil ([lastDown] {
            return (juce::Time::getCurrentTime() - lastDown).inMilliseconds() > juce::MouseEvent::getDoubleClickTimeout() + 50;
        },
                              juce::MouseEvent::getDoubleClickTimeout() + 1000);
    }

    ::Window peerWindow() const { return (::Window) editor->getPeer()->getNativeHandle(); }

    static ::Display* frameworkConnection() { return juce::XWindowSystem::getInstance()->getDisplay(); }

    /** Waits until input waits on the framework's connection, without handling any. */
    static bool frameworkInputWaits (int maxMs = 2000)
    {
        pollfd fd { ConnectionNumber (frameworkConnection()), POLLIN, 0 };
        return poll (&fd, 1, maxMs) > 0;
    }

    /** Handles the window events waiting for the framework, and no other message: a message the
        window's events posted (the focus restoration after a click) is still due afterwards.
    */
    static void handleWindowEventsOnly()
    {
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (frameworkConnection()));
    }

    /** Delivers the messages posted so far (among them the focus restoration a click set off),
        and no window event.
    */
    static void handleMessagesPostedSoFar()
    {
        auto reached = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([reached] { *reached = true; });
        const auto windowEvents = ConnectionNumber (frameworkConnection());

        for (int i = 0; i < 100 && ! *reached; ++i)
            for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                if (fd != windowEvents)
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);

        EXPECT_TRUE (*reached) << "the messages posted so far never ran";
    }

    static bool handleWindowEventsUntil (const std::function<bool()>& done, int maxMs = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;

        for (;;)
        {
            handleWindowEventsOnly();

            if (done())
                return true;

            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::Thread::sleep (2);
        }
    }

    /** The window under the root that holds w: a window manager's frame, or w itself. */
    ::Window topLevelOf (::Window w) const
    {
        for (;;)
        {
            ::Window root = 0, up = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (x, w, &root, &up, &children, &count) == 0)
                return w;

            if (children != nullptr)
                XFree (children);

            if (up == root || up == 0)
                return w;

            w = up;
        }
    }

    bool isTopLevel (::Window w) const
    {
        ::Window root = 0, up = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        bool found = false;

        if (XQueryTree (x, DefaultRootWindow (x), &root, &up, &children, &count) != 0 && children != nullptr)
        {
            found = std::find (children, children + count, w) != children + count;
            XFree (children);
        }

        return found;
    }

    /** The host destroys its window, and ours inside it with it. */
    void destroyHostWindow()
    {
        XDestroyWindow (x, parent);
        XSync (x, False);
        parent = 0;
    }

    /** The host destroys its window, and the framework handles what follows: the destruction,
        and the window manager's taking down its frame.
    */
    void destroyHostWindowAndHandleTheAftermath()
    {
        const auto frame = topLevelOf (parent);
        destroyHostWindow();
        handleTheAftermath (frame);
    }

    void handleTheAftermath (::Window frame)
    {
        EXPECT_TRUE (handleWindowEventsUntil ([this, frame] {
            XSync (frameworkConnection(), False);
            return ! isTopLevel (frame);
        })) << "the window manager kept the frame";
        handleWindowEventsOnly();
        XSync (frameworkConnection(), False);
        handleWindowEventsOnly();
    }

    /** The host's embedding tells our window that it lost the focus (XEMBED_FOCUS_OUT), and the
        message waits in the framework's queue, alone.
    */
    void queueFocusOut()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            ASSERT_TRUE (settle()) << "the window's events never settled";

            XEvent event {};
            auto& message = event.xclient;
            message.type = ClientMessage;
            message.window = peerWindow();
            message.message_type = XInternAtom (x, "_XEMBED", False);
            message.format = 32;
            message.data.l[0] = CurrentTime;
            message.data.l[1] = xembedFocusOut;
            XSendEvent (x, peerWindow(), False, NoEventMask, &event);
            XSync (x, False);

            // The server sent it to the framework's connection before answering this.
            XSync (frameworkConnection(), False);

            if (XEventsQueued (frameworkConnection(), QueuedAlready) == 1)
                return;
        }

        FAIL() << "other window events kept arriving with the focus-out";
    }

    /** The window system's focus goes to a window of the host's, and the framework handles what
        that sets off.
    */
    void focusHostWindow (::Window w)
    {
        XSetInputFocus (x, w, RevertToPointerRoot, CurrentTime);
        XSync (x, False);
        ASSERT_TRUE (settle()) << "the window's events never settled";
        ASSERT_TRUE (hasFocus (w));
    }

    /** The framework handles the focus-out waiting in its queue, and the host destroys the
        window that has the focus (its window, or one of its own inside) after the framework asked
        which window that is and before it asks what holds it: that question fails.
    */
    void destroyWhileTheFrameworkAsksAboutTheFocus (::Window w)
    {
        const auto frame = topLevelOf (parent);
        const auto failedBefore = onyx::x11::errorsKept (frameworkConnection());

        {
            DestroyedAtTheFrameworksNextRequest destruction (x, w);
            handleWindowEventsOnly();
            ASSERT_TRUE (destruction.destroyed()) << "the framework asked nothing for the focus-out";
        }

        EXPECT_GT (onyx::x11::errorsKept (frameworkConnection()), failedBefore)
            << "the framework's question about the destroyed window did not fail, as it did in the DAW";

        if (w == parent)
        {
            parent = 0;
            handleTheAftermath (frame);
        }
        else
        {
            ASSERT_TRUE (settle()) << "the window's events never settled";
        }
    }

    /** While it lives, the host destroys a window of its own right after the framework's next
        request: as when the host destroys it between two requests of the framework's about it
        (which window has the focus, then what holds that window).
    */
    class DestroyedAtTheFrameworksNextRequest
    {
    public:
        DestroyedAtTheFrameworksNextRequest (Display* hostConnection, ::Window w)
        {
            host = hostConnection;
            window = w;
            previous = XSetAfterFunction (frameworkConnection(), afterRequest);
        }

        ~DestroyedAtTheFrameworksNextRequest()
        {
            XSetAfterFunction (frameworkConnection(), previous);
            window = 0;
        }

        bool destroyed() const { return window == 0; }

    private:
        static int afterRequest (Display*)
        {
            if (window != 0)
            {
                XDestroyWindow (host, window);
                XSync (host, False);
                window = 0;
            }

            return 0;
        }

        static inline Display* host = nullptr;
        static inline ::Window window = 0;
        int (*previous) (Display*) = nullptr;
    };

    bool isViewable (::Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes (x, w, &a) != 0 && a.map_state == IsViewable;
    }

    /** A point of a component in JUCE's logical screen coordinates, found through the window
        system: the peer's own idea of its screen position lags behind the host window's moves
        (a window manager puts it into a frame).
    */
    juce::Point<int> screenPoint (juce::Component& c, juce::Point<int> local) const
    {
        const auto inEditor = editor->getLocalPoint (&c, local);
        const auto scale = editor->getPeer()->getPlatformScaleFactor();
        const auto inWindow = (editor->getPeer()->getComponent().getLocalPoint (editor.get(), inEditor).toDouble() * scale).roundToInt();
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates (x, peerWindow(), DefaultRootWindow (x), inWindow.x, inWindow.y, &rx, &ry, &child);
        return juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (rx, ry));
    }

    /** Real clicks on a point of a component; a single click waits out the double-click time
        first, so that it never counts as the second of two.
    */
    void click (juce::Component& c, juce::Point<int> local, int clicks = 1)
    {
        if (clicks == 1)
            waitOutDoubleClick();

        const auto clickCounter = juce::Desktop::getInstance().getMouseButtonClickCounter();
        input.clickAt (screenPoint (c, local), clicks);
        ASSERT_TRUE (RealInput::pumpUntil ([clickCounter, clicks] {
            return juce::Desktop::getInstance().getMouseButtonClickCounter() >= clickCounter + clicks;
        })) << "the clicks never arrived";

        // The window's focus handling that the clicks set off.
        ASSERT_TRUE (settle()) << "the window's events never settled";
    }

    void type (const char* text)
    {
        input.typeText (text);
        ASSERT_TRUE (settle()) << "the window's events never settled";
    }

    void press (unsigned long keySym)
    {
        input.pressKey (keySym);
        ASSERT_TRUE (settle()) << "the window's events never settled";
    }

    /** Forgets the keys the host window has had so far. */
    void takeHostKeys()
    {
        XSync (x, False);
        XEvent event;

        while (XCheckWindowEvent (x, parent, KeyPressMask | KeyReleaseMask, &event))
        {
        }
    }

    /** The key codes of the key presses (2) and releases (3) the host window had since the last
        look, in order: {type, key code}.
    */
    std::vector<std::pair<int, unsigned int>> hostKeys()
    {
        // A key the editor passes on is at the server before its handling of the key returns.
        settle();
        XSync (x, False);
        std::vector<std::pair<int, unsigned int>> keys;
        XEvent event;

        while (XCheckWindowEvent (x, parent, KeyPressMask | KeyReleaseMask, &event))
            keys.emplace_back (event.type, event.xkey.keycode);

        return keys;
    }

    unsigned int keyCodeOf (unsigned long keySym) const { return XKeysymToKeycode (x, keySym); }

    float plainValue (const char* parameterId) const
    {
        const auto* p = processor.parameters.getParameter (parameterId);
        return p->convertFrom0to1 (p->getValue());
    }

    static inline std::unique_ptr<onyx::test::ScopedWindowManager> windowManager;
    static inline Display* hostConnection = nullptr;

    std::optional<HostErrorHandler> hostHandler;

    RealInput input;
    Display* x = nullptr;
    ::Window parent = 0;
    std::unique_ptr<OnyxSummingAudioProcessorEditor> editor;
    std::unique_ptr<WrapperHolder> holder;
};

constexpr int xKeyPress = 2; // X.h's KeyPress, undefined above for juce::KeyPress
} // namespace

// A click opens the box with its text selected and the keys go into it: an exact value typed
// and committed with Return, then a value typed and thrown away with Esc. Every click is a fresh
// one in a window that the window manager has just taken the focus from.
TEST_F (EmbeddedEditor, AClickOnAValueBoxTakesTheTypingReturnCommitsAndEscCancels)
{
    ASSERT_NO_FATAL_FAILURE (embed());
    auto* view = dynamic_cast<ChannelView*> (editor->getView());
    ASSERT_NE (view, nullptr);
    auto& box = view->getToneKnob().valueEntry;
    const auto centre = box.getLocalBounds().getCentre();

    for (const auto* typed : { "40", "62.5", "7" })
    {
        SCOPED_TRACE (typed);
        ASSERT_NO_FATAL_FAILURE (click (box, centre));
        ASSERT_TRUE (box.isEditing());
        EXPECT_TRUE (box.getEditor().hasKeyboardFocus (false)) << "the open box has the keys (its border lit)";

        ASSERT_NO_FATAL_FAILURE (type (typed));
        EXPECT_EQ (box.getEditor().getText(), juce::String (typed)) << "the typing replaced the selected text";
        ASSERT_NO_FATAL_FAILURE (press (RealInput::returnKey));
        EXPECT_FALSE (box.isEditing());
        EXPECT_NEAR (plainValue (onyx::ids::tone), juce::String (typed).getFloatValue(), 1e-3f);
    }

    ASSERT_NO_FATAL_FAILURE (click (box, centre));
    ASSERT_TRUE (box.isEditing());
    ASSERT_NO_FATAL_FAILURE (type ("90"));
    ASSERT_NO_FATAL_FAILURE (press (RealInput::escapeKey));
    EXPECT_FALSE (box.isEditing()) << "Esc closes the box";
    EXPECT_NEAR (plainValue (onyx::ids::tone), 7.0f, 1e-3f) << "and throws the typing away";
}

// On the Bus's lane rack: a double-click on a lane's name renames it (Return keeps the name, Esc
// throws it away), a click on its trim value takes an exact trim, and a click on the lane lets the
// arrow keys step its trim.
TEST_F (EmbeddedEditor, ALaneRenameAndAnExactTrimTakeTheTypingAndArrowsStepTheLane)
{
    OnyxSummingAudioProcessor channel { registry };
    processor.setMode (1);
    ASSERT_NO_FATAL_FAILURE (embed());

    auto* rack = onyx::test::findDescendant<LaneRack> (*editor);
    ASSERT_NE (rack, nullptr);
    runFrames (*editor, 100.0f); // the rack picks up the Channel's lane
    ASSERT_EQ (rack->laneCount(), 1);

    const auto parts = [rack] { return onyx::BusLaneParts::of (rack->laneBounds (0)); };
    const auto nameSpot = [&] { return parts().name.getCentre().withX (parts().name.getX() + 20.0f).roundToInt(); };
    auto& rename = rack->getRenameEditor();
    auto& trimEntry = rack->getTrimEditor();
    const auto trimDb = [&channel] {
        const auto* p = channel.parameters.getParameter (onyx::ids::trim);
        return p->convertFrom0to1 (p->getValue());
    };

    ASSERT_NO_FATAL_FAILURE (click (*rack, nameSpot(), 2));
    ASSERT_TRUE (rename.isVisible()) << "the double-click opens the rename field";
    EXPECT_TRUE (rename.hasKeyboardFocus (false)) << "and it has the keys";
    ASSERT_NO_FATAL_FAILURE (type ("Keys"));
    ASSERT_NO_FATAL_FAILURE (press (RealInput::returnKey));
    EXPECT_FALSE (rename.isVisible());
    EXPECT_EQ (channel.getLabel(), "Keys");

    ASSERT_NO_FATAL_FAILURE (click (*rack, nameSpot(), 2));
    ASSERT_TRUE (rename.isVisible());
    ASSERT_NO_FATAL_FAILURE (type ("Nope"));
    ASSERT_NO_FATAL_FAILURE (press (RealInput::escapeKey));
    EXPECT_FALSE (rename.isVisible()) << "Esc closes the rename field";
    EXPECT_EQ (channel.getLabel(), "Keys") << "and keeps the name";

    ASSERT_NO_FATAL_FAILURE (click (*rack, parts().value.getCentre().roundToInt()));
    ASSERT_TRUE (trimEntry.isVisible()) << "a click on the trim value opens the exact entry";
    EXPECT_TRUE (trimEntry.hasKeyboardFocus (false));
    ASSERT_NO_FATAL_FAILURE (type ("-3"));
    ASSERT_NO_FATAL_FAILURE (press (RealInput::returnKey));
    EXPECT_FALSE (trimEntry.isVisible());
    EXPECT_NEAR (trimDb(), -3.0f, 0.051f);

    ASSERT_NO_FATAL_FAILURE (click (*rack, nameSpot()));
    EXPECT_TRUE (rack->hasKeyboardFocus (false)) << "the clicked rack has the keys";
    ASSERT_NO_FATAL_FAILURE (press (RealInput::rightKey));
    const auto stepped = trimDb();
    EXPECT_GT (stepped, -3.0f + 0.01f) << "right steps the selected lane's trim up";
    ASSERT_NO_FATAL_FAILURE (press (RealInput::leftKey));
    EXPECT_LT (trimDb(), stepped - 0.01f) << "left steps it down";
}

// A key the window does not use goes on to the host's window, with its release, whatever the
// last click focused (or with nothing clicked, the pointer just over the window); a key the window
// uses stays in it. Both ways the VST3 wrapper may put the editor into the host's window.
TEST_F (EmbeddedEditor, KeysTheWindowDoesNotUseReachTheHostWindow)
{
    struct Case
    {
        const char* what;
        Embedding embedding;
        std::function<juce::Point<int> (ChannelView&)> clickAt; // in the view; none: no click
    };

    const Case cases[] = {
        { "pointer over the window, nothing clicked", Embedding::editorItself, nullptr },
        { "after a click on a knob", Embedding::editorItself, [] (ChannelView& v) {
             auto& knob = v.getToneKnob();
             return v.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre());
         } },
        { "after a click on the backdrop", Embedding::editorItself, [] (ChannelView& v) {
             // The first spot, row by row, where no control lies.
             for (int down = 60; down < v.getHeight(); down += 10)
                 for (int across = 20; across < v.getWidth(); across += 10)
                     if (v.getComponentAt (across, down) == &v)
                         return juce::Point<int> (across, down);

             return juce::Point<int>();
         } },
        { "held by the wrapper's component, nothing clicked", Embedding::holderAround, nullptr },
        { "held by the wrapper's component, after a click on a knob", Embedding::holderAround, [] (ChannelView& v) {
             auto& knob = v.getCompKnob();
             return v.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre());
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        ASSERT_NO_FATAL_FAILURE (embed (c.embedding));

        auto* view = dynamic_cast<ChannelView*> (editor->getView());
        ASSERT_NE (view, nullptr);

        if (c.clickAt)
        {
            const auto spot = c.clickAt (*view);
            ASSERT_EQ (view->getComponentAt (spot) == view, juce::String (c.what).contains ("backdrop"));
            ASSERT_NO_FATAL_FAILURE (click (*view, spot));
        }
        else
        {
            input.moveMouseTo (screenPoint (*view, view->getLocalBounds().getCentre()));
            ASSERT_TRUE (settle());
        }

        takeHostKeys();
        ASSERT_NO_FATAL_FAILURE (press (RealInput::spaceKey));
        const auto space = keyCodeOf (RealInput::spaceKey);
        EXPECT_EQ (hostKeys(), (std::vector<std::pair<int, unsigned int>> { { xKeyPress, space }, { KeyRelease, space } }))
            << "space reaches the host window, then its release";

        const auto bypass = plainValue (onyx::ids::bypass);
        ASSERT_NO_FATAL_FAILURE (press ('b'));
        EXPECT_NE (plainValue (onyx::ids::bypass), bypass) << "B is the window's own key";
        EXPECT_TRUE (hostKeys().empty()) << "and stays in the window";
    }
}

// A host hides a plug-in window by unmapping its own window around it: the frames stop within a
// quarter second, from the display's blanks and the watchdog alike, and start again as quickly
// once the host shows the window again.
TEST_F (EmbeddedEditor, AWindowTheHostHidStopsItsFramesAndShowingItStartsThemAgain)
{
    ASSERT_NO_FATAL_FAILURE (embed());
    auto& watchdog = editor->getWatchdog();
    constexpr double blank = 1.0 / 60.0;

    // Blanks at 60 Hz and the watchdog's ticks at 30 Hz for some seconds: the frame times.
    const auto run = [&] (double seconds) {
        std::vector<double> frames;

        for (int i = 0; i < juce::roundToInt (seconds / blank); ++i)
        {
            now += blank;
            const auto before = editor->getFrameCount();
            editor->handleVBlank (now);

            if (i % 2 == 1)
                watchdog.timerCallback();

            if (editor->getFrameCount() > before)
                frames.push_back (now);
        }

        return frames;
    };

    EXPECT_GE (run (0.5).size(), 29u) << "a showing window draws every blank";

    XUnmapWindow (x, parent);
    XSync (x, False);
    ASSERT_FALSE (isViewable (peerWindow()));
    const auto hiddenAt = now;
    const auto whileHidden = run (1.0);
    const auto late = std::count_if (whileHidden.begin(), whileHidden.end(), [hiddenAt] (double t) {
        return t - hiddenAt > onyx::ShowingCheck::checkInterval + 1.0e-9;
    });
    EXPECT_EQ (late, 0) << "frames later than a quarter second after the host hid the window, of " << whileHidden.size();

    XMapWindow (x, parent);
    XSync (x, False);
    ASSERT_TRUE (RealInput::pumpUntil ([this] { return isViewable (peerWindow()); }));
    const auto shownAt = now;
    const auto whileShown = run (1.0);

    ASSERT_FALSE (whileShown.empty()) << "no frames after the host showed the window again";
    EXPECT_LE (whileShown.front() - shownAt, onyx::ShowingCheck::checkInterval + blank + 1.0e-9);
    EXPECT_GE (whileShown.size(), 40u);
}

// The viewability check asked right after a click, before the click was handled: the click still
// reaches its control, with no further input to wake the window's event loop.
TEST_F (EmbeddedEditor, AClickFollowedAtOnceByTheViewabilityCheckReachesItsControl)
{
    ASSERT_NO_FATAL_FAILURE (embed());
    auto* view = dynamic_cast<ChannelView*> (editor->getView());
    ASSERT_NE (view, nullptr);
    auto& box = view->getToneKnob().valueEntry;
    const auto spot = screenPoint (box, box.getLocalBounds().getCentre());

    input.moveMouseTo (spot);
    ASSERT_TRUE (settle());
    waitOutDoubleClick();

    const auto clicks = juce::Desktop::getInstance().getMouseButtonClickCounter();
    input.clickAt (spot);
    ASSERT_TRUE (frameworkInputWaits()) << "the click never reached the window's connection";

    // What the click sets off at once (the window manager's focus change) comes meanwhile, as
    // when the check falls a moment after a click in a host.
    juce::Thread::sleep (100);

    now += 1.0; // the check's interval is over: it asks the window system
    EXPECT_TRUE (editor->isShowingOnScreen());

    EXPECT_TRUE (RealInput::pumpUntil ([clicks] { return juce::Desktop::getInstance().getMouseButtonClickCounter() > clicks; }))
        << "the click waits unhandled";
    EXPECT_TRUE (RealInput::pumpUntil ([&box] { return box.isEditing(); })) << "the click opens the box";
}

// The host destroys its window (with ours inside it), or a window of its own that has the focus,
// at moments nobody chooses: from the window's opening to its closing, the host's error handler
// sees no error of the product's connections, the framework's included. A GTK host would exit at
// the first. In a GTK DAW the framework, handling the embedding's focus-out, asked which window
// had the focus and then what held that window, which the host destroyed in between.
TEST_F (EmbeddedEditor, AHostWindowDestroyedUnderTheEditorRaisesNoErrorForTheHost)
{
    struct Case
    {
        const char* what;
        std::function<void()> before;  // with the host's windows still there
        std::function<void()> destroy; // the host destroys a window; none: its window, at once
        std::function<void()> editors; // the editor's part afterwards
    };

    const auto toneBox = [this]() -> kestrel7::ui::ParameterValueEntry& {
        return dynamic_cast<ChannelView&> (*editor->getView()).getToneKnob().valueEntry;
    };

    ::Window hostsOwn = 0; // a window of the host's beside ours in its window

    const Case cases[] = {
        { "right after a click, its focus restoration still due",
          [&] {
              auto& box = toneBox();
              const auto spot = screenPoint (box, box.getLocalBounds().getCentre());
              waitOutDoubleClick();
              input.clickAt (spot);

              // The window's events only: the restoration the click set off is still due.
              ASSERT_TRUE (handleWindowEventsUntil ([&box] {
                  return box.isEditing() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
              })) << "the click never arrived";

              // As the focus-in that the click set off moves the focus under a window manager.
              juce::Component::unfocusAllComponents();
          },
          nullptr,
          [] { handleMessagesPostedSoFar(); } },
        { "during key forwarding",
          [&] {
              // Space is the host's: its press goes on to the host's window.
              ASSERT_TRUE (editor->getHostWindow().passKeyToHost (juce::KeyPress (juce::KeyPress::spaceKey)));
              EXPECT_EQ (hostKeys().size(), 1u) << "the press reached the host's window";
          },
          nullptr,
          [&] {
              // Its release, and another key, follow after the host's window went.
              editor->getHostWindow().passKeyReleasesToHost();
              EXPECT_FALSE (editor->getHostWindow().passKeyToHost (juce::KeyPress (juce::KeyPress::F5Key))) << "a key for a window gone";
          } },
        { "before the viewability check",
          nullptr,
          nullptr,
          [&] {
              now += 1.0; // the check's interval is over: it asks the window system
              EXPECT_FALSE (editor->isShowingOnScreen()) << "a window gone is not showing";
          } },
        { "with the embedding's focus-out waiting",
          [&] { queueFocusOut(); },
          nullptr,
          nullptr },
        { "the host's window, with the focus, as the framework handles the focus-out",
          [&] {
              ASSERT_NO_FATAL_FAILURE (focusHostWindow (parent));
              queueFocusOut();
          },
          [&] { destroyWhileTheFrameworkAsksAboutTheFocus (parent); },
          nullptr },
        { "the host's own window with the focus, as the framework handles the focus-out",
          [&] {
              hostsOwn = XCreateSimpleWindow (x, parent, 0, 0, 20, 20, 0, 0, 0);
              XMapWindow (x, hostsOwn);
              XSync (x, False);
              ASSERT_NO_FATAL_FAILURE (focusHostWindow (hostsOwn));
              queueFocusOut();
          },
          [&] { destroyWhileTheFrameworkAsksAboutTheFocus (hostsOwn); },
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        hostHandler.emplace();
        ASSERT_NO_FATAL_FAILURE (embed());
        const auto opened = HostErrorHandler::errors().size();

        if (c.before)
            c.before();

        ASSERT_FALSE (HasFatalFailure());

        if (c.destroy)
            c.destroy();
        else
            destroyHostWindowAndHandleTheAftermath();

        ASSERT_FALSE (HasFatalFailure());
        const auto destroyed = HostErrorHandler::errors().size();

        if (c.editors)
            c.editors();

        XSync (frameworkConnection(), False);
        const auto editorsPart = HostErrorHandler::errors().size();

        closeEditor();
        XSync (frameworkConnection(), False);
        handleWindowEventsOnly();

        EXPECT_TRUE (HostErrorHandler::errors().empty())
            << "errors the host's handler saw, at the opening:" << HostErrorHandler::describe (0, opened)
            << "; before and at the destruction:" << HostErrorHandler::describe (opened, destroyed)
            << "; in the editor's part:" << HostErrorHandler::describe (destroyed, editorsPart)
            << "; at the closing:" << HostErrorHandler::describe (editorsPart);
    }
}

// Whatever a host or another plug-in does with the process's error handler once the window is
// open, the host's handler sees the errors of the host's own connection, each once, and none of
// the product's.
TEST_F (EmbeddedEditor, TheHostsHandlerSeesItsOwnErrorsAndNoneOfTheWindowsWhateverIsSetOnceItOpened)
{
    struct Case
    {
        const char* what;
        std::function<void (std::optional<ChainedErrorHandler>&)> arrange;
    };

    const Case cases[] = {
        { "the host's handler as it was when the window opened", [] (auto&) {} },
        { "the host sets its handler again", [] (auto&) { HostErrorHandler::setAgain(); } },
        { "another plug-in chains its handler on top", [] (auto& other) { other.emplace(); } },
        { "another plug-in chains its handler on top and takes it off again", [] (auto& other) {
             other.emplace();
             other.reset();
         } },
        { "another plug-in chains its handler on top, then the host sets its own again", [] (auto& other) {
             other.emplace();
             HostErrorHandler::setAgain();
         } },
    };

    constexpr int getWindowAttributes = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        hostHandler.emplace();
        ASSERT_NO_FATAL_FAILURE (embed());

        std::optional<ChainedErrorHandler> otherPlugIns;
        c.arrange (otherPlugIns);

        // The host's own mistake, on its own connection: a question about a window it destroyed.
        const auto gone = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (x, gone);
        XWindowAttributes attributes {};
        EXPECT_EQ (XGetWindowAttributes (x, gone, &attributes), 0);

        // The product's: the host destroys its window as the framework asks about it.
        ASSERT_NO_FATAL_FAILURE (focusHostWindow (parent));
        ASSERT_NO_FATAL_FAILURE (queueFocusOut());
        ASSERT_NO_FATAL_FAILURE (destroyWhileTheFrameworkAsksAboutTheFocus (parent));

        closeEditor();
        XSync (frameworkConnection(), False);
        handleWindowEventsOnly();
        otherPlugIns.reset();

        EXPECT_EQ (HostErrorHandler::errors(), (std::vector<HostErrorHandler::Error> { { getWindowAttributes, BadWindow, false } }))
            << "errors the host's handler saw:" << HostErrorHandler::describe();
    }
}

// As the product's library goes, a connection of its own still open is given back: its errors
// reach the process's handler again. A connection closed while kept takes all of it along, and
// one opened later (perhaps at the same address) is kept afresh.
TEST (X11Errors, AKeptConnectionsErrorsReachNoHandlerUntilItIsGivenBack)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    HostErrorHandler host;

    const auto askAboutAWindowGone = [] (Display* d) {
        const auto gone = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (d, gone);
        XWindowAttributes attributes {};
        XGetWindowAttributes (d, gone, &attributes);
        XSync (d, False);
    };

    auto* connection = XOpenDisplay (nullptr);
    ASSERT_NE (connection, nullptr);
    ASSERT_TRUE (onyx::x11::keepErrorsFromHost (connection));
    askAboutAWindowGone (connection);
    EXPECT_TRUE (HostErrorHandler::errors().empty()) << "errors the host's handler saw:" << HostErrorHandler::describe();
    EXPECT_EQ (onyx::x11::errorsKept (connection), 1u);

    onyx::x11::stopKeepingErrors (connection);
    askAboutAWindowGone (connection);
    EXPECT_EQ (HostErrorHandler::errors().size(), 1u) << "the error of the connection given back reaches the host's handler";
    XCloseDisplay (connection);

    for (int i = 0; i < 3; ++i)
    {
        auto* another = XOpenDisplay (nullptr);
        ASSERT_NE (another, nullptr);
        ASSERT_TRUE (onyx::x11::keepErrorsFromHost (another));
        askAboutAWindowGone (another);
        XCloseDisplay (another);
    }

    EXPECT_EQ (HostErrorHandler::errors().size(), 1u) << "errors the host's handler saw:" << HostErrorHandler::describe();
}

// A plug-in's framework opens its connection to the display as its message thread starts, before
// it makes the first instance, and a host may never open the product's window. Once an instance
// is made, wherever it was made and whether or not it still lives, a request of the framework's
// that fails there (it reads the desktop's settings window, which another program owns and may
// close at any moment) reaches no handler of the host's, while the host's own errors still do.
TEST (X11Errors, TheFrameworksConnectionIsKeptFromTheFirstInstanceOnWithNoWindowOpened)
{
    if (! onyx::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // As the plug-in's message thread does as it starts.
    auto* framework = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (framework, nullptr);

    using Instance = std::unique_ptr<OnyxSummingAudioProcessor>;

    // As a host makes instances on a thread of its own while the plug-in's message thread runs.
    const auto onAHostsThread = [] (onyx::group::Registry& registry, bool deleteThere) {
        Instance made;
        std::thread hosts ([&] {
            made = std::make_unique<OnyxSummingAudioProcessor> (registry);

            if (deleteThere)
                made.reset();
        });
        hosts.join();
        return made;
    };

    struct Case
    {
        const char* what;
        std::function<Instance (onyx::group::Registry&)> make;
    };

    const Case cases[] = {
        { "made on the message thread", [] (onyx::group::Registry& registry) { return std::make_unique<OnyxSummingAudioProcessor> (registry); } },
        { "made on a host's thread", [&] (onyx::group::Registry& registry) { return onAHostsThread (registry, false); } },
        { "made and deleted on a host's thread before the message thread got to it",
          [&] (onyx::group::Registry& registry) { return onAHostsThread (registry, true); } },
    };

    constexpr int getWindowAttributes = 3;
    auto* host = XOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr);
    const auto settingsAtom = XInternAtom (framework, "_XSETTINGS_SETTINGS", False);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Whatever kept the connection before (an earlier case, or a window of an earlier test in
        // this process) gives it back: it is as the framework opened it.
        onyx::x11::stopKeepingErrors (framework);
        HostErrorHandler hostHandler;
        onyx::group::Registry registry;

        auto instance = c.make (registry);
        onyx::test::dispatchPendingMessages();

        // The settings program closes its window just as the framework reads it.
        const auto settingsWindow = XCreateSimpleWindow (host, DefaultRootWindow (host), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (host, settingsWindow);
        XSync (host, False);

        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        EXPECT_NE (XGetWindowProperty (framework, settingsWindow, settingsAtom, 0, 1, False, AnyPropertyType, &type, &format, &items, &left, &data), Success);

        if (data != nullptr)
            XFree (data);

        XSync (framework, False);
        EXPECT_EQ (onyx::x11::errorsKept (framework), 1u) << "the framework's request failed, and was kept";

        // The host's own mistake, on its own connection: a question about the same window.
        XWindowAttributes attributes {};
        EXPECT_EQ (XGetWindowAttributes (host, settingsWindow, &attributes), 0);

        instance.reset();

        EXPECT_EQ (HostErrorHandler::errors(), (std::vector<HostErrorHandler::Error> { { getWindowAttributes, BadWindow, false } }))
            << "errors the host's handler saw:" << HostErrorHandler::describe();
    }

    XCloseDisplay (host);
}
