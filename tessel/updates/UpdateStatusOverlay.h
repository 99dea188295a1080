#pragma once

#include "Checker.h"
#include "UpdateCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tessel::updates
{

/** The maker's update service address used when the settings name none (or one not allowed). */
inline constexpr const char* defaultServiceAddress = "https://updates.tesselaudio.com/api/updates";

/** The update notice of an editor: a transparent overlay over the whole editor holding a status
    chip, which reads "UPDATE " and the new version while an update the user has not dismissed
    exists, and the card the chip opens. It configures the shared Checker, starts due checks from
    its 333 ms timer while it is on screen and listens for new answers. The overlay takes no
    clicks itself; only the chip (while it shows something) and the card do.

    The service address is the setting "updates.<product>.endpoint" when it holds an address the
    checker allows, else defaultServiceAddress. Message thread only.
*/
class UpdateStatusOverlay : public juce::Component,
                            private juce::Timer,
                            private juce::ChangeListener
{
public:
    /** The chip: a lit pill with the label while it announces an update, nothing while idle. */
    class StatusChip : public juce::Component
    {
    public:
        StatusChip();

        /** Sets label and accent; highlighted follows the label. Repaints. */
        void show (const juce::String& newLabel, juce::Colour newAccent);

        /** The chip's width for its label, logical pixels. */
        int preferredWidth() const;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

        juce::String label;
        bool highlighted = false;
        juce::Colour accent;

        /** Clicked while it shows a label. */
        std::function<void()> onClick;

        /** How often the chip has been relabelled (a test sees whether a refresh touched it). */
        int updates = 0;
    };

    /** The refresh period, ms. */
    static constexpr int refreshIntervalMs = 333;

    /** The idle label: nothing, so the chip's place stays the header's own while there is no news. */
    static inline const juce::String idleLabel {};

    UpdateStatusOverlay (const juce::String& productCode, const juce::String& runningVersion, juce::Colour accentColour);
    ~UpdateStatusOverlay() override;

    /** Recomputes the notice; touches chip and card only when the availability, the latest
        version or its dismissal changed, or a forced refresh was asked for.
    */
    void refresh();

    /** Stores the latest version as dismissed and refreshes. */
    void dismissUpdate();

    /** Opens or closes the card. */
    void setCardOpen (bool shouldBeOpen);
    bool isCardOpen() const noexcept { return card != nullptr && card->isVisible(); }

    /** The timer's work, callable by tests: refresh, then a due check while on screen. */
    void timerCallback() override;

    void resized() override;

    /** Where the chip goes, in the overlay's coordinates; set by the editor before resized. */
    juce::Rectangle<int> chipArea;

    /** Whether the window holding the overlay is on screen: neither minimised nor hidden. Asked
        at a tick only while the overlay is visible in a window and a check is due. The editor
        hands in its own check, which asks the window system rarely and on a connection of its
        own; without one, the framework's Component::isShowing is asked, a round trip on the
        framework's connection. Message thread.
    */
    std::function<bool()> isWindowOnScreen;

    StatusChip& getChip() noexcept { return chip; }
    UpdateCard& getCard() noexcept { return *card; }
    Checker& getChecker() noexcept { return *checker; }

    /** How many refreshes changed the display. */
    int getDisplayChanges() const noexcept { return displayChanges; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    const juce::Colour accent;
    StatusChip chip;
    std::unique_ptr<UpdateCard> card;
    juce::String lastSignature;
    bool hasSignature = false;
    int displayChanges = 0;
    std::shared_ptr<Checker> checker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateStatusOverlay)
};

} // namespace tessel::updates
