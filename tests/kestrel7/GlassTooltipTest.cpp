/*
 * Checks how tooltip text is laid out, sized, placed and drawn. layoutTooltipText turns a tip into
 * a juce::TextLayout wrapped at 316 pixels, with a short title before the separator in bold and
 * the bright colour. GlassTooltipLookAndFeel::getTooltipBounds sizes the card from that layout
 * plus padding and places it beside the mouse inside a parent area. drawTooltip paints the card,
 * and the tests render it to images and inspect the pixels. The last test builds a
 * GlassTooltipWindow on a parent and checks that it is translucent and uses that look and feel.
 */
#include "Rendering.h"

#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/GlassTooltip.h"

#include <gtest/gtest.h>

#include <cmath>

using kestrel7::glass::Palette;
using kestrel7::ui::layoutTooltipText;

namespace
{
// The boldness of each run in order, merged where neighbours agree: "BR" is bold then regular.
std::string runStyles (const juce::TextLayout& layout)
{
    std::string styles;

    for (const auto& line : layout)
        for (const auto* run : line.runs)
        {
            const char c = run->font.isBold() ? 'B' : 'R';

            // A letter is added only when the boldness changes, so runs that are bold, regular,
            // regular give "BR", and an all-regular layout gives "R".
            if (styles.empty() || styles.back() != c)
                styles += c;
        }

    return styles;
}

// The separator comes from the component's own constant, so these cases follow it if its text
// changes.
const juce::String dash = kestrel7::ui::tooltipSeparator;
} // namespace

TEST (GlassTooltip, TheTitleBeforeTheSeparatorIsBoldOnlyWhenShort)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* styles;
    };
    // The 47 and 48 cases pin the length limit: a 47-character title is still bold, but at 48 the
    // whole tip is regular. An empty title (separator first) and a hyphen that is not the
    // separator also stay regular.
    const Case cases[] = {
        { "a short title", "KEYBOARD SHORTCUTS" + dash + "gesture and key guide; Esc or click outside closes", "BR" },
        { "a one-character title", "A" + dash + "body", "BR" },
        { "a 47-character title", juce::String::repeatedString ("x", 47) + dash + "body", "BR" },
        { "a 48-character title", juce::String::repeatedString ("x", 48) + dash + "body", "R" },
        { "starts with the separator", dash + "body only", "R" },
        { "no separator", "Plain text - with a hyphen", "R" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (runStyles (layoutTooltipText (c.text, 316.0f)), c.styles);
    }

    // The title is the bright text colour, the rest (separator included) the ordinary one.
    const auto layout = layoutTooltipText ("KEYBOARD SHORTCUTS" + dash + "guide", 316.0f);
    const auto& runs = layout.getLine (0).runs;
    ASSERT_GE (runs.size(), 2);
    EXPECT_EQ (runs.getFirst()->colour, Palette::textBright);
    EXPECT_EQ (runs.getLast()->colour, Palette::text);
    // The last run starts right after the title, at index 18 for "KEYBOARD SHORTCUTS", so the
    // separator belongs to the ordinary-coloured part.
    EXPECT_EQ (runs.getLast()->stringRange.getStart(), juce::String ("KEYBOARD SHORTCUTS").length());
}

TEST (GlassTooltip, ALongTextWrapsAndTheCardIsTheTextPlusPadding)
{
    kestrel7::ui::GlassTooltipLookAndFeel look;
    const auto text = juce::String::repeatedString ("wrap these words ", 30);
    const auto layout = layoutTooltipText (text, 316.0f);
    ASSERT_GT (layout.getNumLines(), 3);
    EXPECT_LE (layout.getWidth(), 316.0f);

    const auto bounds = look.getTooltipBounds (text, { 10, 10 }, { 0, 0, 2000, 2000 });
    // The card adds 24 to the rounded-up text width and 18 to the height: a layout 300.2 wide
    // gives ceil 301 and a card 325 wide.
    EXPECT_EQ (bounds.getWidth(), (int) std::ceil (layout.getWidth()) + 24);
    EXPECT_EQ (bounds.getHeight(), (int) std::ceil (layout.getHeight()) + 18);
}

TEST (GlassTooltip, EveryLineOfTheTextIsDrawnInsideTheCardAtEveryScale)
{
    // Texts of one to four lines, cut word by word from a long tip, so the widest line ends at
    // many different fractions of a pixel; each is drawn into the card its bounds give.
    kestrel7::ui::GlassTooltipLookAndFeel look;
    // Splitting on spaces with no quote characters means that joining the first n words rebuilds
    // the tip one word at a time.
    const auto words = juce::StringArray::fromTokens (
        "SOLO" + dash
            + "solo within the group; every other Onyx Channel ducks. Session state, never automated. "
              "Invalid value. Enter -12.0 dB to +12.0 dB; Escape cancels, and the old value stays",
        " ", "");
    int failures = 0;

    for (int n = 1; n <= words.size(); ++n)
    {
        const auto text = words.joinIntoString (" ", 0, n);
        const auto card = look.getTooltipBounds (text, { 10, 10 }, { 0, 0, 2000, 2000 });
        const auto lines = layoutTooltipText (text, 316.0f).getNumLines();

        for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f })
        {
            // Room below the card: text that did not fit would be drawn there.
            const auto image = kestrel7::test::render (
                card.getWidth(), card.getHeight() + 40, [&] (juce::Graphics& g) {
                    look.drawTooltip (g, text, card.getWidth(), card.getHeight());
                },
                scale);
            // This is the first image row below the card: a card 37 high at scale 1.25 ends at
            // 46.25, so the strip that must stay empty starts at row 47.
            const auto cardBottom = (int) std::ceil ((float) card.getHeight() * scale);
            const auto below = image.getClippedImage ({ 0, cardBottom, image.getWidth(), image.getHeight() - cardBottom });
            const auto spilled = ! kestrel7::test::inkBounds (below, 0).isEmpty();
            failures += spilled ? 1 : 0;
            EXPECT_FALSE (spilled) << lines << " lines at scale " << scale << ": " << text;
        }
    }

    EXPECT_EQ (failures, 0);
}

TEST (GlassTooltip, TheCardOpensAwayFromTheMouseAndStaysInsideItsParent)
{
    kestrel7::ui::GlassTooltipLookAndFeel look;
    const juce::String tip ("Trim" + dash + "output level");
    const juce::Rectangle<int> area (100, 50, 800, 600); // centre (500, 350)
    // Width and height are measured once. Every placement case must keep that width, so moving the
    // mouse never resizes the card in a roomy parent.
    const auto w = look.getTooltipBounds (tip, { 120, 60 }, area).getWidth();
    const auto h = look.getTooltipBounds (tip, { 120, 60 }, area).getHeight();
    const juce::Rectangle<int> snug (0, 0, w + 10, h + 10); // the card only just fits

    struct Case
    {
        const char* what;
        juce::Rectangle<int> parent;
        juce::Point<int> mouse;
        juce::Point<int> expectedTopLeft;
    };
    // Below and right of the centre, the card opens 12 left of and 8 above the mouse; otherwise it
    // opens 18 right and 22 down, so (300, 200) gives (318, 222). The snug parent is only 10
    // larger than the card, so a mouse at (2, 2) is clamped to (10, 10), where the card's right
    // edge meets the parent's.
    const Case cases[] = {
        { "upper left: down and right", area, { 300, 200 }, { 318, 222 } },
        { "lower right: up and left", area, { 700, 500 }, { 700 - 12 - w, 500 - 8 - h } },
        { "on the centre counts as the upper left", area, { 500, 350 }, { 518, 372 } },
        { "near the top left corner", area, { 101, 51 }, { 119, 73 } },
        { "too close to the edges: pushed back inside", snug, { 2, 2 }, { 10, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bounds = look.getTooltipBounds (tip, c.mouse, c.parent);
        EXPECT_EQ (bounds.getTopLeft(), c.expectedTopLeft);
        EXPECT_EQ (bounds.getWidth(), w);
        EXPECT_TRUE (c.parent.contains (bounds));
    }

    // A parent smaller than the card limits its size.
    const juce::Rectangle<int> tiny (0, 0, 40, 20);
    EXPECT_TRUE (tiny.contains (look.getTooltipBounds (tip, { 5, 5 }, tiny)));
}

TEST (GlassTooltip, TheWindowIsATranslucentGlassCard)
{
    juce::Component parent;
    parent.setSize (400, 300);
    kestrel7::ui::GlassTooltipWindow window (&parent, 700);

    // Not opaque, so the rounded corners let the parent show through.
    EXPECT_FALSE (window.isOpaque());
    EXPECT_EQ (window.getParentComponent(), &parent);
    EXPECT_NE (dynamic_cast<kestrel7::ui::GlassTooltipLookAndFeel*> (&window.getLookAndFeel()), nullptr);

    kestrel7::ui::GlassTooltipLookAndFeel look;
    const auto image = kestrel7::test::render (200, 60, [&look] (juce::Graphics& g) {
        look.drawTooltip (g, "Trim" + dash + "output level", 200, 60);
    });

    // Pixel (0, 0) lies outside the rounded corner; (100, 50) and (180, 50) lie on the card body.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);      // rounded corner
    EXPECT_GE (image.getPixelAt (100, 50).getAlpha(), 240); // the card itself
    EXPECT_TRUE (kestrel7::test::looksLikeDarkGlass (image.getPixelAt (180, 50)));
    int brightPixels = 0;

    // The scanned area leaves 12 pixels at the left and right and 9 at the top and bottom, half of
    // the 24 and 18 of padding that the bounds test measures.
    for (int y = 9; y < 51; ++y)
        for (int x = 12; x < 188; ++x)
            brightPixels += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

    EXPECT_GT (brightPixels, 20); // the text
}
