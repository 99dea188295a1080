#pragma once

#include "UpdateInfo.h"

#include "kestrel7/glass/GlassLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tessel::updates
{

/** The card the update notice opens from its chip: the banner "UPDATE AVAILABLE" with both
    versions, a button that opens the download page and "Later", which dismisses the version;
    a close button hides the card. Without a newer version it says so and shows no banner and
    neither of the two buttons. Message thread.
*/
class UpdateCard : public juce::Component
{
public:
    /** Hands an address to the desktop; true when it was handed over. */
    using Opener = std::function<bool (const juce::String&)>;

    /** The card's preferred size, in logical pixels. */
    static constexpr int preferredWidth = 320;
    static constexpr int preferredHeight = 124;

    explicit UpdateCard (juce::Colour accent);
    ~UpdateCard() override;

    /** Shows new information: showUpdate decides the banner and both buttons; the download
        button names the version. Lays out and repaints.
    */
    void setInfo (const UpdateInfo& newInfo, bool shouldShowUpdate);

    /** The download button's action: opens the page of the information when it is a safe
        address (checked now, whatever stored it), otherwise fallbackPage.
    */
    void openDownloadPage();

    /** The address openDownloadPage hands to the opener. */
    juce::String addressToOpen() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    UpdateInfo info;
    bool showUpdate = false;
    juce::TextButton downloadButton;
    juce::TextButton laterButton { "Later" };
    juce::TextButton closeButton { juce::String::fromUTF8 ("\xc3\x97") }; // multiplication sign

    /** "Later" pressed; may be empty. */
    std::function<void()> onLater;

    /** The close button pressed; may be empty. */
    std::function<void()> onClose;

    /** The maker's downloads page, opened when the information's page is missing or unsafe. */
    juce::String fallbackPage;

    /** Opens addresses; the desktop's browser by default. Tests put their own here. */
    Opener opener;

private:
    kestrel7::glass::GlassLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCard)
};

} // namespace tessel::updates
