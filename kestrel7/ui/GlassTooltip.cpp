#include "kestrel7/ui/GlassTooltip.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

#include <cmath>

namespace kestrel7::ui
{

namespace
{
    using kestrel7::glass::Palette;

    constexpr int maxTitleLength = 47; // a longer "title" is a sentence: no bold
    constexpr float tooltipFontHeight = 13.0f;
    constexpr float maxTooltipTextWidth = 316.0f;
    constexpr float unlimitedHeight = 10000000.0f;
    constexpr int paddingX = 24; // text inset, both sides together
    constexpr int paddingY = 18;
    constexpr float cornerSize = 7.0f;
    constexpr juce::uint8 cardAlpha = 251;
}

juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth)
{
    const auto n = text.indexOf (tooltipSeparator);

    juce::AttributedString s;
    s.setLineSpacing (2.0f);
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setReadingDirection (juce::AttributedString::natural);

    if (n >= 1 && n <= maxTitleLength)
    {
        s.append (text.substring (0, n), glass::makeFont (tooltipFontHeight, true), Palette::textBright);
        s.append (text.substring (n), glass::makeFont (tooltipFontHeight, false), Palette::text);
    }
    else
    {
        s.append (text, glass::makeFont (tooltipFontHeight, false), Palette::text);
    }

    juce::TextLayout layout;
    layout.createLayout (s, maxWidth, unlimitedHeight);
    return layout;
}

juce::Rectangle<int> GlassTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, maxTooltipTextWidth);
    const auto w = static_cast<int> (std::ceil (layout.getWidth())) + paddingX;
    const auto h = static_cast<int> (std::ceil (layout.getHeight())) + paddingY;

    // Away from the nearer half of the area, so the card never covers what the mouse points at.
    const auto centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const auto centreY = parentArea.getY() + parentArea.getHeight() / 2;
    const auto x = screenPos.x > centreX ? screenPos.x - w - 12 : screenPos.x + 18;
    const auto y = screenPos.y > centreY ? screenPos.y - h - 8 : screenPos.y + 22;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void GlassTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto cw = static_cast<float> (juce::jmax (0, width - 1));
    const auto ch = static_cast<float> (juce::jmax (0, height - 1));
    const juce::Rectangle<float> card (0.5f, 0.5f, cw, ch);

    juce::Path cardPath;
    cardPath.addRoundedRectangle (card, cornerSize);

    g.setGradientFill (juce::ColourGradient::vertical (Palette::surface.brighter (0.05f).withAlpha (cardAlpha), card.getY(),
                                                       Palette::ink.withAlpha (cardAlpha), card.getBottom()));
    g.fillPath (cardPath);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (cardPath);
        g.setColour (Palette::textBright.withAlpha (static_cast<juce::uint8> (14)));
        g.fillRect (juce::Rectangle<float> (4.7f, 1.3f, cw - 8.4f, 1.0f));
    }

    g.setColour (Palette::edge);
    g.drawRoundedRectangle (card, cornerSize, 1.0f);

    // The card was sized from the text laid out at the full tooltip width, its width rounded up:
    // laid out again at the card's inner width (a pixel less) the words could wrap one line
    // further and the last line would fall below the card. So the text wraps exactly as it was
    // measured, and only a card cut down to fit its parent wraps narrower.
    const auto textWidth = juce::jmax (0.0f, cw - static_cast<float> (paddingX));
    const auto textHeight = juce::jmax (0.0f, ch - static_cast<float> (paddingY));
    auto layout = layoutTooltipText (text, maxTooltipTextWidth);

    if (layout.getWidth() > static_cast<float> (width - paddingX))
        layout = layoutTooltipText (text, textWidth);

    layout.draw (g, { 12.5f, 9.5f, juce::jmax (textWidth, layout.getWidth()), textHeight });
}

GlassTooltipWindow::GlassTooltipWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
    // The framework window makes itself opaque; the card has rounded, translucent corners.
    setOpaque (false);
    setLookAndFeel (&look);
}

GlassTooltipWindow::~GlassTooltipWindow()
{
    setLookAndFeel (nullptr);
}

} // namespace kestrel7::ui
