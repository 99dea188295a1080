#pragma once

#include "editor/OnyxView.h"

#include <juce_graphics/juce_graphics.h>

namespace onyx
{

/** What a view of either mode shows until its controls arrive: the backdrop in the mode's accent
    and the header with the mode's name, with the entrance of three element groups; the header
    opens the OPTIONS menu. Message thread.
*/
class StandInView : public OnyxView
{
public:
    StandInView (juce::Colour accent, juce::Point<float> glowPoint, const juce::String& title);

    void tick (float dtMs) override;
    void applyEntrance() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A click on the header opens the OPTIONS menu. */
    void mouseDown (const juce::MouseEvent&) override;

    /** Where the header is drawn; clicks there open the OPTIONS menu. */
    juce::Rectangle<float> headerArea() const;

private:
    juce::Colour accent;
    juce::Point<float> glow;
    juce::String title;
    float headerAlpha = 0.0f;
};

} // namespace onyx
