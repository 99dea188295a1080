#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace onyx
{

/** The editor's side of a native window of the host's that holds it: on Linux a plug-in window
    is an X11 window the host owns, with the framework's window for the editor inside it. The
    window-system calls of the editor sit here, so another platform's form can sit beside them.

    Two habits of the framework's X11 window code need help in such a window:
    - Every click takes the window system's focus for the window, and the framework handles the
      focus-in that this causes only after the click: by then the click has put the keyboard
      focus on a control (an opened value box or rename field, the lane rack), and handling the
      focus-in moves it to the window or to whatever held it when the window last lost the focus.
      Under a window manager, which gives the focus to the host's window at every click, this
      happens at every click; the field shows open but never sees a key. The control a click
      leaves focused gets the focus back once the window's events of that click are handled.
    - Keys reach the window whenever it has the focus or the pointer is over it, and the host
      never sees them: keys the editor does not use go on to the host's window, as if the
      editor's window were not there (so space still runs the host's transport).
    Top-level windows (the standalone app, the tests' own windows) are left alone.

    Its questions to the window system go on a connection of its own, never the framework's:
    there they would leave input unhandled in the framework's queue. A request about a window the
    host has just destroyed fails, on either connection and whoever made it; such errors are kept
    from the host's error handler (see X11Errors.h), the framework's from the first instance on.
    Message thread only.
*/
class HostWindow : private juce::MouseListener,
                   private juce::KeyListener,
                   private juce::AsyncUpdater
{
public:
    /** Watches the clicks in the editor (which must outlive this). */
    explicit HostWindow (juce::Component& editorToServe);
    ~HostWindow() override;

    /** Hands a key the editor did not use to the host's window; false when the editor is not
        in one (or the key has no key code there), and the key is then left unused.
    */
    bool passKeyToHost (const juce::KeyPress& key);

    /** A key went up: sends the host the release of every key handed to it that is up now. */
    void passKeyReleasesToHost();

    /** Call when the editor's top-level component may have changed: where the host's wrapper
        holds the editor in a component of its own, keys with nothing focused go to that
        component, and from there to the editor.
    */
    void topLevelChanged();

    /** The host's window holding the editor's window, as a native handle; null for a top-level
        window or no window. Asks the window system once per window of the editor.
    */
    void* getHostWindow();

    /** False when the window or any window around it is unmapped (a host hides a plug-in window
        by unmapping its own). A round trip to the window system: keep it rare.
    */
    static bool isViewable (juce::ComponentPeer& peer);

    /** True when a window manager has minimised the window. A round trip: keep it rare. */
    static bool isMinimised (juce::ComponentPeer& peer);

    /** Has the framework handle the window events already read from the window system and left
        waiting in its queue. Its event loop wakes only when new input arrives, and every request
        that waits for the server's answer (its own too) reads whatever input came meanwhile into
        that queue: called where such requests were made outside its handling of events, a click
        read there is not left waiting for the next. Cheap when nothing waits.
    */
    static void handOnWaitingEvents();

private:
    void noteClick (const juce::MouseEvent&);
    void mouseDown (const juce::MouseEvent& e) override { noteClick (e); }
    void mouseUp (const juce::MouseEvent& e) override { noteClick (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { noteClick (e); }

    bool keysPassedTheEditor() const;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    void handleAsyncUpdate() override;

    struct HeldKey
    {
        int keyCode;           // the framework's code, to ask whether it is still down
        unsigned int xKeyCode; // the window system's code the host was sent
    };

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> topLevel;
    juce::Component::SafePointer<juce::Component> clickFocus; // where the last click left the focus
    void* peerHandle = nullptr;                               // the window the host window was looked up for
    void* hostHandle = nullptr;
    std::vector<HeldKey> heldKeys;

    JUCE_DECLARE_NON_COPYABLE (HostWindow)
};

} // namespace onyx
