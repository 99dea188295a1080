/*
 * Draws and drives the CHANNEL / BUS switch. setBus sets the shown mode, and easeStep, run by the
 * owner each frame, moves knobPosition towards it; paint reads only the eased position to place
 * the knob, blend its accent and pick the lit label. Mouse and keys never change isBus themselves:
 * they go through choose, which calls onModeChosen only for a mode other than the shown one, and
 * the view writes the result back with setBus. pressed and pressedBusSide pair a press with its
 * release, and losing focus or being hidden drops the press.
 */
#include "ModeSwitch.h"

#include "editor/look/ColourBlend.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>

namespace onyx::widgets
{

namespace
{
    using kestrel7::glass::Palette;

    // From 0 towards 1 the knob reads 0.3, 0.51, 0.657 after one, two and three frames.
    constexpr float easeFraction = 0.3f; // of the remaining way, per frame
    // Once the gap is this small easeStep stops, so the knob rests just short of its side, which
    // paint cannot show.
    constexpr float settleDistance = 0.003f;
    constexpr float brightK = 20.0f / 27.0f; // the product's lighter accent

    bool isPlainLeftButton (const juce::MouseEvent& e)
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
    }
}

// hasKeyboardFocus (true) also counts focus held by a child; the 1.5 inset keeps the 1-pixel
// stroke inside the bounds, and the radius of half the height follows the pill.
void paintFocusOutline (juce::Graphics& g, juce::Component& c)
{
    if (! c.hasKeyboardFocus (true))
        return;

    const auto w = juce::jmax (0.0f, (float) c.getWidth() - 3.0f);
    const auto h = juce::jmax (0.0f, (float) c.getHeight() - 3.0f);
    g.setColour (Palette::textBright);
    g.drawRoundedRectangle (1.5f, 1.5f, w, h, (float) c.getHeight() * 0.5f, 1.0f);
}

ModeSwitch::ModeSwitch()
{
    setTooltip ("Channel or Bus mode");
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
}

void ModeSwitch::setBus (bool shouldShowBus)
{
    // The view calls this every frame, so an unchanged mode must not repaint; the knob itself only
    // moves through easeStep.
    if (shouldShowBus == isBus)
        return;

    isBus = shouldShowBus;
    repaint();
}

void ModeSwitch::easeStep()
{
    const auto target = isBus ? 1.0f : 0.0f;

    // A settled knob neither moves nor repaints, so an idle switch costs no painting.
    if (std::abs (target - knobPosition) <= settleDistance)
        return;

    knobPosition += (target - knobPosition) * easeFraction;
    repaint();
}

void ModeSwitch::choose (bool bus)
{
    if (bus == isBus)
        return;

    // The callback is called through a copy, so it may reassign onModeChosen while it runs.
    if (auto callback = onModeChosen)
        callback (bus);
}

void ModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Any other press, or one on a disabled switch, clears pressed, so its release chooses
    // nothing.
    pressed = isEnabled() && isPlainLeftButton (e) && getLocalBounds().toFloat().contains (e.position);

    if (! pressed)
        return;

    // The halves split at the middle: on a 100-pixel switch a press at x = 60 is the BUS side.
    pressedBusSide = e.position.x > (float) getWidth() * 0.5f;
    grabKeyboardFocus();
}

void ModeSwitch::mouseUp (const juce::MouseEvent& e)
{
    const auto wasPressed = pressed;
    pressed = false;

    // A release outside the switch, or after it was disabled, drops the press.
    if (! wasPressed || ! isEnabled() || ! getLocalBounds().toFloat().contains (e.position))
        return;

    // A press that slides over to the other half is no choice at all.
    const auto releasedBusSide = e.position.x > (float) getWidth() * 0.5f;

    if (releasedBusSide == pressedBusSide)
        choose (releasedBusSide);
}

bool ModeSwitch::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Shortcut combinations pass on to other handlers; shift alone still works.
    if (! isEnabled() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    bool bus;

    // Return and Space flip the shown mode; Left asks for CHANNEL and Right for BUS, and a key for
    // the shown side is still consumed while choose does nothing.
    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
        bus = ! isBus;
    else if (key.isKeyCode (juce::KeyPress::leftKey))
        bus = false;
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        bus = true;
    else
        return false;

    choose (bus);
    return true;
}

void ModeSwitch::focusLost (juce::Component::FocusChangeType)
{
    // Without this a press that lost focus could still be completed by a later release.
    pressed = false;
    repaint();
}

void ModeSwitch::visibilityChanged()
{
    if (! isVisible())
        pressed = false;
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (0, getWidth());
    const auto h = (float) juce::jmax (0, getHeight());
    const auto r = h * 0.5f;
    // A position that is not finite draws as CHANNEL.
    const auto p = std::isfinite (knobPosition) ? juce::jlimit (0.0f, 1.0f, knobPosition) : 0.0f;

    juce::Path pill;
    pill.addRoundedRectangle (0.0f, 0.0f, w, h, r);
    g.setColour (Palette::field);
    g.fillPath (pill);

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (pill);
        g.setGradientFill (juce::ColourGradient (Palette::black.withAlpha ((juce::uint8) 71), 0.0f, 0.0f,
                                                 Palette::black.withAlpha ((juce::uint8) 0), 0.0f, 0.4f * h, false));
        g.fillRect (0.0f, 0.0f, w, 0.4f * h);
        g.setColour (Palette::white.withAlpha ((juce::uint8) 11));
        g.fillRect (2.0f, h - 1.2f, juce::jmax (0.0f, w - 4.0f), 1.0f);
    }

    g.setColour (Palette::edge.withAlpha ((juce::uint8) 230));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), r, 1.0f);

    // The hue follows the eased position, so the colour changes during the glide rather than at
    // once.
    const auto accent = blendHue (Palette::ember, Palette::amber, p).withMultipliedBrightness (0.85f);
    const auto accentBright = lighterBy (accent, brightK);
    const auto knobH = juce::jmax (0.0f, h - 5.0f);
    // The knob is half the width less 5, inset 2.5: at w = 100 it is 45 wide and moves from x =
    // 2.5 to x = 52.5.
    kestrel7::glass::drawAccentPill (g, { w * 0.5f * p + 2.5f, 2.5f, juce::jmax (0.0f, w * 0.5f - 5.0f), knobH },
                                     accent, accentBright, knobH * 0.5f, false);

    const auto half = getWidth() / 2;
    // The labels swap colours when the knob passes the middle, not when isBus changes.
    const auto busSide = p >= 0.5f;
    g.setFont (kestrel7::glass::makeFont (10.5f, true).withExtraKerningFactor (0.08f));
    g.setColour (busSide ? Palette::textMuted : Palette::onAccent);
    // half rounds down, so an odd width gives the extra pixel to BUS.
    g.drawText ("CHANNEL", juce::Rectangle<int> (0, 0, half, getHeight()), juce::Justification::centred, false);
    g.setColour (busSide ? Palette::onAccent : Palette::textMuted);
    g.drawText ("BUS", juce::Rectangle<int> (half, 0, getWidth() - half, getHeight()), juce::Justification::centred, false);

    paintFocusOutline (g, *this);
}

} // namespace onyx::widgets
