#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace onyx::test
{
/** Installed as a component's cached image, it records what the component and its children ask
    to have repainted, in the component's coordinates, and lets nothing through to the screen.
*/
struct RepaintRecorder : juce::CachedComponentImage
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

    bool covers (juce::Rectangle<int> r) const { return everything || areas.containsRectangle (r); }
    bool touches (juce::Rectangle<int> r) const { return everything || areas.intersects (r); }
    void clear()
    {
        everything = false;
        areas.clear();
    }

    bool everything = false;
    juce::RectangleList<int> areas;
};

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

        recorder->clear();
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
    juce::Component& shown;
    float scale;
    juce::Component holder;
    RepaintRecorder* recorder = new RepaintRecorder();
    juce::Image picture;
};
} // namespace onyx::test
