#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Off-screen rendering for the kit's drawing tests: no window, just juce::Images.
namespace kestrel7::test
{

/** A cleared ARGB image of the given logical size at a scale, drawn into by the function. */
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

/** The component with its children, drawn as it would paint itself. */
inline juce::Image renderComponent (juce::Component& component, float scale = 1.0f)
{
    return render (
        component.getWidth(), component.getHeight(),
        [&component] (juce::Graphics& g) { component.paintEntireComponent (g, false); }, scale);
}

/** Sum of all alpha values: how much was drawn. */
inline double totalAlpha (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += data.getPixelColour (x, y).getAlpha();

    return sum;
}

/** True when both images have the same size and pixels. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The columns and rows holding pixels with alpha above a threshold; empty when none do. */
inline juce::Rectangle<int> inkBounds (const juce::Image& image, int minAlpha = 40)
{
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

/** Of the pixels within one pixel of a point, the one that scores highest: thin strokes fall
    between pixel centres, so a probe looks at the small neighbourhood. */
template <typename Score>
juce::Colour bestNear (const juce::Image& image, juce::Point<int> p, Score score)
{
    auto best = image.getPixelAt (p.x, p.y);

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (const auto c = image.getPixelAt (p.x + dx, p.y + dy); score (c) > score (best))
                best = c;

    return best;
}

/** True when the colour is clearly red-orange: the default accent family. */
inline bool looksLikeAccent (juce::Colour c)
{
    return c.getAlpha() > 150 && c.getRed() > 170 && c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60;
}

/** True when the colour is a dark, nearly neutral grey (the glass surfaces and tracks). */
inline bool looksLikeDarkGlass (juce::Colour c)
{
    const auto spread = juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) - juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return c.getAlpha() > 150 && spread < 24 && c.getBrightness() < 0.3f;
}

/** The point at an angle (0 up, clockwise) and radius around a centre. */
inline juce::Point<int> onCircle (float cx, float cy, float radius, float angle)
{
    return { juce::roundToInt (cx + radius * std::sin (angle)), juce::roundToInt (cy - radius * std::cos (angle)) };
}

} // namespace kestrel7::test
