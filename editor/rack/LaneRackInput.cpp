/*
 * Turns the Bus rack's mouse, wheel and key input into lane selection, trim rides, solo toggles
 * and the rename and exact-trim editors; the Channel strip only scrolls. Every trim change runs
 * through trimGesture as begin, moveTo or stepTo, then end, on a lane's handle, and endInteraction
 * clears the drag, the pressed solo, the wheel run and the gesture before anything new starts.
 * Ending a gesture can reach other instances and destroy or reshape the rack, so callers check its
 * result or a weak reference and look their lane up again by handle before trusting an index.
 * Editors open through laneForEditor, one at a time, and commit or cancel by handle.
 */
#include "editor/rack/LaneRack.h"

#include "editor/rack/RemoteTrimGesture.h"
#include "editor/widgets/KnobSpecs.h"
#include "engine/PluginProcessor.h"
#include "engine/dsp/Constants.h"
#include "engine/group/Registry.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/GestureModifiers.h"
#include "kestrel7/ui/NumberParsing.h"

#include <algorithm>
#include <cmath>

using kestrel7::glass::Palette;
using onyx::group::SlotHandle;

namespace
{
// Trim is limited to plus and minus this range, both for drags and for steps and entries.
constexpr float trimRangeDb = onyx::dsp::kTrimRangeDb;

// The widest run of steps that can still change anything: the whole range in fine steps.
constexpr int maxStepsPerRun = 240;

// Outline of the trim editor while its text is refused.
const juce::Colour invalidOutline { 0xffec6660 };
const char* const trimHint = "Channel trim: -12 to +12 dB. Enter commits; Escape cancels.";
const char* const invalidTrimHint = "Invalid trim. Enter a number from -12 to +12 dB; Escape cancels.";

juce::String trimText (float db)
{
    // Values within 0.005 dB of zero print as "0.00" instead of "-0.00"; otherwise two decimals,
    // so 1.236 becomes "1.24".
    return juce::String (std::abs (db) < 0.005f ? 0.0f : db, 2);
}
} // namespace

// Its resetValue is what a double-click on a trim bar sets.
const kestrel7::ui::Feel LaneRack::trimFeel = onyx::widgets::decibelFeel (0.0);

void LaneRack::toggleSolo (const onyx::group::SlotHandle& handle)
{
    auto& registry = processor.getRegistry();
    // Reads the slot's current solo flag and asks for the opposite through the handle-checked
    // call, so a departed Channel is left alone.
    registry.setSoloForHandle (handle, registry.slotRecord (handle.slot).soloed.load (std::memory_order_relaxed) == 0);
}

bool LaneRack::endInteraction()
{
    // trimGesture.end can reach other instances and destroy this rack; the weak reference reports
    // that to the caller.
    const juce::WeakReference<LaneRack> alive (this);
    dragIndex = -1;
    dragTarget = {};
    pressedSolo = {};
    // A later wheel run starts from zero instead of from leftover travel.
    wheel.remainder = 0.0f;
    wheelTarget = {};
    trimGesture.end();
    return alive != nullptr;
}

void LaneRack::stoppedShowing()
{
    if (! endInteraction())
        return;

    // The editors are cancelled, not committed: nobody sees them any more.
    cancelRename();
    cancelTrimEntry();
}

//==============================================================================
// Input (the Bus rack; the Channel strip only scrolls)

void LaneRack::stepTrim (int index, int steps, bool fine)
{
    // A step during a drag would turn the drag's gesture into a stepped one that the idle
    // timer ends under the user's hand.
    if (index < 0 || index >= (int) lanes.size() || steps == 0 || dragIndex >= 0)
        return;

    // Without a run open the step starts from the Channel's trim as it is now: the lane's was
    // read at the last frame, before an exact entry or a reset that may have come since.
    const auto handle = lanes[(size_t) index].handle;
    // Fallback: the trim read at the last frame.
    double current = lanes[(size_t) index].trimDb;

    // An open run on this Channel continues from the gesture's value, so quick steps add up before
    // the registry shows them.
    if (trimGesture.isActiveFor (handle))
        current = trimGesture.value();
    else if (const auto live = processor.getRegistry().readTrimDb (handle))
        current = *live;

    const auto direction = steps > 0 ? 1 : -1;

    // Example: from 0 dB, three coarse steps up give 0.5, 1.0 and 1.5 dB on the feel's grid, each
    // kept inside the trim range; runs longer than 240 steps are cut there.
    for (int i = std::min (std::abs (steps), maxStepsPerRun); --i >= 0;)
        current = kestrel7::ui::stepOnGrid (current, direction, trimFeel, fine, -trimRangeDb, trimRangeDb);

    // The whole run goes out as one stepTo.
    trimGesture.stepTo (handle, (float) current);
}

void LaneRack::mouseExit (const juce::MouseEvent&)
{
    // During a drag the pointer may leave the rack and the ride goes on.
    if (dragIndex >= 0)
        return;

    wheel.remainder = 0.0f;
    // Leaving ends a wheel run and its stepped gesture.
    trimGesture.end();
}

void LaneRack::mouseDown (const juce::MouseEvent& e)
{
    // Only the Bus rack reacts, and only to the left button alone.
    if (! busRack || ! isEnabled() || ! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    const juce::WeakReference<LaneRack> alive (this);
    commitRename();

    // A refused exact entry keeps the click from doing anything, so its hint stays in view.
    if (alive == nullptr || (trimEditor.isVisible() && ! commitTrimEntry()) || alive == nullptr)
        return;

    const auto index = laneAt (e.position);

    if (index < 0)
        return;

    const auto handle = lanes[(size_t) index].handle;
    // The regions are measured before focus changes and ending the interaction, which can rebuild
    // the lanes; the lane is found again by handle below.
    const auto parts = onyx::BusLaneParts::of (laneBounds (index));
    const auto onSolo = parts.solo.contains (e.position);
    const auto onValue = parts.value.contains (e.position);
    const auto onTrim = parts.trim.contains (e.position);

    grabKeyboardFocus();

    if (alive == nullptr || ! endInteraction())
        return;

    const auto found = indexOfHandle (handle);

    if (found < 0 || ! processor.getRegistry().isHandleValid (handle))
        return;

    selected = handle;

    // A solo press only arms the button; mouseUp toggles it if released over the same one.
    if (onSolo)
    {
        pressedSolo = handle;
    }
    else if (onValue)
    {
        beginTrimEntry (found);
        return;
    }
    else if (onTrim && e.getNumberOfClicks() < 2)
    {
        if (! trimGesture.begin (handle) || alive == nullptr)
            return;

        // begin can reach other instances and change the lanes, so the index is looked up again.
        dragIndex = indexOfHandle (handle);

        if (dragIndex < 0)
        {
            trimGesture.end();
            return;
        }

        dragTarget = handle;
        // The drag starts from the gesture's value, the Channel's trim when it began.
        dragValue = trimGesture.value();
        dragLastX = e.position.x;
    }

    repaint();
}

void LaneRack::mouseDrag (const juce::MouseEvent& e)
{
    // A drag event with no button down means the button went up where we could not see it (the
    // window lost the pointer): the mouse-up will never come, so the ride ends here.
    if (! e.mods.isAnyMouseButtonDown() && (dragIndex >= 0 || pressedSolo.slot >= 0))
    {
        endInteraction();
        return;
    }

    if (dragIndex < 0 || dragIndex >= (int) lanes.size())
        return;

    // A lane that moved to another Channel or a gesture ended elsewhere ends the drag.
    if (lanes[(size_t) dragIndex].handle != dragTarget || ! trimGesture.isActiveFor (dragTarget))
    {
        endInteraction();
        return;
    }

    const auto barWidth = onyx::BusLaneParts::of (laneBounds (dragIndex)).trim.getWidth();

    // A bar this narrow would make each pixel too large a change.
    if (barWidth <= 1.0f)
        return;

    const auto fine = (e.mods.getRawFlags() & kestrel7::ui::getGestureModifiers().fineModifier) != 0;
    const auto dx = e.position.x - dragLastX;
    dragLastX = e.position.x;

    if (dx == 0.0f)
        return;

    const auto ratio = fine ? (float) trimFeel.fineDragRatio : 1.0f;
    // The bar's width spans the whole range: with a 96 px bar, 4 px is 2 x 12 / 96 x 4 = 1 dB,
    // scaled by fineDragRatio when fine. dragValue keeps the unsnapped sum so the pointer can move
    // out of a snap zone.
    dragValue = juce::jlimit (-trimRangeDb, trimRangeDb, dragValue + 2.0f * trimRangeDb / barWidth * dx * ratio);
    trimGesture.moveTo (fine ? dragValue : (float) kestrel7::ui::applySnap (dragValue, trimFeel));
}

void LaneRack::mouseUp (const juce::MouseEvent& e)
{
    // Copied because endInteraction clears pressedSolo.
    const auto solo = pressedSolo;

    if (! endInteraction())
        return;

    // Releasing elsewhere or with the right button down cancels the solo press.
    if (solo.slot >= 0 && ! e.mods.isRightButtonDown())
    {
        const auto index = laneAt (e.position);

        if (index >= 0 && lanes[(size_t) index].handle == solo
            && onyx::BusLaneParts::of (laneBounds (index)).solo.contains (e.position))
        {
            toggleSolo (solo);
        }
    }

    repaint();
}

void LaneRack::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! busRack || ! isEnabled() || ! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    const auto index = laneAt (e.position);

    if (index < 0)
        return;

    const auto handle = lanes[(size_t) index].handle;
    const auto parts = onyx::BusLaneParts::of (laneBounds (index));
    selected = handle;

    // A trim reset is a one-shot gesture of begin, move to the reset value, end, so the host sees
    // a single gesture.
    if (parts.trim.contains (e.position))
    {
        const juce::WeakReference<LaneRack> alive (this);

        if (! endInteraction())
            return;

        // An open exact entry is closed without applying it.
        cancelTrimEntry();

        if (trimGesture.begin (handle) && alive != nullptr)
        {
            trimGesture.moveTo ((float) trimFeel.resetValue);

            if (alive != nullptr)
                trimGesture.end();
        }
    }
    else if (parts.name.contains (e.position) && ! parts.solo.contains (e.position))
    {
        beginRename (index);
    }
}

void LaneRack::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // Modified wheels, the right button and an open editor leave the wheel to others.
    if (! isEnabled() || e.mods.isCommandDown() || e.mods.isCtrlDown() || e.mods.isRightButtonDown()
        || renameEditor.isVisible() || trimEditor.isVisible())
        return;

    if (busRack && e.mods.isAltDown())
    {
        // Steps during a drag would hand the drag's gesture to the idle timer.
        if (dragIndex >= 0)
            return;

        const auto index = laneAt (e.position);

        if (index >= 0)
        {
            const auto r = laneBounds (index);
            // Alt+wheel steps trim only over the right part of a lane, at most 148 px; elsewhere
            // it scrolls.
            const auto right = r.withLeft (r.getRight() - std::min (r.getWidth(), 148.0f));

            if (right.contains (e.position))
            {
                const auto handle = lanes[(size_t) index].handle;

                // Moving to another lane throws away wheel travel gathered for the last one.
                if (handle != wheelTarget)
                {
                    wheel.remainder = 0.0f;
                    wheelTarget = handle;
                }

                const auto steps = wheel.consume (details, e.eventTime.toMilliseconds());

                // Travel too small for a step keeps the stepped gesture alive, so the idle timer
                // doesn't end it mid-scroll.
                if (steps != 0)
                    stepTrim (index, steps, e.mods.isShiftDown());
                else
                    trimGesture.keepAlive (handle);

                return;
            }
        }
    }

    // Both axes scroll the lane axis; a deltaY of 0.1 lowers the target by 12 px.
    scrollTarget -= (details.deltaX + details.deltaY) * 120.0f;
    clampScroll();
}

bool LaneRack::keyPressed (const juce::KeyPress& key)
{
    if (! busRack || ! isEnabled())
        return false;

    const auto mods = key.getModifiers();

    // Modified keys and keys while an editor is open go to others.
    if (mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown() || renameEditor.isVisible() || trimEditor.isVisible())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey)
    {
        endInteraction();
        return true;
    }

    const auto arrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                       || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

    // Arrows with no lanes are left unhandled.
    if (arrow && lanes.empty())
        return false;

    // The hand on the mouse owns the ride: arrows wait until the drag ends.
    if (arrow && dragIndex >= 0)
        return true;

    const juce::WeakReference<LaneRack> alive (this);

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (! endInteraction())
            return true;

        const auto current = indexOfHandle (selected);
        // With no selection the first lane is chosen; otherwise one lane up or down, held at the
        // ends, so Up on lane 0 stays on lane 0.
        const auto next = current < 0 ? 0
                                      : juce::jlimit (0, (int) lanes.size() - 1, current + (code == juce::KeyPress::upKey ? -1 : 1));
        selected = lanes[(size_t) next].handle;
        scrollToLane (next);
        repaint();
        return true;
    }

    const auto index = indexOfHandle (selected);

    // The keys below all need a selected lane.
    if (index < 0)
        return false;

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // Right steps up, Left down; Shift gives fine steps.
        stepTrim (index, code == juce::KeyPress::rightKey ? 1 : -1, mods.isShiftDown());

        if (alive != nullptr)
            repaint();

        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        beginTrimEntry (index);
        return true;
    }

    if (code == juce::KeyPress::F2Key)
    {
        beginRename (index);
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        toggleSolo (selected);
        repaint();
        return true;
    }

    return false;
}

void LaneRack::focusGained (FocusChangeType)
{
    // Focusing selects the first lane so arrows have a target at once.
    if (selected.slot < 0 && ! lanes.empty())
        selected = lanes.front().handle;

    repaint();
}

void LaneRack::focusLost (FocusChangeType)
{
    // Losing focus ends any ride; no repaint when the rack is gone.
    if (endInteraction())
        repaint();
}

//==============================================================================
// The two editors

int LaneRack::laneForEditor (int index)
{
    // Out-of-range indices open nothing.
    if (index < 0 || index >= (int) lanes.size())
        return -1;

    const auto handle = lanes[(size_t) index].handle;

    // A lane whose instance has left since the last frame opens nothing: its edits would be refused.
    if (! endInteraction() || ! processor.getRegistry().isHandleValid (handle))
        return -1;

    // Looked up again because ending the interaction can reorder the lanes.
    return indexOfHandle (handle);
}

void LaneRack::beginRename (int index)
{
    const auto found = laneForEditor (index);

    if (found < 0)
        return;

    // Only one editor is open at a time.
    cancelTrimEntry();
    cancelRename();
    renameTarget = lanes[(size_t) found].handle;
    // Kept so commitRename can tell an untouched name from a new one.
    renameEntryText = lanes[(size_t) found].name;
    // No notification is sent, so the font is fitted explicitly on the next line.
    renameEditor.setText (renameEntryText, juce::dontSendNotification);
    fitRenameFont();
    // Return and Escape typed before this opening no longer count.
    renameEditor.opened();
    renameEditor.setVisible (true);
    // After becoming visible, since placeEditors skips hidden editors.
    placeEditors();
    renameEditor.grabKeyboardFocus();
    // Selected so typing replaces the whole name.
    renameEditor.selectAll();
}

void LaneRack::cancelRename()
{
    renameTarget = {};
    renameEditor.setVisible (false);
}

void LaneRack::commitRename()
{
    if (! renameEditor.isVisible())
        return;

    // The target is copied and the editor hidden first, so a focus loss caused by hiding finds it
    // closed and cannot commit twice.
    const auto target = renameTarget;
    const auto text = renameEditor.getText().trim();
    renameTarget = {};
    renameEditor.setVisible (false);

    // The opening text is the shown name, which may be a placeholder or the host's track name:
    // storing it as the label would freeze it.
    if (text != renameEntryText.trim())
        processor.getRegistry().renameSlot (target, text.toRawUTF8());
}

void LaneRack::beginTrimEntry (int index)
{
    const auto found = laneForEditor (index);

    if (found < 0)
        return;

    const auto handle = lanes[(size_t) found].handle;
    cancelRename();
    cancelTrimEntry();

    // No live trim means the registry refused the handle, so no editor opens.
    const auto live = processor.getRegistry().readTrimDb (handle);

    if (! live)
        return;

    trimEntryTarget = handle;
    // Example: a live trim of -3.456 dB opens as "-3.46".
    trimEntryText = trimText (*live);
    trimEditor.setText (trimEntryText, juce::dontSendNotification);
    trimEditor.opened();
    trimEditor.setVisible (true);
    placeEditors();
    trimEditor.grabKeyboardFocus();
    trimEditor.selectAll();
}

void LaneRack::showTrimEntryHint (bool invalid)
{
    const auto outline = invalid ? invalidOutline : Palette::edge;
    const auto focused = invalid ? invalidOutline : Palette::amber;
    trimEditor.setColour (juce::TextEditor::outlineColourId, outline);
    trimEditor.setColour (juce::TextEditor::focusedOutlineColourId, focused);
    const auto hint = juce::String (invalid ? invalidTrimHint : trimHint);
    trimEditor.setTooltip (hint);
    trimEditor.setDescription (hint);

    // Leaving the invalid state forgets the refused text.
    if (! invalid)
        invalidTrimText = {};
}

void LaneRack::cancelTrimEntry()
{
    trimEntryTarget = {};
    trimEditor.setVisible (false);
    showTrimEntryHint (false);
}

bool LaneRack::commitTrimEntry()
{
    // Nothing open counts as success.
    if (! trimEditor.isVisible())
        return true;

    if (! processor.getRegistry().isHandleValid (trimEntryTarget))
    {
        cancelTrimEntry();
        return false;
    }

    const auto text = trimEditor.getText();

    // Untouched text closes without a gesture, so a live 1.234 dB shown as "1.23" is not written
    // back rounded.
    if (text == trimEntryText)
    {
        cancelTrimEntry();
        return true;
    }

    const auto parsed = kestrel7::ui::parseNumberWithUnit (text, "dB");

    // Written so that a NaN fails the range check as well.
    if (! parsed || ! (*parsed >= -trimRangeDb && *parsed <= trimRangeDb))
    {
        // Remembered so the hint stays until the text changes.
        invalidTrimText = text;
        showTrimEntryHint (true);
        return false;
    }

    // Copied because cancelTrimEntry clears it.
    const auto target = trimEntryTarget;
    cancelTrimEntry();

    const juce::WeakReference<LaneRack> alive (this);

    // Applied as a one-shot gesture of begin, move, end, like the double-click reset.
    if (! trimGesture.begin (target) || alive == nullptr)
        return false;

    trimGesture.moveTo (*parsed);

    // The value was applied even if the rack is now gone.
    if (alive == nullptr)
        return true;

    trimGesture.end();

    if (alive != nullptr)
        repaint();

    return true;
}
