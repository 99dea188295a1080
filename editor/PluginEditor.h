#pragma once

#include "editor/FramePacer.h"
#include "editor/host/HostWindow.h"
#include "editor/host/ShowingCheck.h"
#include "editor/look/ColourTween.h"
#include "editor/look/OnyxLookAndFeel.h"
#include "editor/views/OnyxView.h"

#include "kestrel7/ui/FrameWatchdog.h"
#include "kestrel7/ui/RendererChoice.h"
#include "kestrel7/ui/ShortcutList.h"
#include "kestrel7/ui/ShortcutSheet.h"
#include "kestrel7/ui/UiOptions.h"

#include "tessel/updates/UpdateStatusOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class OnyxSummingAudioProcessor;

namespace onyx::test
{
struct EditorProbe;
}

/** The plug-in window. It shows the view of the processor's mode (the Channel's on a track, the
    Bus's on the master), follows mode changes with a new view, the mode's accent (tweened while
    on screen) and the mode's size and limits, and drives its view once per frame from the
    display's vertical blank, with the kit's frame watchdog standing in when no blanks arrive.
    The host owns it and destroys it before the processor. Message thread only.
*/
class OnyxSummingAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    /** A clock in seconds that never runs backwards (the high-resolution monotonic counter by
        default); tests pass their own to drive frames by hand.
    */
    using Clock = kestrel7::ui::FrameWatchdog::Clock;

    /** Accessible title and description of the window. */
    static constexpr const char* accessibleTitle = "Tessel Onyx Summing";
    static constexpr const char* accessibleDescription = "Analog-console summing system: Channel instances on every track, one Bus on the master";

    /** How long the accent takes to follow a mode change on screen, ms. */
    static constexpr float accentTweenMs = 280.0f;

    explicit OnyxSummingAudioProcessorEditor (OnyxSummingAudioProcessor& processor, Clock clock = {});
    ~OnyxSummingAudioProcessorEditor() override;

    //==============================================================================
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Creates or replaces the view when the processor's mode differs from the one shown, or
        when there is no view yet.
    */
    void rebuildView();

    /** Gives the look the accent and its lighter variant and repaints the window; once the
        accent has arrived (no tween running), every component hears of the look's change.
    */
    void applyAccentColour (juce::Colour accent);

    /** One frame: picks up a mode change, moves the accent tween, ticks the view. dtMs is the
        frame interval in ms.
    */
    void advanceFrame (float dtMs);

    /** A vertical blank stamped t seconds on the editor's clock: drives a frame by the frame
        pacing rule while the window is on screen, else only picks up a mode change.
    */
    void handleVBlank (double t);

    /** True while the window is showing on screen (minimisation is looked at every 250 ms).
        Frames and the update notice ask it.
    */
    bool isShowingOnScreen() const;

    /** A frame from the watchdog: advances while on screen. */
    void watchdogTick (float dtMs);

    /** Adds the OPTIONS items and "Keyboard shortcuts..." to a menu; handed to every view as
        its options callback. Holds only weak references, so an item chosen after the window
        closed does nothing.
    */
    void addOptionsItems (juce::PopupMenu& menu);

    //==============================================================================
    // Keyboard shortcuts and the shortcut sheet

    /** "?" opens the sheet, Esc closes it; otherwise the first row whose key press matches
        runs its action. Keys for a focused text editor, and every key but Esc while the sheet
        is open, are left alone. In a host's window, keys left alone (but those for a text
        editor) go on to the host's window and count as used.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    /** A key going up: the release of a key handed to the host goes after it. */
    bool keyStateChanged (bool isKeyDown) override;

    /** The framework's traversal, except that a click on a spot that takes no keys (the
        backdrop, a label) focuses the window itself instead of the first control that would:
        a control the user did not click must not take the keys (space would open the group
        chip's menu or solo a lane instead of reaching the host).
    */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** While the shortcut sheet shows, a control of the view that takes the keyboard focus
        gives it straight back to the sheet: the window getting the focus back hands it to the
        control that had it before, and a control under the sheet (the lane rack) would use Esc,
        arrows or Space itself.
    */
    void keepFocusOnSheet();

    /** Opens the shortcut sheet over the whole window with a fresh copy of the rows, and gives
        it the keyboard focus.
    */
    void showShortcutSheet();

    /** The kit's CONTROLS rows, then the product's rows and key actions. */
    const kestrel7::ui::ShortcutList& getShortcuts() const noexcept { return shortcuts; }

    /** The sheet, or null until it was first opened. */
    kestrel7::ui::ShortcutSheet* getShortcutSheet() const noexcept { return shortcutSheet.get(); }

    //==============================================================================
    /** The view on screen (null only during a rebuild). */
    onyx::OnyxView* getView() const noexcept { return view.get(); }

    /** The mode of the view on screen; -1 before the first. */
    int getShownMode() const noexcept { return shownMode; }

    /** The window's look and feel. */
    onyx::OnyxLookAndFeel& getOnyxLookAndFeel() noexcept { return lookAndFeel; }

    /** The accent tween (its target is the mode's accent). */
    const onyx::ColourTween& getAccentTween() const noexcept { return accentTween; }

    /** The update notice: above the view, over the whole window. */
    tessel::updates::UpdateStatusOverlay* getStatusOverlay() const noexcept { return statusOverlay.get(); }

    /** The options (tooltips and settings) of this window. */
    kestrel7::ui::UiOptions& getUiOptions() noexcept { return uiOptions; }

    /** The host's window around this one, when there is one. */
    onyx::HostWindow& getHostWindow() noexcept { return hostWindow; }

    /** The fallback frame clock. */
    kestrel7::ui::FrameWatchdog& getWatchdog() noexcept { return watchdog; }

    /** The vertical-blank pacing state. */
    const onyx::FramePacer& getFramePacer() const noexcept { return pacer; }

    /** Frames advanced so far, and the interval of the last one in ms. */
    int getFrameCount() const noexcept { return frameCount; }
    float getLastFrameInterval() const noexcept { return lastFrameMs; }

private:
    friend struct onyx::test::EditorProbe;

    void onRemoteTrimGesture();

    /** True while the view is the Bus's and shows its two-Bus warning. */
    bool busWarningShown() const;

    /** Tells the Bus view whether the update chip shows and gives the chip the place the Bus
        header keeps for it; each frame, so either one appearing moves the other. */
    void shareTheBusHeader();

    //==============================================================================
    // Keyboard shortcuts
    void buildShortcutList();

    /** A function object that runs a member of this editor while the editor still exists. */
    std::function<void()> whileAlive (void (OnyxSummingAudioProcessorEditor::*member)());

    void toggleSoloAction();
    void toggleMuteAction();
    void toggleABAction();
    void toggleBypassAction();
    std::function<void()> openShortcutSheetAction();
    void toggleParameter (const char* parameterId);

    OnyxSummingAudioProcessor& processorRef;
    onyx::OnyxLookAndFeel lookAndFeel;
    kestrel7::ui::RendererChoice rendererChoice;
    kestrel7::ui::UiOptions uiOptions;
    std::unique_ptr<onyx::OnyxView> view;
    std::unique_ptr<tessel::updates::UpdateStatusOverlay> statusOverlay;

    // Keyboard shortcuts: the rows are built once; the sheet is made at its first opening.
    kestrel7::ui::ShortcutList shortcuts;
    std::unique_ptr<kestrel7::ui::ShortcutSheet> shortcutSheet;

    int shownMode = -1;
    onyx::ColourTween accentTween;
    Clock clock;
    onyx::FramePacer pacer;
    int frameCount = 0;
    float lastFrameMs = 0.0f;
    kestrel7::ui::FrameWatchdog watchdog;
    juce::VBlankAttachment vblank;
    mutable onyx::ShowingCheck showingCheck;
    onyx::HostWindow hostWindow { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnyxSummingAudioProcessorEditor)
};
