// The framework's X11 declarations (its window system and its table of Xlib functions, loaded at
// run time) are only visible with this set before its first header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/host/HostWindow.h"
#include "editor/host/X11Errors.h"
#include "engine/WindowSystemErrors.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace onyx
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // X.h's KeyPress, which the framework's headers undefine for the sake of juce::KeyPress.
    constexpr int xKeyPressEvent = 2;

    // The framework's Linux mark on the codes of keys outside Latin-1 (arrows, F keys).
    constexpr int extendedKeyModifier = 0x10000000;

    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    ::Window windowOf (juce::ComponentPeer& peer)
    {
        return (::Window) peer.getNativeHandle();
    }

    // The key the framework made a code from, back as a key symbol: the inverse of its own
    // translation (see its isKeyCurrentlyDown).
    KeySym keySymFor (int keyCode)
    {
        if ((keyCode & extendedKeyModifier) != 0)
            return (KeySym) (0xff00 | (keyCode & 0xff));

        if (keyCode == juce::KeyPress::tabKey || keyCode == juce::KeyPress::returnKey
            || keyCode == juce::KeyPress::escapeKey || keyCode == juce::KeyPress::backspaceKey)
            return (KeySym) (0xff00 | keyCode);

        // Characters beyond Latin-1 have the key symbols of their code points.
        if (keyCode > 0xff)
            return (KeySym) (0x01000000 | keyCode);

        return (KeySym) keyCode;
    }

    /** A connection to the window system of the editor's own, for the questions it asks and the
        keys it sends on.

        On the framework's connection every round trip reads whatever input waits on it into
        Xlib's queue, and the framework's event loop, which waits on the connection itself, then
        leaves it there until more input comes: a click read by a question asked between two
        events went unhandled. Here input never arrives (the connection asks for none). A request
        about a window the host has just destroyed (its own, with ours inside it) fails here as
        anywhere; its error is kept from the process's handler, which in a plug-in is the host's
        (a GTK host exits on any), and counted for ask(). One per process, closed at the
        framework's shutdown before its window system (and the Xlib it loaded) goes. Message
        thread.
    */
    class Questions : private juce::DeletedAtShutdown
    {
    public:
        /** The connection, opened at the first call once the framework has its own; null
            without one, when the display refuses another client, or when its errors could not be
            kept from the host.
        */
        static Questions* get()
        {
            if (instance == nullptr)
                if (auto* framework = frameworkDisplay())
                    instance = new Questions (DisplayString (framework));

            return instance != nullptr && instance->display != nullptr && instance->keptFromHost ? instance : nullptr;
        }

        /** Runs requests (a callable taking the display) and waits until the server has done
            them; true when none of them failed.
        */
        template <typename Requests>
        bool ask (Requests&& requests)
        {
            auto* x = juce::X11Symbols::getInstance();
            const auto failedBefore = x11::errorsKept (display);

            requests (display);

            // Errors of requests without a reply arrive by now.
            x->xSync (display, False);

            // Events the server sends every client: a new keyboard mapping is taken in, the
            // rest dropped.
            while (x->xPending (display) > 0)
            {
                XEvent event;
                x->xNextEvent (display, &event);

                if (event.type == MappingNotify)
                    x->xRefreshKeyboardMapping (&event.xmapping);
            }

            return x11::errorsKept (display) == failedBefore;
        }

    private:
        explicit Questions (const char* displayName)
            : display (juce::X11Symbols::getInstance()->xOpenDisplay (displayName)),
              keptFromHost (x11::keepErrorsFromHost (display))
        {
        }

        ~Questions() override
        {
            if (display != nullptr)
                juce::X11Symbols::getInstance()->xCloseDisplay (display);

            instance = nullptr;
        }

        ::Display* const display;
        const bool keptFromHost;

        static inline Questions* instance = nullptr;
    };

    // The window holding ours when that is a host's window, asked now; 0 for a top-level window
    // (under the root, or in a window manager's frame). Inside Questions::ask.
    ::Window hostWindowOf (::Display* d, ::Window ours)
    {
        auto* x = juce::X11Symbols::getInstance();
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (x->xQueryTree (d, ours, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            x->xFree (children);

        if (parent == 0 || parent == root)
            return 0;

        // A window manager puts each top-level window into a frame of its own and marks the window
        // itself with WM_STATE; a window inside a host's window has no such mark.
        if (const auto wmState = x->xInternAtom (d, "WM_STATE", True); wmState != 0)
        {
            juce::XWindowSystemUtilities::GetXProperty state (d, ours, wmState, 0, 1, false, AnyPropertyType);

            if (state.success && state.actualType != 0)
                return 0;
        }

        return parent;
    }

    // Sends a key event to the host's window as the window system would deliver it there had our
    // window not been in the way: at the pointer, with the modifiers held now, passed up to the
    // host's windows around it when that one does not ask for keys. The host's window is asked
    // again, as the host may have put ours into another or destroyed its own; false when no key
    // went.
    bool sendKey (::Window ours, unsigned int xKeyCode, bool down)
    {
        auto* questions = Questions::get();

        if (questions == nullptr)
            return false;

        bool sent = false;

        const auto fine = questions->ask ([&] (::Display* d) {
            auto* x = juce::X11Symbols::getInstance();
            const auto host = hostWindowOf (d, ours);

            if (host == 0)
                return;

            ::Window root = 0, child = 0;
            int rootX = 0, rootY = 0, hostX = 0, hostY = 0;
            unsigned int mask = 0;

            if (x->xQueryPointer (d, host, &root, &child, &rootX, &rootY, &hostX, &hostY, &mask) == 0)
                return;

            XEvent event {};
            auto& key = event.xkey;
            key.type = down ? xKeyPressEvent : KeyRelease;
            key.display = d;
            key.window = host;
            key.root = root;
            key.subwindow = ours;
            key.time = CurrentTime;
            key.x = hostX;
            key.y = hostY;
            key.x_root = rootX;
            key.y_root = rootY;
            key.state = mask;
            key.keycode = xKeyCode;
            key.same_screen = True;

            sent = x->xSendEvent (d, host, True, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
        });

        return fine && sent;
    }

    enum class WindowState
    {
        unknown, // no connection to ask on
        gone,    // destroyed, by the host with its own around it
        hidden,  // it or a window around it unmapped
        viewable
    };

    WindowState stateOf (::Window w)
    {
        auto* questions = Questions::get();

        if (questions == nullptr || w == 0)
            return WindowState::unknown;

        XWindowAttributes attributes {};
        Status got = 0;

        if (! questions->ask ([&] (::Display* d) { got = juce::X11Symbols::getInstance()->xGetWindowAttributes (d, w, &attributes); }) || got == 0)
            return WindowState::gone;

        // IsViewable means mapped with every ancestor mapped.
        return attributes.map_state == IsViewable ? WindowState::viewable : WindowState::hidden;
    }

    std::atomic<bool> wakePosted { false };
}

void* HostWindow::getHostWindow()
{
    auto* peer = editor.getPeer();

    if (peer == nullptr)
        return nullptr;

    if (peer->getNativeHandle() == peerHandle)
        return hostHandle;

    peerHandle = peer->getNativeHandle();
    hostHandle = nullptr;

    auto* questions = Questions::get();

    if (questions == nullptr || peerHandle == nullptr)
        return nullptr;

    ::Window host = 0;

    if (questions->ask ([&] (::Display* d) { host = hostWindowOf (d, windowOf (*peer)); }))
        hostHandle = (void*) host;

    return hostHandle;
}

bool HostWindow::passKeyToHost (const juce::KeyPress& key)
{
    auto* questions = Questions::get();

    if (getHostWindow() == nullptr || questions == nullptr)
        return false;

    const auto keyCode = key.getKeyCode();
    unsigned int xKeyCode = 0;

    if (! questions->ask ([&] (::Display* d) { xKeyCode = juce::X11Symbols::getInstance()->xKeysymToKeycode (d, keySymFor (keyCode)); })
        || xKeyCode == 0)
        return false;

    if (! sendKey ((::Window) peerHandle, xKeyCode, true))
        return false;

    const auto held = std::any_of (heldKeys.begin(), heldKeys.end(), [xKeyCode] (const HeldKey& k) { return k.xKeyCode == xKeyCode; });

    if (! held)
        heldKeys.push_back ({ keyCode, xKeyCode });

    return true;
}

void HostWindow::passKeyReleasesToHost()
{
    if (heldKeys.empty())
        return;

    auto* host = getHostWindow();

    for (auto it = heldKeys.begin(); it != heldKeys.end();)
    {
        if (juce::KeyPress::isKeyCurrentlyDown (it->keyCode))
        {
            ++it;
            continue;
        }

        if (host != nullptr)
            sendKey ((::Window) peerHandle, it->xKeyCode, false);

        it = heldKeys.erase (it);
    }
}

bool HostWindow::isViewable (juce::ComponentPeer& peer)
{
    // Without a connection to ask on, the window counts as showing.
    const auto state = stateOf (windowOf (peer));
    return state == WindowState::viewable || state == WindowState::unknown;
}

bool HostWindow::isMinimised (juce::ComponentPeer& peer)
{
    auto* questions = Questions::get();

    if (questions == nullptr)
        return false;

    // As the framework reads it (a window manager's WM_STATE of IconicState), on our connection.
    bool minimised = false;

    questions->ask ([&] (::Display* d) {
        auto* x = juce::X11Symbols::getInstance();
        const auto wmState = x->xInternAtom (d, "WM_STATE", True);

        if (wmState == 0)
            return;

        juce::XWindowSystemUtilities::GetXProperty state (d, windowOf (peer), wmState, 0, 64, false, wmState);

        if (state.success && state.actualType == wmState && state.actualFormat == 32 && state.numItems > 0)
        {
            unsigned long value = 0;
            std::memcpy (&value, state.data, sizeof (value));
            minimised = value == IconicState;
        }
    });

    return minimised;
}

void HostWindow::handOnWaitingEvents()
{
    auto* d = frameworkDisplay();

    if (d == nullptr)
        return;

    int waiting = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = juce::X11Symbols::getInstance()->xEventsQueued (d, QueuedAlready);
    }

    if (waiting <= 0 || wakePosted.exchange (true))
        return;

    // The framework's own handler for its connection takes every event queued, as when the
    // connection becomes readable.
    juce::MessageManager::callAsync ([] {
        wakePosted = false;

        if (auto* display = frameworkDisplay())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    });
}
#else
void* HostWindow::getHostWindow()
{
    return nullptr;
}

bool HostWindow::passKeyToHost (const juce::KeyPress&)
{
    return false;
}

void HostWindow::passKeyReleasesToHost()
{
}

bool HostWindow::isViewable (juce::ComponentPeer&)
{
    return true;
}

bool HostWindow::isMinimised (juce::ComponentPeer& peer)
{
    return peer.isMinimised();
}

void HostWindow::handOnWaitingEvents()
{
}
#endif

//==============================================================================
HostWindow::HostWindow (juce::Component& editorToServe)
    : editor (editorToServe)
{
    // A request of the framework's that fails (about a window the host destroyed a moment ago)
    // must end in no error handler of the host's. Each instance has the connection kept as it is
    // made; the window asks again at once, on the message thread, in case it opens first.
    keepWindowSystemErrorsFromHost();
    editor.addMouseListener (this, true);
}

HostWindow::~HostWindow()
{
    editor.removeMouseListener (this);

    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);
}

void HostWindow::topLevelChanged()
{
    // The editor's window may be the process's first, and the framework's connection new.
    keepWindowSystemErrorsFromHost();

    auto* top = editor.getTopLevelComponent();

    if (top == topLevel.getComponent())
        return;

    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);

    topLevel = top != &editor ? top : nullptr;

    if (topLevel != nullptr)
        topLevel->addKeyListener (this);
}

bool HostWindow::keysPassedTheEditor() const
{
    // Keys go to the focused component, then up through its parents.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused == &editor || editor.isParentOf (focused);
}

bool HostWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys that passed the editor on their way up have been dealt with there.
    if (keysPassedTheEditor() || getHostWindow() == nullptr)
        return false;

    return editor.keyPressed (key);
}

bool HostWindow::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown && ! keysPassedTheEditor())
        passKeyReleasesToHost();

    return false;
}

void HostWindow::noteClick (const juce::MouseEvent&)
{
    if (getHostWindow() == nullptr)
        return;

    // Called after the clicked control's own handler: the focus is where the click means it.
    clickFocus = juce::Component::getCurrentlyFocusedComponent();

    // Runs after the window events already waiting, which include the focus-in this click
    // caused: the framework's window code takes the focus and waits for the server's answer
    // before it hands the click on.
    triggerAsyncUpdate();
}

void HostWindow::handleAsyncUpdate()
{
    auto* wanted = clickFocus.getComponent();
    clickFocus = nullptr;

    if (wanted == nullptr || wanted->hasKeyboardFocus (false))
        return;

    for (auto* c = wanted; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return;

    // The host may have hidden or destroyed its window (and ours with it) since the click: the
    // framework's focus calls below would ask about a window that is gone, an error the host's
    // handler sees. Asked on our own connection, which such an error never leaves.
    auto* peer = wanted->getPeer();

    if (peer == nullptr || ! isViewable (*peer))
        return;

    // Only a move the window's own focus-in made is undone: to nothing, or to another part of
    // the same window. A menu or another window that took the focus keeps it.
    auto* now = juce::Component::getCurrentlyFocusedComponent();
    auto* top = editor.getTopLevelComponent();

    if (now != nullptr && now != top && ! top->isParentOf (now))
        return;

    wanted->grabKeyboardFocus();

    // The framework's focus calls wait for the server's answers, reading the input waiting
    // meanwhile into its queue, where its event loop would not see it.
    handOnWaitingEvents();
}

} // namespace onyx
