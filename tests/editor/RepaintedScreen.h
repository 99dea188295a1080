#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx::test
{
/** What a window shows of a component, kept the way a window keeps it: the component is drawn
    whole once, and after that only the areas it or its children asked to have repainted are
    drawn again, each time the screen is brought up to date. Whatever a component changes
    without asking for a repaint stays off this screen, as it stays off a real window until the
    window is exposed again.

    The component is held at (0, 0) in a window of the screen's own while the screen lives, so it
    shows and its children ask for repaints when they move, as they do in a real window; the
    window itself is never drawn. The component must have no other parent. Needs a display.
    Message thread.
*/
class RepaintedScreen
{
public:
    RepaintedScreen (juce::Component& componentToShow, float pixelScale) : shown (componentToShow), scale (pixelScale)
    {
        jassert (shown.getParentComponent() == nullptr);

        holder.setCachedComponentImage (recorder); // the holder owns it from here
        holder.setBounds (shown.getLocalBounds());
        holder.setVisible (true);
        shown.setTopLeftPosition (0, 0);
        holder.addAndMakeVisible (shown);
        holder.addToDesktop (0);

        picture = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) shown.getWidth() * scale),
                               juce::roundToInt ((float) shown.getHeight() * scale), true);
        redrawWhole();
    }

    ~RepaintedScreen()
    {
        holder.removeFromDesktop();
        holder.removeAllChildren();
    }

    /** Draws again what was asked for since the last update, clearing those areas first as a
        window does for a component that is not opaque, and returns what the screen now shows. */
    const juce::Image& update()
    {
        auto dirty = recorder->areas;

        if (recorder->everything)
            dirty = shown.getLocalBounds();

        dirty.clipTo (shown.getLocalBounds());

        if (! dirty.isEmpty())
        {
            for (const auto& area : dirty)
                picture.clear ((area.toFloat() * scale).getSmallestIntegerContainer());

            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (dirty);
            shown.paintEntireComponent (g, false);
        }

        recorder->everything = false;
        recorder->areas.clear();
        return picture;
    }

    /** Draws the whole component again, as a window does when it is exposed again. */
    const juce::Image& redrawWhole()
    {
        recorder->everything = true;
        return update();
    }

    /** What the screen shows since the last update. */
    const juce::Image& image() const noexcept { return picture; }

private:
    // Installed as the holder's cached image, it hears every repaint of the shown component and
    // its children, in the holder's coordinates (the shown component's own), and draws nothing.
    struct Recorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            everything = true;
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return false;
        }
        void releaseResources() override {}

        bool everything = false;
        juce::RectangleList<int> areas;
    };

    juce::Component& shown;
    float scale;
    juce::Component holder;
    Recorder* recorder = new Recorder();
    juce::Image picture;
};
} // namespace onyx::test
