#pragma once

#include "kestrel7/ui/ShortcutList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kestrel7::ui
{

/** The overlay that shows a copy of a shortcut list's rows in a scrolling glass card over the
    whole of its parent, which it dims. Esc or a click outside the card hides it and calls
    onClose; every other key passes on to the parent. While it shows it hears every press in its
    parent, so a click outside the card closes it whatever lies above it; the owner keeps the
    keyboard focus on it. The owner creates it once, hands it the rows at each opening and keeps it hidden in between. Message
    thread.
*/
class ShortcutSheet : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    /** The scrolled list of rows: section headers, key chips and descriptions. */
    class ListComponent : public juce::Component
    {
    public:
        ListComponent() = default;

        void paint (juce::Graphics&) override;

        /** The rows shown, copied from the owner's list. */
        std::vector<ShortcutList::Entry> rows;

        /** Width of the key column in pixels; the descriptions start 14 pixels after it. */
        int keyColumnWidth = 150;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListComponent)
    };

    //==============================================================================
    /** Height of a row, of a section header and the gap above a later header, in pixels. */
    static constexpr int rowHeight = 25;
    static constexpr int headerHeight = 24;
    static constexpr int headerGap = 10;

    /** Bounds of the key column's width, pixels. */
    static constexpr int minKeyColumnWidth = 110;
    static constexpr int maxKeyColumnWidth = 240;

    /** Thickness of the list's scroll bar, pixels. */
    static constexpr int scrollBarThickness = 8;

    /** True when a token of key text is drawn as a key chip, false for plain words: empty
        tokens, "+" and lower-case words ("drag", "wheel") are plain.
    */
    static bool isKeyChip (const juce::String& token);

    /** The drawn width of one token (chip or plain), pixels. Message thread (fonts). */
    static float tokenWidth (const juce::String& token);

    /** The width a row's key text takes: each token's width plus 4. Message thread (fonts). */
    static float keyTextWidth (const juce::String& keys);

    /** The list's height for these rows: headers where the section changes, 25 per row, 4 more. */
    static int listContentHeight (const std::vector<ShortcutList::Entry>& rows);

    /** The card in a parent of the given size for a list of the given content height: 280 to
        620 wide, as high as the list needs but at most 80 % of the parent and at least 97,
        centred.
    */
    static juce::Rectangle<int> cardBounds (int width, int height, int contentHeight);

    //==============================================================================
    ShortcutSheet();
    ~ShortcutSheet() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

    /** Showing, the sheet hears every press in its parent, so a press outside the card closes
        it even on what lies above it (the resize corner). Hidden, it lets go. It is not modal:
        other windows of the process (other instances' editors) are not held behind it.
    */
    void visibilityChanged() override;

    /** Hides the sheet, then calls onClose. */
    void dismiss();

    /** Called after the sheet hid itself (Esc, a click outside the card or dismiss). */
    std::function<void()> onClose;

    /** The card, in the sheet's coordinates, as of the last layout. */
    juce::Rectangle<int> getCard() const noexcept { return card; }

    juce::Viewport& getViewport() noexcept { return viewport; }
    ListComponent& getList() noexcept { return list; }

private:
    juce::Rectangle<int> card;
    juce::Viewport viewport;
    ListComponent list;
    juce::Component::SafePointer<juce::Component> watchedParent;

    void stopWatching();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSheet)
};

} // namespace kestrel7::ui
