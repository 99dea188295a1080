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

    /** Where one row goes in the list: the boxes of its section header (if it opens a section),
        its key text and its description, and the description broken into the lines drawn there.
    */
    struct RowPlace
    {
        juce::Rectangle<float> header;      ///< empty unless the row opens a section
        juce::Rectangle<float> keys;        ///< the key column, one line high
        juce::Rectangle<float> description; ///< right of the key column, as high as its lines
        juce::StringArray lines;            ///< the description's words, in lines that fit the box
    };

    //==============================================================================
    /** Height of a row, of a section header and the gap above a later header, in pixels. A
        description too long for one line wraps, each further line making its row lineHeight
        higher. */
    static constexpr int rowHeight = 25;
    static constexpr int lineHeight = 16;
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

    /** The drawn width of a line of description text, pixels. Message thread (fonts). */
    static float descriptionWidth (const juce::String& text);

    /** The key column's width for these rows: their widest key text, within 110 to 240. Message
        thread (fonts). */
    static int keyColumnWidthFor (const std::vector<ShortcutList::Entry>& rows);

    /** A description broken at spaces into lines no wider than width in the description font; a
        word wider than that on its own is broken between characters, so no text is lost.
        Empty text has no lines. Message thread (fonts). */
    static juce::StringArray wrapDescription (const juce::String& text, float width);

    /** Where every row goes in a list of the given width and key column: headers where the
        section changes (a later one after a gap), then the row, one line high or higher for a
        wrapped description. Message thread (fonts). */
    static std::vector<RowPlace> placeRows (const std::vector<ShortcutList::Entry>& rows, int listWidth, int keyColumnWidth);

    /** The list's height for these rows in a list of that width: the last row's bottom and 4
        more (4 without rows). Message thread (fonts). */
    static int listContentHeight (const std::vector<ShortcutList::Entry>& rows, int listWidth);

    /** The list's width in a sheet of the given width: the card less its side margins and the
        scroll bar, at least 50. */
    static int listWidthFor (int sheetWidth);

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
