#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrel7::ui
{

/** The text that splits a tooltip into a title and an explanation: space, em dash, space. */
inline const juce::String tooltipSeparator = juce::String::fromUTF8 (" \xe2\x80\x94 ");

/** Lays a tooltip out within maxWidth: a title of 1 to 47 characters before the first separator
    is drawn bold and bright, the rest (separator included) regular; any other text is all
    regular. Message thread (fonts).
*/
juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth);

/** The glass card look of a tooltip: sized from the laid-out text and placed beside the mouse on
    the side away from the nearer half of the parent area. Stateless; message thread.
*/
class GlassTooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GlassTooltipLookAndFeel() = default;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassTooltipLookAndFeel)
};

/** The kit's tooltip window: a framework tooltip window drawn as a translucent glass card with
    its own look. Exists while tooltips are switched on. Message thread.
*/
class GlassTooltipWindow : public juce::TooltipWindow
{
public:
    /** Attaches to the parent (may be null for a desktop window) and shows a tip after delayMs. */
    GlassTooltipWindow (juce::Component* parent, int delayMs);

    /** Clears the look (with the framework's notification) before the owned look goes. */
    ~GlassTooltipWindow() override;

private:
    GlassTooltipLookAndFeel look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassTooltipWindow)
};

} // namespace kestrel7::ui
