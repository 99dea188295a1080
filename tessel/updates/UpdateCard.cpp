/*
 * Builds the card the update notice opens: a gradient panel with either the "UPDATE AVAILABLE"
 * banner and both versions or a plain idle line, plus a Download/Later button row and a close
 * button. setInfo stores the information and the showUpdate flag, shows or hides the two row
 * buttons, then lays out and repaints. The Download button leads to openDownloadPage, which takes
 * the address from addressToOpen and checks it once more before handing it to the opener. The card
 * draws through its own look-and-feel member, which the destructor detaches before that member is
 * destroyed.
 */
#include "UpdateCard.h"

#include "UpdatePlatform.h"
#include "WebAddress.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

namespace tessel::updates
{

namespace
{
    using kestrel7::glass::Palette;

    // Layout sizes in logical pixels, shared by paint (banner) and resized (button row).
    constexpr int marginX = 26;
    constexpr int bannerTop = 18;
    constexpr int bannerHeight = 78;
    constexpr int buttonHeight = 28;
    constexpr int bottomMargin = 16;
    constexpr float cornerRadius = 10.0f;

    // The bright accent: each channel a little nearer to white, alpha kept.
    juce::Colour brighten (juce::Colour c)
    {
        // Each channel's distance from 255 is scaled by 0.7407407, e.g. 0 becomes 255 − 188.9 ≈
        // 66, while 255 stays 255.
        auto lift = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) * 0.7407407); };
        return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
    }
} // namespace

// The default opener goes to the platform launcher; tests can replace the public opener after
// construction.
UpdateCard::UpdateCard (juce::Colour accent)
    : opener ([] (const juce::String& address) { return platform::openInDefaultBrowser (address); })
{
    lookAndFeel.setAccentColours (accent, brighten (accent));
    setLookAndFeel (&lookAndFeel);

    // The download button is the lit pill: the look draws a toggled button in the accent.
    downloadButton.setToggleState (true, juce::dontSendNotification);
    downloadButton.onClick = [this] { openDownloadPage(); };
    laterButton.onClick = [this] {
        if (onLater)
            onLater();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    closeButton.setTitle ("Close");

    // Download and Later start hidden and only setInfo shows them; the close button is always
    // visible.
    addChildComponent (downloadButton);
    addChildComponent (laterButton);
    addAndMakeVisible (closeButton);
    setSize (preferredWidth, preferredHeight);
}

UpdateCard::~UpdateCard()
{
    // lookAndFeel is a member and is destroyed right after this body, so the component must stop
    // pointing at it first.
    setLookAndFeel (nullptr);
}

void UpdateCard::setInfo (const UpdateInfo& newInfo, bool shouldShowUpdate)
{
    info = newInfo;
    showUpdate = shouldShowUpdate;
    downloadButton.setButtonText ("Download " + info.latestVersion);
    downloadButton.setVisible (showUpdate);
    laterButton.setVisible (showUpdate);
    // Called directly because the size is unchanged, so the framework would not lay out again by
    // itself.
    resized();
    repaint();
}

// fallbackPage comes back unchecked here; openDownloadPage checks whichever address it gets.
juce::String UpdateCard::addressToOpen() const
{
    // The page comes from the service or from a file the user can edit: it is checked here, at
    // the moment it would be opened, not when it was stored.
    return isSafeBrowserAddress (info.pageUrl) ? info.pageUrl : fallbackPage;
}

void UpdateCard::openDownloadPage()
{
    const auto address = addressToOpen();

    // Nothing opens when there is no opener or when even the fallback fails the check (an empty
    // fallbackPage included); the opener's result is ignored.
    if (opener && isSafeBrowserAddress (address))
        opener (address);
}

void UpdateCard::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the 1-pixel outline lies fully inside the component.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);

    g.setGradientFill (juce::ColourGradient::vertical (Palette::surface, bounds.getY(), Palette::ink, bounds.getBottom()));
    g.fillRoundedRectangle (bounds, cornerRadius);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);

    const auto width = juce::jmax (0, getWidth() - 2 * marginX);
    // Banner height is min(78, height − 18) and never negative; at the preferred height of 124 it
    // is 78.
    const auto section = juce::Rectangle<int> (marginX, bannerTop, width, juce::jmin (bannerHeight, juce::jmax (0, getHeight() - bannerTop)));

    if (showUpdate)
    {
        auto area = section;
        g.setColour (lookAndFeel.getAccent());
        g.setFont (kestrel7::glass::makeFont (9.5f, true).withExtraKerningFactor (0.2f));
        g.drawText ("UPDATE AVAILABLE", area.removeFromTop (14), juce::Justification::topLeft, true);

        area.removeFromTop (6);
        g.setColour (Palette::textBright);
        g.setFont (kestrel7::glass::makeFont (13.0f, false));
        // After 14 + 6 pixels are taken, 58 remain of a full banner; jmin keeps a squeezed card
        // from asking for more than is left.
        g.drawText ("Version " + info.latestVersion + " is available. You have " + info.currentVersion + ".",
                    area.removeFromTop (juce::jmin (18, area.getHeight())), juce::Justification::topLeft, true);
        // Returns early so the idle text is not drawn over the banner.
        return;
    }

    auto area = section;
    g.setColour (Palette::textMuted);
    g.setFont (kestrel7::glass::makeFont (9.5f, true).withExtraKerningFactor (0.2f));
    g.drawText ("UPDATES", area.removeFromTop (14), juce::Justification::topLeft, true);

    area.removeFromTop (6);
    g.setColour (Palette::text);
    g.setFont (kestrel7::glass::makeFont (13.0f, false));
    g.drawText ("No newer version is known." + (info.currentVersion.isNotEmpty() ? " You have " + info.currentVersion + "." : juce::String()),
                area.removeFromTop (juce::jmin (18, area.getHeight())), juce::Justification::topLeft, true);
}

void UpdateCard::resized()
{
    // A 26-pixel square whose right edge sits 8 pixels in from the card's right edge.
    closeButton.setBounds (getWidth() - 34, 8, 26, 26);

    // At 320 × 124 the row is at y = 124 − 16 − 28 = 80 and 268 wide; Later takes 84 on the right,
    // a 10-pixel gap follows, and Download gets the remaining 174.
    auto row = juce::Rectangle<int> (marginX, getHeight() - bottomMargin - buttonHeight, juce::jmax (0, getWidth() - 2 * marginX), buttonHeight);
    laterButton.setBounds (row.removeFromRight (84));
    row.removeFromRight (10);
    downloadButton.setBounds (row);
}

} // namespace tessel::updates
