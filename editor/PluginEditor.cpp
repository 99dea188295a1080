#include "editor/PluginEditor.h"

#include "editor/ModeTable.h"
#include "editor/views/BusView.h"
#include "editor/views/ChannelView.h"

#include "engine/PluginProcessor.h"
#include "engine/Product.h"

#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/EditorServices.h"
#include "kestrel7/ui/SharedSettingsFile.h"

namespace
{
constexpr int watchdogFramesPerSecond = 30;
constexpr double watchdogWarmUpSeconds = 0.25;

OnyxSummingAudioProcessorEditor::Clock monotonicSeconds()
{
    return [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
}

// Tooltips are on unless the user switched them off: a missing setting, or no settings file
// at all, counts as on.
bool tooltipsWanted (const kestrel7::ui::UiOptions& options)
{
    const auto& settings = options.getSettings();
    return settings == nullptr
           || settings->getBoolValue (kestrel7::ui::detail::SharedSettingsFile::showTooltipsKey, true);
}
}

//==============================================================================
OnyxSummingAudioProcessorEditor::OnyxSummingAudioProcessorEditor (OnyxSummingAudioProcessor& p, Clock clockToUse)
    : AudioProcessorEditor (p),
      processorRef (p),
      uiOptions (*this, kestrel7::ui::UiOptions::defaultTooltipDelayMs, kestrel7::ui::detail::SharedSettingsFile::getInstance()),
      clock (clockToUse ? std::move (clockToUse) : monotonicSeconds()),
      vblank (this, [this] { handleVBlank (clock()); })
{
    uiOptions.setTooltipsEnabled (tooltipsWanted (uiOptions));

    // The framework's vertical blank carries no time stamp here: each blank is stamped on the
    // editor's clock, which the watchdog shares, so both measure the same time.
    watchdog.clock = clock;
    watchdog.framesPerSecond = watchdogFramesPerSecond;
    watchdog.warmUpSeconds = watchdogWarmUpSeconds;
    watchdog.isActive = [this] { return isShowingOnScreen(); };
    watchdog.onFrame = [this] (float dtMs) { watchdogTick (dtMs); };
    watchdog.start();

    setLookAndFeel (&lookAndFeel);

    // The processor may outlive this editor, and a copy of the callback with it.
    processorRef.onRemoteGestureBegin = [weakThis = SafePointer<OnyxSummingAudioProcessorEditor> (this)] {
        if (weakThis != nullptr)
            weakThis->onRemoteTrimGesture();
    };

    // The update notice, in the warm accent whatever the mode; the version is the build's own.
    statusOverlay = std::make_unique<tessel::updates::UpdateStatusOverlay> (onyx::kProductCode, JucePlugin_VersionString,
                                                                            kestrel7::glass::Palette::amber);

    // No check starts while the window is minimised or its host hides it; the frames' own check
    // answers without a round trip on the framework's connection. The overlay dies with this.
    statusOverlay->isWindowOnScreen = [this] { return isShowingOnScreen(); };

    rebuildView();

    buildShortcutList();

    setWantsKeyboardFocus (true);
    kestrel7::ui::setAccessibleText (*this, accessibleTitle, accessibleDescription);
}

OnyxSummingAudioProcessorEditor::~OnyxSummingAudioProcessorEditor()
{
    processorRef.onRemoteGestureBegin = nullptr;
    setLookAndFeel (nullptr);

    // A menu opened from this window draws with its look, and may stay open a moment after the
    // window went (it closes when it notices its component is gone): it must not keep the look.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && &window->getLookAndFeel() == &lookAndFeel)
            window->setLookAndFeel (nullptr);
}

//==============================================================================
void OnyxSummingAudioProcessorEditor::onRemoteTrimGesture()
{
    if (view != nullptr)
        view->abandonLocalEdits();
}

void OnyxSummingAudioProcessorEditor::rebuildView()
{
    const SafePointer<OnyxSummingAudioProcessorEditor> weakThis (this);
    const auto mode = processorRef.getMode();

    if (mode == shownMode && view != nullptr)
        return;

    const auto hadView = view != nullptr;
    shownMode = mode;

    removeChildComponent (statusOverlay.get());

    // The member is cleared before the old view goes, so nothing reaches a half-destroyed view.
    std::unique_ptr<onyx::OnyxView> oldView (view.release());
    oldView.reset();

    if (weakThis == nullptr)
        return;

    const auto& row = onyx::modeRow (mode);

    if (hadView && isShowingOnScreen())
        accentTween.startTo (row.accent, accentTweenMs);
    else
        accentTween.reset (row.accent);

    applyAccentColour (accentTween.current());

    if (mode == 1)
        view = std::make_unique<BusView> (processorRef);
    else
        view = std::make_unique<ChannelView> (processorRef);

    view->optionsItems = [weakThis] (juce::PopupMenu& menu) {
        if (weakThis != nullptr)
            weakThis->addOptionsItems (menu);
    };
    // Told inside the focus change itself, before any key can reach the control.
    view->onFocusEntered = [weakThis] {
        if (weakThis != nullptr)
            weakThis->keepFocusOnSheet();
    };

    // Only an editor's first view plays its entrance; a replacing view is there at once.
    if (hadView)
    {
        view->entrance.state = onyx::OnyxView::Entrance::finished;
        view->applyEntrance();
    }

    addAndMakeVisible (*view);
    addAndMakeVisible (*statusOverlay);

    // An open shortcut sheet stays in front of the new view, and keeps the keys.
    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
        shortcutSheet->toFront (true);

    kestrel7::ui::setEditorSize (*this, row.width, row.height, row.minWidth, row.minHeight, row.maxWidth, row.maxHeight);

    resized();

    if (weakThis != nullptr)
        repaint();
}

void OnyxSummingAudioProcessorEditor::applyAccentColour (juce::Colour accent)
{
    lookAndFeel.setAccentColours (accent, onyx::lighterAccent (accent));

    // Most controls draw straight from the look; those that keep a colour taken from it (the
    // knobs' value boxes) take it again when told the look changed. Told once the accent has
    // arrived, not at every frame of its tween: the framework rebuilds parts of some controls
    // (a combo box's label) at each such change.
    if (accentTween.isRunning())
        repaint();
    else
        sendLookAndFeelChange();
}

//==============================================================================
void OnyxSummingAudioProcessorEditor::visibilityChanged()
{
    rendererChoice.apply (*this);
}

void OnyxSummingAudioProcessorEditor::parentHierarchyChanged()
{
    rendererChoice.apply (*this);
    hostWindow.topLevelChanged();
}

void OnyxSummingAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (kestrel7::glass::Palette::backdrop);
}

void OnyxSummingAudioProcessorEditor::resized()
{
    const SafePointer<OnyxSummingAudioProcessorEditor> weakThis (this);

    if (view != nullptr)
        view->setBounds (getLocalBounds());

    if (weakThis == nullptr || statusOverlay == nullptr)
        return;

    statusOverlay->setBounds (getLocalBounds());
    statusOverlay->chipArea = onyx::statusChipArea (shownMode, getWidth(), busWarningShown());
    statusOverlay->resized();
}

//==============================================================================
bool OnyxSummingAudioProcessorEditor::isShowingOnScreen() const
{
    return showingCheck.isShowing (*this, clock());
}

void OnyxSummingAudioProcessorEditor::handleVBlank (double t)
{
    // The framework's own window-system calls made outside its event handling (focus changes,
    // its isShowing) can leave input read but unhandled: each frame hands it on.
    onyx::HostWindow::handOnWaitingEvents();

    if (! isShowingOnScreen())
    {
        if (processorRef.getMode() != shownMode)
            rebuildView();

        return;
    }

    if (const auto dt = pacer.acceptBlank (t))
    {
        // The blanks drive frames: the watchdog stays quiet until they stop.
        watchdog.noteExternalFrame();
        advanceFrame (*dt);
    }
}

void OnyxSummingAudioProcessorEditor::watchdogTick (float dtMs)
{
    onyx::HostWindow::handOnWaitingEvents();

    if (isShowingOnScreen())
        advanceFrame (dtMs);
}

void OnyxSummingAudioProcessorEditor::advanceFrame (float dtMs)
{
    const SafePointer<OnyxSummingAudioProcessorEditor> weakThis (this);

    if (processorRef.getMode() != shownMode)
        rebuildView();

    if (weakThis == nullptr)
        return;

    ++frameCount;
    lastFrameMs = dtMs;

    if (accentTween.isRunning())
    {
        if (isShowingOnScreen())
            accentTween.advance (dtMs);
        else
            accentTween.finish();

        applyAccentColour (accentTween.current());
    }

    if (view != nullptr)
        view->tick (dtMs);

    if (weakThis != nullptr)
        shareTheBusHeader();
}

bool OnyxSummingAudioProcessorEditor::busWarningShown() const
{
    const auto* bus = dynamic_cast<const BusView*> (view.get());
    return bus != nullptr && bus->isWarningOfTwoBuses();
}

void OnyxSummingAudioProcessorEditor::shareTheBusHeader()
{
    // The Bus's header holds the update chip beside or above its two-Bus warning, depending on
    // which of them shows: each tells the other.
    auto* bus = dynamic_cast<BusView*> (view.get());

    if (bus == nullptr || statusOverlay == nullptr)
        return;

    bus->setUpdateChipShown (statusOverlay->getChip().label.isNotEmpty());

    if (const auto area = onyx::statusChipArea (shownMode, getWidth(), bus->isWarningOfTwoBuses()); area != statusOverlay->chipArea)
    {
        statusOverlay->chipArea = area;
        statusOverlay->resized();
    }
}

void OnyxSummingAudioProcessorEditor::addOptionsItems (juce::PopupMenu& menu)
{
    uiOptions.addOptionsItems (menu);
    uiOptions.addShortcutsItem (menu, openShortcutSheetAction());
}
