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

const juce::Image& logoImage()
{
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
    const auto logoHeight = juce::jmin (juce::jmax (minLogoHeight, (rect.getWidth() - gap - textWidth) / aspect),
                                        juce::jmin (rect.getHeight(), maxLogoHeight));
    const auto logoWidth = logoHeight * aspect;

    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    g.drawImage (logo, { rect.getX(), rect.getCentreY() - 0.5f * logoHeight, logoWidth, logoHeight },
                 juce::RectanglePlacement::stretchToFit);

    if (hasTitle)
    {
        const auto muted = kestrel7::glass::Palette::textMuted;
        const auto textAlpha = juce::jmin (255, juce::roundToInt ((float) muted.getAlpha() * juce::jmax (alpha, 0.0f)));
        g.setColour (muted.withAlpha ((juce::uint8) textAlpha));
        g.setFont (font);
        g.drawText (title, juce::Rectangle<float> (rect.getX() + logoWidth + gap, rect.getY(), rect.getWidth() - logoWidth - gap, rect.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace onyx
