#pragma once

#include "kestrel7/ui/GlassTooltip.h"
#include "kestrel7/ui/SharedSettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestrel7::ui
{

/** What a menu item runs when chosen. */
using MenuItemAction = std::function<void()>;

/** An editor's options: owns the glass tooltip window while tooltips are on, adds the OPTIONS
    items to the product's popup menu and keeps the user's choices in the shared settings.
    Every menu action holds only weak references, so an item chosen after its editor closed
    does nothing. Message thread only.
*/
class UiOptions
{
public:
    /** Tooltip delay the editors use, ms. */
    static constexpr int defaultTooltipDelayMs = 700;

    /** Options for an owner (the editor; it must outlive these options), with the tooltip
        delay and the shared settings (may be null: every choice then uses its default and
        nothing is stored).
    */
    UiOptions (juce::Component& ownerComponent, int tooltipDelay,
               std::shared_ptr<detail::SharedSettingsFile> sharedSettings);

    /** Deletes the tooltip window first, then lets go of the settings. */
    ~UiOptions();

    /** Creates the tooltip window on the owner (once), or deletes it. */
    void setTooltipsEnabled (bool on);

    /** True while the tooltip window exists. */
    bool areTooltipsEnabled() const noexcept { return tooltipWindow != nullptr; }

    /** Appends the header "OPTIONS", then "Show tooltips" (ticked while tooltips are on) and
        "Check for updates" (ticked when the stored switch is on, which is the default).
    */
    void addOptionsItems (juce::PopupMenu& menu);

    /** Appends "Keyboard shortcuts…", which calls onShow while the owner still exists. */
    void addShortcutsItem (juce::PopupMenu& menu, MenuItemAction onShow);

    /** The tooltip window, or null while tooltips are off. */
    GlassTooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    /** The shared settings these options store into (may be null). */
    const std::shared_ptr<detail::SharedSettingsFile>& getSettings() const noexcept { return settings; }

private:
    void toggleTooltips();
    void setCheckForUpdates (bool on);

    juce::Component::SafePointer<juce::Component> owner;
    int tooltipDelayMs;
    std::shared_ptr<detail::SharedSettingsFile> settings;
    std::unique_ptr<GlassTooltipWindow> tooltipWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UiOptions)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiOptions)
};

} // namespace kestrel7::ui
