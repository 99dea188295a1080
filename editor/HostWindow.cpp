// The framework's X11 declarations (its window system and its table of Xlib functions, loaded at
// run time) are only visible with this set before its first header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HostWindow.h"

#include <algorithm>

namespace onyx
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // X.h's KeyPress, which the framework's headers undefine for the sake of juce::KeyPress.
    constexpr int xKeyPressEvent = 2;

    // The framework's Linux mark on the codes of keys outside Latin-1 (arrows, F keys).
    constexpr int extendedKeyModifier = 0x10000000;

    ::Display* display()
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

    // Sends a key event to the host's window as the window system would deliver it there had our
    // window not been in the way: at the pointer, with the modifiers held now, passed up to the
    // host's windows around it when that one does not ask for keys.
    void sendKey (::Window host, ::Window ours, unsigned int xKeyCode, bool down)
    {
        auto* d = display();
        auto* x = juce::X11Symbols::getInstance();

        if (d == nullptr)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;

        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, hostX = 0, hostY = 0;
        unsigned int mask = 0;
        x->xQueryPointer (d, host, &root, &child, &rootX, &rootY, &hostX, &hostY, &mask);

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

        x->xSendEvent (d, host, True, down ? KeyPressMask : KeyReleaseMask, &event);
        x->xFlush (d);
    }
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

    auto* d = display();

    if (d == nullptr || peerHandle == nullptr)
        return nullptr;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (x->xQueryTree (d, windowOf (*peer), &root, &parent, &children, &count) == 0)
        return nullptr;

    if (children != nullptr)
        x->xFree (children);

    if (parent == 0 || parent == root)
        return nullptr;

    // A window manager puts each top-level window into a frame of its own and marks the window
    // itself with WM_STATE; a window inside a host's window has no such mark.
    if (const auto wmState = x->xInternAtom (d, "WM_STATE", True); wmState != 0)
    {
        juce::XWindowSystemUtilities::GetXProperty state (d, windowOf (*peer), wmState, 0, 1, false, AnyPropertyType);

        if (state.success && state.actualType != 0)
            return nullptr;
    }

    hostHandle = (void*) parent;
    return hostHandle;
}

bool HostWindow::passKeyToHost (const juce::KeyPress& key)
{
    auto* host = getHostWindow();
    auto* d = display();

    if (host == nullptr || d == nullptr)
        return false;

    const auto keyCode = key.getKeyCode();
    unsigned int xKeyCode = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        xKeyCode = juce::X11Symbols::getInstance()->xKeysymToKeycode (d, keySymFor (keyCode));
    }

    if (xKeyCode == 0)
        return false;

    sendKey ((::Window) host, (::Window) peerHandle, xKeyCode, true);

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
            sendKey ((::Window) host, (::Window) peerHandle, it->xKeyCode, false);

        it = heldKeys.erase (it);
    }
}

bool HostWindow::isViewable (juce::ComponentPeer& peer)
{
    auto* d = display();

    if (d == nullptr)
        return true;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};

    // IsViewable means mapped with every ancestor mapped; a failed question counts as showing.
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (d, windowOf (peer), &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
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
#endif

//==============================================================================
HostWindow::HostWindow (juce::Component& editorToServe)
    : editor (editorToServe)
{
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

    if (wanted == nullptr || wanted->hasKeyboardFocus (false) || ! wanted->isShowing())
        return;

    // Only a move the window's own focus-in made is undone: to nothing, or to another part of
    // the same window. A menu or another window that took the focus keeps it.
    auto* now = juce::Component::getCurrentlyFocusedComponent();
    auto* top = editor.getTopLevelComponent();

    if (now != nullptr && now != top && ! top->isParentOf (now))
        return;

    wanted->grabKeyboardFocus();
}

} // namespace onyx
