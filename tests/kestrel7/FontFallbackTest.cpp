/*
 * Tests the font fallback helpers. hasGlyphFor asks a typeface whether it can draw a character.
 * fontWithGlyphsFor keeps the kit's font when it covers the text and otherwise takes an installed
 * font that does. fontWithFallback must draw the text its own typeface covers exactly as before.
 * The FontProbe helpers render text to pictures and compare them, to tell drawn glyphs from boxes,
 * with unmappedLike text as the boxed reference. Tests that need a script no installed font has
 * are skipped, not failed.
 */
#include "helpers/FontProbe.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/FontFallback.h"
#include "kestrel7/glass/GlassLookAndFeel.h"

#include <gtest/gtest.h>

using kestrel7::glass::fontWithFallback;
using kestrel7::glass::fontWithGlyphsFor;
using kestrel7::glass::hasGlyphFor;
using kestrel7::glass::makeFont;

TEST (FontFallback, TheKitsFontKnowsItsOwnGlyphsFromItsEmptyBox)
{
    // The bold face of the kit's font, at 12 px.
    const auto typeface = makeFont (12.0f, true).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    for (const juce::juce_wchar c : { (juce::juce_wchar) 'A', (juce::juce_wchar) 0xe4 /* ä */, (juce::juce_wchar) 0x2014 /* — */ })
        EXPECT_TRUE (hasGlyphFor (*typeface, c)) << (int) c;

    // White space counts as covered even though there is nothing to draw.
    for (const juce::juce_wchar c : { (juce::juce_wchar) ' ', (juce::juce_wchar) '\t' })
        EXPECT_TRUE (hasGlyphFor (*typeface, c)) << "white space needs no glyph";

    // U+F0000 is in a private use plane, which the test counts on no typeface mapping.
    EXPECT_FALSE (hasGlyphFor (*typeface, 0xf0000)) << "private use: no font has it";
}

TEST (FontFallback, TextTheKitsFontCanDrawKeepsTheKitsFont)
{
    const auto font = makeFont (10.0f, true).withExtraKerningFactor (0.1f);

    // The empty string is included: with nothing to cover, the kit's font is kept as well.
    for (const auto* utf8 : { "Kick", "B\xc3\xa4ss", "Caf\xc3\xa9 \xe2\x80\x94 10 %", "" })
    {
        const auto chosen = fontWithGlyphsFor (juce::String::fromUTF8 (utf8), font);
        EXPECT_EQ (chosen.getTypefaceName(), font.getTypefaceName()) << utf8;
        EXPECT_EQ (chosen.getTypefaceStyle(), font.getTypefaceStyle()) << utf8;
    }

    // Nothing has these: the kit's font stays, boxes and all.
    EXPECT_EQ (fontWithGlyphsFor (onyx::test::unmappedLike ("abc"), font).getTypefaceName(), font.getTypefaceName());
}

// A font chosen before its text is known (a field, a message quoting a name) must not change how
// the text its own typeface has is drawn: same outlines, same advances, same kerning.
TEST (FontFallback, TextTheFontHasDrawsTheSameThroughTheFallback)
{
    // One regular font and one bold font with extra kerning, so both faces and the spacing are
    // checked.
    const juce::Font fonts[] = { makeFont (14.0f, false), makeFont (11.0f, true).withExtraKerningFactor (0.06f) };

    for (const auto& font : fonts)
    {
        const auto mixed = fontWithFallback (font);
        EXPECT_EQ (mixed.getHeight(), font.getHeight());
        EXPECT_EQ (mixed.getExtraKerningFactor(), font.getExtraKerningFactor());

        for (const auto* utf8 : { "AVATAR To Yo LT Wave", "Delete \"Late Night\"? This cannot be undone.", "Caf\xc3\xa9 \xe2\x80\x94 10 %" })
        {
            const auto text = juce::String::fromUTF8 (utf8);
            // Equal widths show that advances and kerning are unchanged; equal pictures show that
            // the outlines are.
            EXPECT_EQ (mixed.getStringWidthFloat (text), font.getStringWidthFloat (text)) << utf8;
            EXPECT_TRUE (onyx::test::samePictures (onyx::test::picture (text, mixed), onyx::test::picture (text, font))) << utf8;
        }
    }
}

//==============================================================================
struct Script
{
    const char* name;
    const char* utf8;
};

class FontFallbackScripts : public ::testing::TestWithParam<Script>
{
};

TEST_P (FontFallbackScripts, TextInAScriptTheKitsFontLacksTakesAnInstalledFontThatHasIt)
{
    const auto text = juce::String::fromUTF8 (GetParam().utf8);

    // Whether these cases run depends on the fonts installed on the machine.
    if (! onyx::test::someInstalledFontDraws (text))
        GTEST_SKIP() << "no installed font the framework can draw has these " << GetParam().name
                     << " characters, so a machine like this one shows such names as boxes";

    for (const auto bold : { false, true })
    {
        const auto font = makeFont (11.0f, bold).withExtraKerningFactor (0.06f);
        const auto chosen = fontWithGlyphsFor (text, font);
        const auto typeface = chosen.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);

        // getAndAdvance reads whole code points, so a character that takes several UTF-8 bytes is
        // checked as one character.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            EXPECT_TRUE (hasGlyphFor (*typeface, c)) << GetParam().name << ": U+" << juce::String::toHexString ((int) c) << " in " << typeface->getName();
        }

        // The same size and spacing; and drawn, not boxed.
        EXPECT_EQ (chosen.getHeight(), font.getHeight());
        EXPECT_EQ (chosen.getExtraKerningFactor(), font.getExtraKerningFactor());
        // Differing from the unmappedLike picture shows the glyphs are drawn, not boxed; differing
        // from the kit's font shows that the kit's font alone would not have drawn them.
        EXPECT_FALSE (onyx::test::samePictures (onyx::test::picture (text, chosen),
                                                onyx::test::picture (onyx::test::unmappedLike (text), chosen)))
            << GetParam().name;
        EXPECT_FALSE (onyx::test::samePictures (onyx::test::picture (text, chosen), onyx::test::picture (text, font)))
            << GetParam().name << ": the kit's font draws boxes";
    }
}

INSTANTIATE_TEST_SUITE_P (Names, FontFallbackScripts,
                          ::testing::Values (Script { "Japanese", "\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0 \xe3\x83\x90\xe3\x82\xb9" },
                                             Script { "Chinese", "\xe9\xbc\x93\xe7\xbb\x84\xe6\x80\xbb\xe7\xba\xbf" },
                                             Script { "Mixed", "Vox \xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab 2" },
                                             Script { "Emoji", "\xf0\x9f\xa5\x81\xf0\x9f\x8e\xb8" }),
                          [] (const ::testing::TestParamInfo<Script>& script) { return std::string (script.param.name); });

// Menus list the user's preset names: an item draws its text in a font that has it.
TEST (FontFallback, AMenuItemDrawsAUsersNameNotItsBoxes)
{
    const auto name = juce::String::fromUTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0\xe3\x81\xae\xe9\x9f\xb3");

    if (! onyx::test::someInstalledFontDraws (name))
        GTEST_SKIP() << "no installed font the framework can draw has Japanese characters, so a machine like this one shows such names as boxes";

    kestrel7::glass::GlassLookAndFeel look;

    for (const auto scale : { 1.0f, 2.0f })
    {
        // Draws an active item, not highlighted or ticked, into an image scaled up by scale; the
        // transform keeps the item area at 200 × 24 logical pixels.
        const auto item = [&look, scale] (const juce::String& text) {
            juce::Image image (juce::Image::ARGB, juce::roundToInt (200.0f * scale), juce::roundToInt (24.0f * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, false, false, text, {}, nullptr, nullptr);
            return image;
        };

        // The item showing the name must differ from the item showing unmappedLike text, while
        // getPopupMenuFont still gives the kit's 13 px regular font; the fallback applies only to
        // the item's drawn text.
        EXPECT_FALSE (onyx::test::samePictures (item (name), item (onyx::test::unmappedLike (name)))) << scale;
        EXPECT_EQ (look.getPopupMenuFont().getTypefaceName(), makeFont (13.0f, false).getTypefaceName())
            << "other text keeps the kit's font";
    }
}
