/*
 * Implements the editor's options. The tooltip window exists only while tooltips are on. The menu
 * items built here toggle that window and write the tooltip and update-check switches into the
 * shared settings, when there are any. Each menu action captures weak references to the owner and
 * to these options, and runs only while both still exist.
 */
#include "kestrel7/ui/UiOptions.h"

namespace kestrel7::ui
{

namespace
{
    using detail::SharedSettingsFile;
}

UiOptions::UiOptions (juce::Component& ownerComponent, int tooltipDelay,
                      std::shared_ptr<SharedSettingsFile> sharedSettings)
    : owner (&ownerComponent),
      tooltipDelayMs (tooltipDelay),
      settings (std::move (sharedSettings))
{
}

UiOptions::~UiOptions()
{
    // The tooltip window goes before the settings are released, which is the order the header
    // promises.
    tooltipWindow.reset();
    settings.reset();
}

void UiOptions::setTooltipsEnabled (bool on)
{
    if (! on)
    {
        tooltipWindow.reset();
        return;
    }

    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<GlassTooltipWindow> (owner.getComponent(), tooltipDelayMs);
}

void UiOptions::toggleTooltips()
{
    // The new state is the opposite of the current one: no window means tooltips are off, so the
    // toggle turns them on.
    const auto newState = tooltipWindow == nullptr;

    if (settings != nullptr)
        settings->setValue (SharedSettingsFile::showTooltipsKey, newState);

    setTooltipsEnabled (newState);
}

void UiOptions::setCheckForUpdates (bool on)
{
    // The update checker reads the switch when it next decides whether to check.
    if (settings != nullptr)
        settings->setValue (SharedSettingsFile::checkForUpdatesKey, on);
}

void UiOptions::addOptionsItems (juce::PopupMenu& menu)
{
    // Without settings the update item shows ticked, matching the default of true that is used
    // when the key is unset.
    const auto checkForUpdates = settings == nullptr
                                 || settings->getBoolValue (SharedSettingsFile::checkForUpdatesKey, true);

    // Actions run later, when the menu closes: by then the editor (and these options with it)
    // may be gone.
    const juce::Component::SafePointer<juce::Component> weakOwner (owner);
    const juce::WeakReference<UiOptions> weakThis (this);

    menu.addSectionHeader ("OPTIONS");

    menu.addItem ("Show tooltips", true, areTooltipsEnabled(), [weakOwner, weakThis] {
        if (weakOwner != nullptr && weakThis != nullptr)
            weakThis->toggleTooltips();
    });

    // The tick state is captured when the menu is built, so choosing the item stores its opposite;
    // for example, an item ticked at build time stores false.
    menu.addItem ("Check for updates", true, checkForUpdates, [weakOwner, weakThis, checkForUpdates] {
        if (weakOwner != nullptr && weakThis != nullptr)
            weakThis->setCheckForUpdates (! checkForUpdates);
    });
}

void UiOptions::addShortcutsItem (juce::PopupMenu& menu, MenuItemAction onShow)
{
    const juce::Component::SafePointer<juce::Component> weakOwner (owner);

    menu.addItem (juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"), true, false,
                  [weakOwner, show = std::move (onShow)] {
                      if (weakOwner != nullptr && show)
                          show();
                  });
}

} // namespace kestrel7::ui
