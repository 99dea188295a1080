/*
 * Draws a placeholder view with the accent backdrop and a header that fades in as group 0 of a
 * three-group entrance. Each tick advances the entrance, and applyEntrance copies group 0's
 * progress into headerAlpha, which paint reads. A click on the header opens the options menu when
 * items are set.
 */
#include "editor/StandInView.h"

#include "editor/Header.h"
#include "editor/PopupMenus.h"

namespace onyx
{

namespace
{
    // Every view animates three element groups in: header, controls, meters.
    constexpr int elementGroups = 3;
}

StandInView::StandInView (juce::Colour accentToUse, juce::Point<float> glowPoint, const juce::String& titleToShow)
    : accent (accentToUse), glow (glowPoint), title (titleToShow)
{
    setOpaque (false);
    addAndMakeVisible (veil);

    entrance.count = elementGroups;
    entrance.state = Entrance::armed;
    applyEntrance();
}

void StandInView::tick (float dtMs)
{
    advanceEntrance (dtMs);
}

void StandInView::applyEntrance()
{
    headerAlpha = entrance.groupProgress (0);
}

void StandInView::paint (juce::Graphics& g)
{
    paintBackdropImage (g);
    paintHeader (g, headerArea(), headerAlpha, title);
}

juce::Rectangle<float> StandInView::headerArea() const
{
    // Inset 16 on each side; a 20-wide view would give -12, so the width clamps to 0.
    return { 16.0f, 10.0f, juce::jmax (0.0f, (float) getWidth() - 32.0f), 20.0f };
}

void StandInView::mouseDown (const juce::MouseEvent& e)
{
    if (! optionsItems || ! headerArea().contains (e.position))
        return;

    juce::PopupMenu menu;
    optionsItems (menu);
    showMenuFrom (*this, menu);
}

void StandInView::resized()
{
    veil.setBounds (getLocalBounds());
    // The backdrop is rebuilt at every resize from the accent and the glow point.
    rebuildBackdrop (accent, glow.x, glow.y);
}

} // namespace onyx
