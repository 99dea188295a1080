/*
 * Lays out the Bus window's header and paints the view header. BusHeaderLayout::of carves the row
 * from left to right out of a shrinking budget, so each part gets what it wants or what is left.
 * It then places the update chip and the warning in the remaining stretch, either side by side or
 * stacked. logoImage decodes the embedded PNG once into a static software image, which paintHeader
 * scales beside an optional muted title.
 */
#include "editor/look/Header.h"

#include "OnyxResources.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

namespace onyx
{

namespace
{
    constexpr float titleGap = 12.0f;
    constexpr float minLogoHeight = 11.0f;
    constexpr float maxLogoHeight = 16.0f;
}

BusHeaderLayout BusHeaderLayout::of (int width, int height, bool chipShown, bool warningShown) noexcept
{
    BusHeaderLayout out;
    const auto rect = [] (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, juce::jmax (0, w), juce::jmax (0, h)); };

    // iw is the width inside 16 px side margins; th caps the row at fullHeight, and ch leaves 7 px
    // above and below each control.
    const auto iw = juce::jmax (0, width - 32);
    const auto th = juce::jmax (0, juce::jmin (height, fullHeight));
    const auto ch = juce::jmax (0, th - 14);
    const auto mw = juce::jmin (iw, 132);
    out.modeSwitch = rect (16 + iw - mw, 7, mw, ch);

    // Keeps up to 10 px before the mode switch. With iw 600 and mw 132, rest is 458 and the title
    // takes 170.
    auto rest = iw - mw - juce::jmin (iw - mw, 10);
    const auto title = juce::jmin (rest, 170);
    out.title = rect (16, 0, title - 8, th); // the title keeps 8 px from the group chip
    rest -= title;
    auto x = 16 + title;

    // Takes up to want pixels from rest at x and moves x along. Calls with zero height only add
    // spacing. Since rest starts at zero or more and w never exceeds it, rest stays at zero or
    // more.
    const auto take = [&rest, &x] (int want, int y, int h) {
        const auto w = juce::jmin (rest, want);
        const auto taken = juce::Rectangle<int> (x, y, juce::jmax (0, w), juce::jmax (0, h));
        rest -= w;
        x += w;
        return taken;
    };

    out.groupChip = take (86, 7, ch);
    take (8, 0, 0);
    out.abButton = take (34, 7, ch);
    take (4, 0, 0);
    out.copyButton = take (52, 7, ch);
    take (8, 0, 0);
    // Leaves 8 px after the preset box; a negative width from a tiny budget is clamped to 0 by
    // rect.
    out.presetBox = rect (x, 8, juce::jmin (rest - 8, 190), ch - 2);

    // The free stretch, 12 px from the preset box and from the mode switch.
    const auto left = out.presetBox.getRight() + 12;
    // right is never less than left, so stretch is zero or more even when the controls fill the
    // row.
    const auto right = juce::jmax (left, juce::jmin (out.modeSwitch.getX() - 12, width - 16));
    const auto stretch = right - left;
    const auto chipWidth = juce::jmin (chipRoom, stretch);
    // Stacking needs both parts shown and a stretch narrower than 160 + 12 + 176 = 348 px.
    out.stacked = chipShown && warningShown && stretch < chipRoom + 12 + warningRoom;

    if (out.stacked)
    {
        // One above the other, as far from the middle of the row as the controls' edges are.
        out.statusChip = rect (right - chipWidth, 4, chipWidth, juce::jmin (18, th - 4));
        // The chip's area covers y 4 to 22 and the warning starts at 23 below it, both clipped to
        // the row's height.
        out.warning = rect (left, 23, stretch, juce::jmin (16, th - 23));
    }
    else
    {
        out.statusChip = rect (right - chipWidth, 12, chipWidth, juce::jmin (20, th - 12));
        // Side by side, the warning ends 12 px before the chip's area; without the chip it runs to
        // right.
        out.warning = rect (left, 0, (chipShown ? out.statusChip.getX() - 12 : right) - left, th);
    }

    return out;
}

const juce::Image& logoImage()
{
    // A function-local static is initialised on the first call only, even when several threads
    // call at once. An unreadable resource leaves the logo invalid for the rest of the process.
    static const juce::Image logo = [] {
        const auto decoded = juce::ImageFileFormat::loadFrom (OnyxResources::onyx_logo_png,
                                                              (size_t) OnyxResources::onyx_logo_pngSize);

        if (! decoded.isValid())
            return juce::Image();

        // A software copy: the logo is drawn into backdrop images of any type, on any display.
        juce::Image software (juce::Image::ARGB, decoded.getWidth(), decoded.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (software);
        g.drawImageAt (decoded, 0, 0);
        return software;
    }();

    return logo;
}

void paintHeader (juce::Graphics& g, juce::Rectangle<float> rect, float alpha, const juce::String& title)
{
    const auto& logo = logoImage();

    if (! logo.isValid() || rect.isEmpty())
        return;

    const auto font = kestrel7::glass::makeFont (10.0f, true).withExtraKerningFactor (0.22f);
    const auto hasTitle = title.isNotEmpty();
    const auto gap = hasTitle ? titleGap : 0.0f;
    const auto textWidth = hasTitle ? font.getStringWidthFloat (title) : 0.0f;
    const auto aspect = (float) logo.getWidth() / (float) logo.getHeight();
    // The room left after the gap and title, divided by the aspect, with a floor of 11, then
    // capped at the rect's height and 16. Because the cap comes last, a rect lower than 11 still
    // limits the logo. Example: rect 300x20, aspect 394/96 ≈ 4.1, title 100 wide: 188/4.1 ≈ 45.8,
    // capped to 16.
    const auto logoHeight = juce::jmin (juce::jmax (minLogoHeight, (rect.getWidth() - gap - textWidth) / aspect),
                                        juce::jmin (rect.getHeight(), maxLogoHeight));
    const auto logoWidth = logoHeight * aspect;

    // Restores the opacity and resampling quality on return, leaving the caller's Graphics as it
    // was.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    g.drawImage (logo, { rect.getX(), rect.getCentreY() - 0.5f * logoHeight, logoWidth, logoHeight },
                 juce::RectanglePlacement::stretchToFit);

    if (hasTitle)
    {
        const auto muted = kestrel7::glass::Palette::textMuted;
        // setColour replaces the opacity set for the logo, so the fade is applied here to the
        // palette colour's own alpha.
        const auto textAlpha = juce::jmin (255, juce::roundToInt ((float) muted.getAlpha() * juce::jmax (alpha, 0.0f)));
        g.setColour (muted.withAlpha ((juce::uint8) textAlpha));
        g.setFont (font);
        // The title starts after the logo and the gap, and ends in an ellipsis when it does not
        // fit.
        g.drawText (title, juce::Rectangle<float> (rect.getX() + logoWidth + gap, rect.getY(), rect.getWidth() - logoWidth - gap, rect.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace onyx
