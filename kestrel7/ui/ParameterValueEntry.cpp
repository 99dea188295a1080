/*
 * Implements the exact-value box. Paint shows the plain value that the attachment's callback
 * caches, and a hidden editor is shown by beginEditing and hidden by commitEdit or cancelEdit.
 * Typed values pass textToValue, a range check and snapping, then applyValue wraps them in one
 * begin, set and end on the parameter. Wheel and arrow steps go through the GestureCoalescer
 * instead, which is flushed before the editor opens or a reset is applied. Owner hooks and host
 * callbacks may delete the entry, so each path that calls out holds a SafePointer and stops once
 * it turns null.
 */
#include "kestrel7/ui/ParameterValueEntry.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/GestureModifiers.h"
#include "kestrel7/ui/NumberParsing.h"

#include <cmath>
#include <limits>

namespace kestrel7::ui
{

namespace
{
    constexpr int maxValueTextLength = 64;
    const juce::Colour invalidBorderColour { 0xffff8677 };

    // Layout sizes round to the nearest integer with ties to even, so that a scale of 1.5 puts
    // every edge where the unscaled design rounds it too.
    int roundEven (float x)
    {
        // std::nearbyint follows the current rounding mode, by default nearest with halves to
        // even: at scale 1.5, 9 × 1.5 = 13.5 gives 14 and 3 × 1.5 = 4.5 gives 4.
        return static_cast<int> (std::nearbyint (x));
    }

    // A normalised value the parameter already holds, within float precision.
    bool holdsValue (float current, float target)
    {
        // Equal within one float epsilon relative to the larger magnitude; the min() test covers
        // differences too small to be normal. For example, 0.5 and the next float above it differ
        // by epsilon × 0.5 and count as held.
        const auto difference = std::abs (current - target);
        return difference < std::numeric_limits<float>::min()
               || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (current), std::abs (target));
    }
}

// The attachment's callback caches each plain value it reports for paint; the first arrives from
// sendInitialUpdate at the end of this constructor.
ParameterValueEntry::ParameterValueEntry (juce::RangedAudioParameter& parameterToEdit, const juce::String& displayName)
    : parameter (&parameterToEdit),
      name (displayName),
      attachment (parameterToEdit, [this] (float plainValue) { displayedValue = plainValue; repaint(); })
{
    setName (name);
    setTitle (name);
    setWantsKeyboardFocus (true);
    setTooltip (name);

    // The parameter's text function takes a normalised value, so the plain value is snapped to a
    // legal value and converted to 0..1 first.
    valueToText = [this] (float plainValue) {
        const auto& range = parameter->getNormalisableRange();
        return parameter->getText (range.convertTo0to1 (range.snapToLegalValue (plainValue)), maxValueTextLength);
    };
    // No unit is passed, so text such as "3 dB" leaves characters after the number and is refused
    // unless the owner replaces textToValue.
    textToValue = [] (const juce::String& text) { return parseNumberWithUnit (text, {}); };

    editor.setName (name + " exact value");
    editor.setFont (glass::makeFont (14.0f * scale, false));
    // Remembered so that resized rebuilds the editor font only when scale has changed since.
    editorFontScale = scale;
    editor.setJustification (juce::Justification::centredLeft);
    editor.setMultiLine (false);
    editor.setSelectAllWhenFocused (true);
    editor.onReturnKey = [this] { commitEdit(); };
    editor.onEscapeKey = [this] { cancelEdit(); };
    // The framework reports the focus loss later, through the message queue: by then the editor
    // may hold the focus again (a window handling its own activation late takes the focus from
    // the editor that a click had just opened, and the click's focus is given back).
    editor.onFocusLost = [this] {
        // Ignored when the edit is already closed, or when the focus is back in the editor or one
        // of its children.
        if (! editing || editor.hasKeyboardFocus (true))
            return;

        // Changed text that cannot be committed while blocked stays in the open editor; unchanged
        // text falls through and simply closes.
        if (editor.getText() != editStartText && isBlocked())
            return;

        // Leaving the box with a refused value throws the value away.
        if (! commitEdit())
            cancelEdit();
    };
    editor.onTextChange = [this] {
        // Typing after a refusal clears the refusal.
        if (! invalid || editor.getText() != errorText)
            clearError();

        repaint();
    };
    // Added hidden; beginEditing shows it.
    addChildComponent (editor);

    // Wheel and arrow steps apply to this same parameter for the whole life of the entry.
    coalescer.setParameter (parameter);
    attachment.sendInitialUpdate();
    // Pushes the default colours into the editor before any setColours call.
    applyColours();
}

ParameterValueEntry::~ParameterValueEntry()
{
    // Tearing down moves the focus; that must not commit half-typed text.
    editor.onFocusLost = nullptr;
    // Ends a wheel or key gesture still open, so the host gets its end before the entry goes.
    coalescer.flush();
}

bool ParameterValueEntry::isBlocked() const
{
    // Empty means not blocked. Unlike canInteract, this never calls beforeInteraction.
    return allowInteraction && ! allowInteraction();
}

void ParameterValueEntry::setColours (juce::Colour background, juce::Colour textColourToUse, juce::Colour accent)
{
    backgroundColour = background;
    textColour = textColourToUse;
    accentColour = accent;
    applyColours();
    repaint();
}

void ParameterValueEntry::applyColours()
{
    editor.setColour (juce::TextEditor::backgroundColourId, backgroundColour);
    editor.setColour (juce::TextEditor::textColourId, textColour);
    // Both outlines are transparent because paint draws the box's own border around the editor.
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    // The selection is the accent at alpha 0x4c out of 0xff, about 30%.
    editor.setColour (juce::TextEditor::highlightColourId, accentColour.withAlpha (static_cast<juce::uint8> (0x4c)));
}

bool ParameterValueEntry::canInteract()
{
    // The hook is copied before the call: it may delete the entry and the member with it, and the
    // copy keeps the callable alive while it runs.
    if (auto before = beforeInteraction)
    {
        juce::Component::SafePointer<ParameterValueEntry> safe (this);
        before();

        // Deleted by the hook: false tells the caller to touch no members.
        if (safe == nullptr)
            return false;
    }

    return allowInteraction ? allowInteraction() : true;
}

void ParameterValueEntry::beginEditing()
{
    // isBlocked comes before canInteract, so a blocked entry never runs beforeInteraction.
    if (! isEnabled() || editing || isBlocked() || ! canInteract())
        return;

    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // The gesture end may run host callbacks that delete or block the entry, hence the check after
    // it.
    coalescer.flush();

    if (safe == nullptr || isBlocked())
        return;

    clearError();
    editing = true;
    // Kept so that commitEdit can recognise unchanged text and close without a gesture.
    editStartText = valueToText (displayedValue);
    editor.setText (editStartText, false);
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    // Selected after the focus moves, so the first keystroke replaces the whole value.
    editor.selectAll();
    repaint();
}

bool ParameterValueEntry::commitEdit()
{
    if (! editing)
        return true;

    const auto typed = editor.getText();

    // Unchanged text finishes even while blocked, since nothing would be sent.
    if (typed == editStartText)
    {
        cancelEdit();
        return true;
    }

    // Returns false with the editor open and no error marked, so the typed text is kept for a
    // later commit.
    if (isBlocked())
        return false;

    // Without textToValue, every changed text is refused.
    const auto value = textToValue ? textToValue (typed) : std::optional<float>();
    const auto& range = parameter->getNormalisableRange();

    // The range is checked before snapping: a value just outside it is refused even when
    // snapping would bring it inside, so what was typed is never silently changed.
    if (value.has_value() && std::isfinite (*value) && *value >= range.start && *value <= range.end)
    {
        // With a range of 0 to 10 and an interval of 0.5, a typed 3.3 passes the check and becomes
        // 3.5.
        const auto snapped = range.snapToLegalValue (*value);
        // The editor is closed before applyValue, whose host callbacks may delete the entry.
        editing = false;
        clearError();
        editor.setVisible (false);

        // Always handed on, even when it equals the displayed text's value: the display can be
        // stale after host automation, and applyValue sends nothing for a value already held.
        juce::Component::SafePointer<ParameterValueEntry> safe (this);
        applyValue (snapped);

        if (safe != nullptr)
            repaint();

        return true;
    }

    invalid = true;
    errorText = typed;
    // Both ends go through valueToText, so the range reads in the same format as the displayed
    // value.
    const auto message = "Invalid value. Enter " + valueToText (range.start) + " to " + valueToText (range.end);
    editor.setTooltip (message);
    setDescription (message);
    // Without a name row, resized narrows the editor to leave room for the "!" marker.
    resized();
    repaint();
    return false;
}

void ParameterValueEntry::cancelEdit()
{
    // editing is cleared before the editor hides, so a focus-lost call caused by hiding returns at
    // once instead of committing.
    editing = false;
    clearError();
    editor.setVisible (false);
    repaint();
}

void ParameterValueEntry::clearError()
{
    // resized runs only when the state actually flips, since the editor's width depends on
    // invalid.
    const auto wasInvalid = invalid;
    invalid = false;
    errorText.clear();
    setDescription ({});
    editor.setTooltip (getTooltip());

    if (wasInvalid)
        resized();
}

void ParameterValueEntry::applyValue (float plainValue)
{
    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    auto* const p = parameter; // the entry may be deleted by the host's gesture callbacks
    const auto& range = p->getNormalisableRange();
    // The snapped normalised target is compared with the current normalised value, so resetting to
    // a value already held sends no gesture.
    const auto target = range.convertTo0to1 (range.snapToLegalValue (plainValue));

    if (holdsValue (p->getValue(), target))
        return;

    // The end is sent whenever the begin was sent, even if the entry went away inside it; only the
    // value itself depends on the entry surviving.
    p->beginChangeGesture();

    if (safe != nullptr)
        p->setValueNotifyingHost (target);

    p->endChangeGesture();
}

void ParameterValueEntry::endInteraction()
{
    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // Flushing may run host callbacks that delete the entry.
    coalescer.flush();

    if (safe != nullptr)
        repaint();
}

//==============================================================================
void ParameterValueEntry::ValueEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    // The box holds a single value: a double-click is for replacing it, never a part of it.
    selectAll();
}

void ParameterValueEntry::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isRightButtonDown() || isBlocked())
        return;

    // Mouse-button flags are masked off and the rest must equal the reset modifier exactly: with
    // the shift and ctrl pair, ctrl plus shift opens the editor instead of resetting.
    const auto modifiers = e.mods.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers;

    if (modifiers != getGestureModifiers().resetModifier)
    {
        beginEditing();
        return;
    }

    // A reset click: always the parameter's own default, closing an open editor first.
    if (! canInteract())
        return;

    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // An open editor is dropped without committing its typed text, then any wheel or key gesture
    // ends.
    cancelEdit();
    coalescer.flush();

    if (safe == nullptr || isBlocked())
        return;

    // The default is normalised; it is turned into a plain value because applyValue snaps and
    // normalises again.
    applyValue (parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

void ParameterValueEntry::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (! isEnabled() || editing || e.mods.isAnyMouseButtonDown() || isBlocked())
        return;

    // A return of zero means no whole step yet; keepAlive holds the gesture open without changing
    // the value.
    const auto steps = wheel.consume (details, e.eventTime.toMilliseconds());

    if (steps == 0)
    {
        coalescer.keepAlive();
        return;
    }

    // The wheel's fine step follows shift directly.
    if (canInteract())
        coalescer.nudge (steps, feel, e.mods.isShiftDown());
}

bool ParameterValueEntry::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    // Consumed even when beginEditing declines, so the key is not passed to other handlers.
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        beginEditing();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey) && editing)
    {
        cancelEdit();
        return true;
    }

    const auto raw = key.getModifiers().getRawFlags();

    // Only an unmodified arrow or shift alone steps; ctrl plus up, for example, returns false for
    // other handlers.
    if (raw != 0 && raw != juce::ModifierKeys::shiftModifier)
        return false;

    const auto direction = arrowKeyDirection (key);

    if (direction == 0)
        return false;

    // A blocked arrow still returns true, so the key stops here without changing the value.
    if (! isBlocked() && canInteract())
        coalescer.nudge (direction, feel, raw == juce::ModifierKeys::shiftModifier);

    return true;
}

void ParameterValueEntry::mouseExit (const juce::MouseEvent&)
{
    // The wheel gesture ends as soon as the mouse leaves the box.
    endInteraction();
}

void ParameterValueEntry::focusLost (juce::Component::FocusChangeType)
{
    // Ends an open wheel or key gesture as soon as the focus goes.
    endInteraction();
}

void ParameterValueEntry::enablementChanged()
{
    if (isEnabled())
    {
        repaint();
        return;
    }

    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // Disabling drops an open edit without committing it, then ends any gesture if the entry
    // survived.
    cancelEdit();

    if (safe != nullptr)
        endInteraction();
}

//==============================================================================
void ParameterValueEntry::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto w = getWidth();
    const auto h = getHeight();
    const auto wi = static_cast<float> (juce::jmax (0, w - 1));
    const auto hi = static_cast<float> (juce::jmax (0, h - 1));
    // Inset by half a pixel and one pixel smaller, so one-pixel strokes fall on whole pixels:
    // width 100 gives edges at 0.5 and 99.5.
    const juce::Rectangle<float> box (0.5f, 0.5f, wi, hi);
    constexpr float corner = 4.0f;

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (box, corner);

    g.setColour (glass::Palette::black.withAlpha (static_cast<juce::uint8> (0x47)));
    // A dark line along the top edge and a faint text-coloured one along the bottom, both kept
    // clear of the rounded corners.
    g.drawLine (4.5f, 1.5f, wi + 0.5f - 4.0f, 1.5f);
    g.setColour (textColour.withAlpha (static_cast<juce::uint8> (0x0d)));
    g.drawLine (4.5f, hi - 0.5f, wi - 3.5f, hi - 0.5f);

    const auto focused = hasKeyboardFocus (false) || editor.hasKeyboardFocus (true);
    // Invalid outranks focus, and focus outranks hover.
    const auto border = invalid   ? invalidBorderColour
                        : focused ? accentColour
                                  : textColour.withAlpha (isMouseOver (false) ? 0.45f : 0.16f);
    g.setColour (border);
    g.drawRoundedRectangle (box, corner, (focused || invalid) ? 1.4f : 1.0f);

    const auto padX = roundEven (9.0f * s);
    const auto padY = roundEven (4.0f * s);
    const juce::Rectangle<int> inner (padX, padY, juce::jmax (0, w - 2 * padX), juce::jmax (0, h - 2 * padY));
    // 14 px at scale 1, but never taller than the inner area.
    const auto nameRowHeight = showName ? juce::jmin (inner.getHeight(), roundEven (14.0f * s)) : 0;
    const auto nameRow = inner.withHeight (nameRowHeight);
    const auto valueRow = inner.withTrimmedTop (nameRowHeight);
    const auto markerRoom = roundEven (16.0f * s);

    if (showName)
    {
        g.setColour (textColour.withAlpha (isEnabled() ? 0.65f : 0.3f));
        g.setFont (glass::makeFont (10.0f * s, false).withExtraKerningFactor (0.06f));
        // While invalid, the name stops short of the marker's room.
        const auto width = invalid ? juce::jmax (0, inner.getWidth() - markerRoom) : inner.getWidth();
        g.drawText (name.toUpperCase(), nameRow.withWidth (width), juce::Justification::centredLeft, true);
    }

    if (invalid)
    {
        const auto markerWidth = juce::jmin (inner.getWidth(), roundEven (14.0f * s));
        // The marker sits in the name row when that is shown; otherwise it spans the inner height
        // beside the value.
        const auto markerHeight = showName ? nameRowHeight : inner.getHeight();
        g.setColour (textColour);
        g.setFont (glass::makeFont (12.0f * s, false));
        g.drawText ("!", juce::Rectangle<int> (inner.getRight() - markerWidth, inner.getY(), markerWidth, markerHeight),
                    juce::Justification::centred, false);
    }

    // While editing, the editor shows the text, so the value is not drawn beneath it.
    if (! editing)
    {
        g.setColour (textColour.withAlpha (isEnabled() ? 1.0f : 0.4f));
        g.setFont (glass::makeFont (14.0f * s, false));
        // The value row gives up room for the marker only when no name row holds it.
        const auto width = juce::jmax (0, valueRow.getWidth() - ((invalid && ! showName) ? markerRoom : 0));
        g.drawText (valueToText (displayedValue), valueRow.withWidth (width), juce::Justification::centredLeft, true);
    }
}

void ParameterValueEntry::resized()
{
    const auto s = scale;

    // The editor's text follows a scale the owner changed after construction.
    if (editorFontScale != s)
    {
        editor.applyFontToAllText (glass::makeFont (14.0f * s, false));
        editorFontScale = s;
    }

    const auto padY = roundEven (3.0f * s);
    const auto innerHeight = juce::jmax (0, getHeight() - 2 * padY);
    const auto nameOffset = roundEven (15.0f * s);
    auto top = padY;
    // At scale 1, with the name shown and a height of 40: padY 3, inner 34, top 18, editor height
    // 19.
    auto height = innerHeight;
    auto room = 0;

    if (showName)
    {
        top = padY + nameOffset;
        height = juce::jmax (0, innerHeight - nameOffset);
    }
    else if (invalid)
    {
        // Without a name row the marker shares the value line, so the editor gives up the same 16
        // px (at scale 1) that paint reserves.
        room = roundEven (16.0f * s);
    }

    const auto padX = roundEven (5.0f * s);
    editor.setBounds (padX, top, juce::jmax (0, getWidth() - 2 * padX - room), height);
}

} // namespace kestrel7::ui
