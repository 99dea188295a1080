/*
 * Drives an editor's update notice: a chip at the right end of chipArea and the update card hung
 * below it. The constructor wires the chip to toggle the card, the card's Later to dismissUpdate
 * and its close button to hiding, then configures the shared checker and starts listening and
 * ticking. Both the timer and the checker's change messages run refresh, which reduces
 * availability, latest version and dismissal to a signature string and touches the chip and card
 * only when it changes. The timer also starts a due check, but only while the overlay is in a
 * visible window. The destructor stops the timer and the listening before it releases the card and
 * the checker.
 */
#include "UpdateStatusOverlay.h"

#include "Versions.h"
#include "WebAddress.h"

#include "kestrel7/glass/Drawing.h"
#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"

namespace tessel::updates
{

namespace
{
    constexpr float chipFontHeight = 9.5f;
    constexpr float chipKerning = 0.12f;
    constexpr int chipPaddingX = 10;
    constexpr int cardGap = 6;
    constexpr int cardMargin = 8;

    // One font for both measuring and drawing, so preferredWidth matches the text paint draws.
    juce::Font chipFont()
    {
        return kestrel7::glass::makeFont (chipFontHeight, true).withExtraKerningFactor (chipKerning);
    }

    // Shared by refresh, which builds the label, and StatusChip::show, which treats a label with
    // this prefix as an announcement.
    const juce::String updatePrefix { "UPDATE " };

    // The service address: the user's setting when the checker allows it, else the maker's.
    juce::String serviceAddress (const Checker& checker)
    {
        // The stored value is trimmed before the check; without settings, or with a value that is
        // not allowed, the default address is used.
        if (auto* settings = checker.getSettings())
            if (const auto stored = settings->getValue (checker.settingsKey ("endpoint")).trim(); isAllowedServiceAddress (stored))
                return stored;

        return defaultServiceAddress;
    }
} // namespace

//==============================================================================
UpdateStatusOverlay::StatusChip::StatusChip()
{
    // The chip starts with an empty label, so it takes no clicks until show gives it one.
    setInterceptsMouseClicks (false, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void UpdateStatusOverlay::StatusChip::show (const juce::String& newLabel, juce::Colour newAccent)
{
    label = newLabel;
    highlighted = label.startsWith (updatePrefix);
    accent = newAccent;
    // Counts every show call, including those that leave the label unchanged.
    ++updates;

    // An empty chip must not swallow clicks meant for the header below it.
    setInterceptsMouseClicks (label.isNotEmpty(), false);
    setTitle (label);
    repaint();
}

int UpdateStatusOverlay::StatusChip::preferredWidth() const
{
    if (label.isEmpty())
        return 0;

    // The ceiling of the text width plus 10 pixels of padding on each side, e.g. 61.3 becomes 62 +
    // 20 = 82.
    return juce::roundToInt (std::ceil (chipFont().getStringWidthFloat (label))) + 2 * chipPaddingX;
}

void UpdateStatusOverlay::StatusChip::paint (juce::Graphics& g)
{
    if (label.isEmpty())
        return;

    const auto area = getLocalBounds().toFloat().reduced (1.0f);

    // A radius of half the height gives fully round ends.
    if (highlighted)
        kestrel7::glass::drawAccentPill (g, area, accent, accent.brighter (0.25f), area.getHeight() * 0.5f, false);
    else
        kestrel7::glass::drawGlassPill (g, area, area.getHeight() * 0.5f, false, false);

    g.setColour (highlighted ? kestrel7::glass::Palette::onAccent : kestrel7::glass::Palette::text);
    g.setFont (chipFont());
    // The text is inset by only 5 of the 10 padding pixels, leaving slack so the centred label is
    // not clipped.
    g.drawText (label, getLocalBounds().reduced (chipPaddingX / 2, 0), juce::Justification::centred, true);
}

void UpdateStatusOverlay::StatusChip::mouseUp (const juce::MouseEvent& e)
{
    // Fires only when the button is released inside the chip, so dragging off it cancels the
    // click.
    if (label.isNotEmpty() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

//==============================================================================
UpdateStatusOverlay::UpdateStatusOverlay (const juce::String& productCode, const juce::String& runningVersion, juce::Colour accentColour)
    : accent (accentColour)
{
    // The editor below stays usable everywhere outside the chip and the card.
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (chip);
    chip.onClick = [this] { setCardOpen (! isCardOpen()); };

    // Created hidden; only setCardOpen(true) shows it.
    card = std::make_unique<UpdateCard> (accent);
    card->onLater = [this] { dismissUpdate(); };
    card->onClose = [this] { setCardOpen (false); };
    addChildComponent (*card);

    checker = Checker::getShared();

    // The address is read with the product's key, so the product goes in first.
    checker->configure (productCode, runningVersion, {});
    // Needs the first configure, because settingsKey builds the setting's name from the configured
    // product.
    const auto address = serviceAddress (*checker);
    checker->configure (productCode, runningVersion, address);
    // The fallback page follows the address actually in use, whether user-set or default.
    card->fallbackPage = downloadsPageFor (address);

    checker->addChangeListener (this);
    startTimer (refreshIntervalMs);

    // Runs once now so cached information shows before the first tick.
    refresh();
}

UpdateStatusOverlay::~UpdateStatusOverlay()
{
    // Timer and listener are detached first, so no callback can reach a half-destroyed overlay;
    // the card is released before the checker.
    stopTimer();
    checker->removeChangeListener (this);
    card.reset();
    checker.reset();
}

//==============================================================================
void UpdateStatusOverlay::timerCallback()
{
    // Runs on every tick, even when off screen, so cached answers reach the chip.
    refresh();

    // Checks only start while some editor is on screen: visible in a window that is neither
    // minimised nor hidden. The component tree answers the first part for free; the window is
    // asked about the rest only when a check is due (see isWindowOnScreen).
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return;

    // No peer means the overlay is in no window; the cheap isDue test comes before the window is
    // asked.
    if (getPeer() == nullptr || ! checker->isDue())
        return;

    if (isWindowOnScreen ? isWindowOnScreen() : isShowing())
        checker->startIfDue();
}

void UpdateStatusOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Clears the signature so new information, such as a changed page address, reaches the card
    // even when the version is the same.
    hasSignature = false;
    refresh();
}

void UpdateStatusOverlay::refresh()
{
    const auto info = checker->getInfo();

    // Needs both versions known and the latest strictly newer; an equal or older latest version is
    // no update.
    const auto available = info.latestVersion.isNotEmpty() && info.currentVersion.isNotEmpty()
                           && compareVersions (info.latestVersion, info.currentVersion) > 0;

    auto* settings = checker->getSettings();
    const auto dismissedVersion = settings != nullptr ? settings->getValue (checker->settingsKey ("dismissed")) : juce::String();
    // A match is exact text, so a newer version than the dismissed one is announced again.
    const auto dismissed = available && info.latestVersion.isNotEmpty() && dismissedVersion == info.latestVersion;

    // For example, "2.1" when 2.1 is available, "2.1!" once it is dismissed, and "" when there is
    // none.
    const auto signature = (available ? info.latestVersion : juce::String()) + (dismissed ? "!" : "");

    if (hasSignature && signature == lastSignature)
        return;

    lastSignature = signature;
    hasSignature = true;
    ++displayChanges;

    // The card still gets the banner for a dismissed update; only the chip goes idle.
    card->setInfo (info, available && info.latestVersion.isNotEmpty());

    const auto announce = available && ! dismissed && info.latestVersion.isNotEmpty();
    chip.show (announce ? updatePrefix + info.latestVersion : idleLabel, accent);

    // Closes the card only when there is nothing at all to show; a dismissed update leaves an open
    // card open.
    if (chip.label.isEmpty() && ! card->showUpdate)
        setCardOpen (false);

    // The chip's width depends on its new label.
    resized();
}

void UpdateStatusOverlay::dismissUpdate()
{
    const auto info = checker->getInfo();

    // Stores nothing when no version is known or no settings exist, but refreshes anyway.
    if (info.latestVersion.isNotEmpty())
        if (auto* settings = checker->getSettings())
            settings->setValue (checker->settingsKey ("dismissed"), info.latestVersion);

    hasSignature = false;
    refresh();
}

void UpdateStatusOverlay::setCardOpen (bool shouldBeOpen)
{
    if (card == nullptr)
        return;

    card->setVisible (shouldBeOpen);

    // Raised above the chip without taking keyboard focus.
    if (shouldBeOpen)
        card->toFront (false);
}

//==============================================================================
void UpdateStatusOverlay::resized()
{
    // The chip sits at the right end of its area, as wide as its label needs.
    const auto width = juce::jmin (chip.preferredWidth(), chipArea.getWidth());
    chip.setBounds (chipArea.withLeft (chipArea.getRight() - width));

    if (card == nullptr)
        return;

    // At most 320 pixels wide, and narrower when the overlay leaves less than that inside 8-pixel
    // margins.
    const auto cardWidth = juce::jmin (UpdateCard::preferredWidth, juce::jmax (0, getWidth() - 2 * cardMargin));
    // The card aims to end where the chip ends, then is clamped between the margins: with width
    // 800 and the chip ending at 780 it gets x = 460; with the chip ending at 200 it gets x = 8.
    const auto cardX = juce::jlimit (cardMargin, juce::jmax (cardMargin, getWidth() - cardMargin - cardWidth), chipArea.getRight() - cardWidth);
    card->setBounds (cardX, chipArea.getBottom() + cardGap, cardWidth, UpdateCard::preferredHeight);
}

} // namespace tessel::updates
