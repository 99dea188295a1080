/*
 * Tests for the keyboard-shortcut guide. A ShortcutList collects entries: key text, key presses,
 * an optional action and the section current when each was added. The static helpers of
 * ShortcutSheet turn those entries into chips, wrapped lines, row places, a content height and a
 * card rectangle. The tests pin these numbers down, check the sheet's layout, Esc and
 * outside-click closing and key pass-through on a real desktop peer, then render two gallery
 * images.
 */
#include "Rendering.h"

#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/ShortcutList.h"
#include "kestrel7/ui/ShortcutSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using kestrel7::glass::Palette;
using kestrel7::ui::ShortcutList;
using kestrel7::ui::ShortcutSheet;

namespace
{
// The interactive test needs an X display; an unset or empty DISPLAY counts as none.
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Gives `count` entries in one section, each with the key text "KEY", a numbered description, no
// key presses and no action, so heights depend only on the row count and section changes.
std::vector<ShortcutList::Entry> rowsIn (const juce::String& section, int count)
{
    ShortcutList list;
    list.section = section;

    for (int i = 0; i < count; ++i)
        list.addRow ({}, "KEY", "Row " + juce::String (i), {});

    return list.entries;
}

/** A window-sized parent that records the keys that reach it. */
struct Parent : public juce::Component
{
    // Returning true stops the key here, so the test can count exactly which keys the sheet let
    // through.
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};
} // namespace

//==============================================================================
TEST (ShortcutList, KeyTextNamesTheModifiersThenTheKeyInCapitals)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    const auto shift = ModifierKeys::shiftModifier;

    struct Case
    {
        KeyPress key;
        juce::String text;
    };

    // Letters come out in capitals whether or not a character is given. Backspace and Delete both
    // read DELETE, and modifiers always come first in CTRL, ALT, SHIFT order.
    const Case cases[] = {
        { KeyPress ('?', shift, '?'), "SHIFT ?" },
        { KeyPress ('s'), "S" },
        { KeyPress ('s', 0, 's'), "S" },
        { KeyPress ('s', ModifierKeys::ctrlModifier | ModifierKeys::altModifier | shift, 0), "CTRL ALT SHIFT S" },
        { KeyPress (KeyPress::deleteKey), "DELETE" },
        { KeyPress (KeyPress::backspaceKey), "DELETE" },
        { KeyPress (KeyPress::leftKey), "LEFT" },
        { KeyPress (KeyPress::upKey), "UP" },
        { KeyPress (KeyPress::rightKey), "RIGHT" },
        { KeyPress (KeyPress::downKey, shift, 0), "SHIFT DOWN" },
        { KeyPress (KeyPress::spaceKey, 0, ' '), "SPACE" },
        { KeyPress (KeyPress::escapeKey), "ESC" },
        { KeyPress (KeyPress::returnKey), "ENTER" },
        { KeyPress (KeyPress::tabKey), "TAB" },
        { KeyPress (KeyPress::F2Key), "F2" },
        // Keys the framework describes itself: its description must not repeat the modifiers.
        { KeyPress (KeyPress::F2Key, shift, 0), "SHIFT F2" },
        { KeyPress (KeyPress::homeKey, ModifierKeys::ctrlModifier | shift, 0), "CTRL SHIFT HOME" },
        { KeyPress (KeyPress::pageUpKey, ModifierKeys::altModifier, 0), "ALT PAGE UP" },
    };

    // Each case uses a fresh list, so exactly one entry is expected, and it must keep the original
    // KeyPress next to its text.
    for (const auto& c : cases)
    {
        ShortcutList list;
        list.addShortcut (c.key, "description", {});
        ASSERT_EQ (list.entries.size(), 1u);
        EXPECT_EQ (list.entries[0].keys, c.text) << c.key.getTextDescription();
        ASSERT_EQ (list.entries[0].keyPresses.size(), 1);
        EXPECT_EQ (list.entries[0].keyPresses[0], c.key);
    }
}

TEST (ShortcutList, RowsTakeTheCurrentSectionAndKeepTheirOrderAndAction)
{
    ShortcutList list;
    int runs = 0;

    // Added before any section is set, so this entry's section stays empty.
    list.addRow ({}, "before", "in no section", {});
    list.section = "MINE";
    list.addShortcut (juce::KeyPress ('x'), "Do x", [&runs] { ++runs; });
    // A row may hold several key presses with its own key text; with no action given, the entry's
    // action stays empty.
    list.addRow ({ juce::KeyPress ('y'), juce::KeyPress ('z') }, "Y / Z", "Two keys", {});

    ASSERT_EQ (list.entries.size(), 3u);
    EXPECT_EQ (list.entries[0].section, "");
    EXPECT_EQ (list.entries[1].section, "MINE");
    EXPECT_EQ (list.entries[1].description, "Do x");
    EXPECT_EQ (list.entries[2].keyPresses.size(), 2);
    EXPECT_FALSE (list.entries[2].action);

    ASSERT_TRUE (list.entries[1].action);
    list.entries[1].action();
    EXPECT_EQ (runs, 1);
}

TEST (ShortcutList, ControlsRowsFollowTheHostsModifiers)
{
    struct Row
    {
        const char* keys;
        const char* description;
    };

    // The Pro Tools wording. Only rows 1 and 5 change for other hosts, as the loop below patches
    // in.
    const Row proTools[] = {
        { "Drag", "Adjust" },
        { "CTRL + drag", "Fine adjust, 10x finer" }, // the Control key on every platform
        { "Wheel", "Step on the parameter grid" },
        { "SHIFT + wheel", "Fine steps" },
        { "Double-click", "Reset to default; value box: type an exact value" },
        { "ALT + click", "Reset to default" },
        { "ARROWS", "Nudge one grid step; SHIFT = fine" },
    };

    // The reset row names the key the controls test for: the command modifier is Cmd on macOS
    // and Ctrl elsewhere.
#if JUCE_MAC
    const juce::String resetClick ("CMD + click");
#else
    const juce::String resetClick ("CTRL + click");
#endif

    // With either flag the section becomes CONTROLS, replacing the earlier one, and exactly seven
    // key-less, action-less rows are added.
    for (const auto isProTools : { true, false })
    {
        ShortcutList list;
        list.section = "EARLIER";
        list.addControlsSection (isProTools);

        EXPECT_EQ (list.section, "CONTROLS") << "later rows join the section";
        ASSERT_EQ (list.entries.size(), 7u);

        for (size_t i = 0; i < 7; ++i)
        {
            const auto& row = list.entries[i];
            juce::String keys (proTools[i].keys);

            // Off Pro Tools, fine drag uses SHIFT instead of CTRL, and reset-click uses the
            // command modifier instead of ALT.
            if (! isProTools && i == 1)
                keys = "SHIFT + drag";
            if (! isProTools && i == 5)
                keys = resetClick;

            EXPECT_EQ (row.keys, keys) << isProTools << " " << i;
            EXPECT_EQ (row.description, juce::String (proTools[i].description));
            EXPECT_EQ (row.section, "CONTROLS");
            EXPECT_TRUE (row.keyPresses.isEmpty());
            EXPECT_FALSE (row.action);
        }
    }

    // This test program is no plug-in: its host is not Pro Tools.
    ShortcutList here;
    // With no argument, the host is detected; in this test program it is not Pro Tools, so the
    // non-Pro Tools wording must appear.
    here.addControlsSection();
    EXPECT_EQ (here.entries[1].keys, "SHIFT + drag");
    EXPECT_EQ (here.entries[5].keys, resetClick);
}

//==============================================================================
TEST (ShortcutSheet, TokensAreChipsUnlessPlainLowerCaseWords)
{
    struct Case
    {
        const char* token;
        bool chip;
    };

    // Anything other than a non-empty, all-lower-case word is a chip: capitals, digits ("drag2"),
    // punctuation ("?", "TRACKS:") or a capitalised word. "+" and the empty token stay plain.
    const Case cases[] = {
        { "SHIFT", true },
        { "+", false },
        { "wheel", false },
        { "", false },
        { "Double-click", true },
        { "?", true },
        { "a", false },
        { "F2", true },
        { "TRACKS:", true },
        { "drag2", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ShortcutSheet::isKeyChip (c.token), c.chip) << c.token;

    // A chip is its bold text plus 12; a row's key width adds 4 per token, empty ones included.
    const auto shift = ShortcutSheet::tokenWidth ("SHIFT");
    // "SHIFT + wheel" splits into three tokens, so its key width is the three token widths plus 3
    // × 4 = 12.
    const auto plus = ShortcutSheet::tokenWidth ("+");
    const auto wheel = ShortcutSheet::tokenWidth ("wheel");
    EXPECT_GT (shift, 12.0f);
    EXPECT_NEAR (ShortcutSheet::keyTextWidth ("SHIFT + wheel"), shift + plus + wheel + 12.0f, 1e-3f);
    EXPECT_FLOAT_EQ (ShortcutSheet::tokenWidth (""), 0.0f);
    EXPECT_FLOAT_EQ (ShortcutSheet::keyTextWidth (""), 0.0f) << "no key text, no tokens";
    // "A  A" splits into "A", "" and "A": the empty token adds no width but still adds its 4, so
    // the total is two A widths plus 12. An empty string, by contrast, yields no tokens at all.
    EXPECT_NEAR (ShortcutSheet::keyTextWidth ("A  A"), 2.0f * ShortcutSheet::tokenWidth ("A") + 12.0f, 1e-3f)
        << "a double space holds an empty token";
}

TEST (ShortcutSheet, ContentHeightCountsHeadersGapsAndRows)
{
    // Three CONTROLS rows followed by two PRODUCT rows.
    auto twoSections = rowsIn ("CONTROLS", 3);
    const auto more = rowsIn ("PRODUCT", 2);
    twoSections.insert (twoSections.end(), more.begin(), more.end());

    // Sections A, B, A with one row each. The expected height shows headers come from a change of
    // section between neighbours, not from first appearance.
    auto returning = rowsIn ("A", 1);
    for (const auto& block : { rowsIn ("B", 1), rowsIn ("A", 1) })
        returning.insert (returning.end(), block.begin(), block.end());

    struct Case
    {
        const char* what;
        std::vector<ShortcutList::Entry> rows;
        int height;
    };

    // The expected values use 24 for the first header, 34 for each later header, 25 per
    // single-line row and 4 at the bottom. Rows with an empty section get no header, and an empty
    // list is just the 4.
    const Case cases[] = {
        { "no rows", {}, 4 },
        { "rows without a section have no header", rowsIn ("", 2), 2 * 25 + 4 },
        { "one section", rowsIn ("CONTROLS", 7), 24 + 7 * 25 + 4 },
        { "two sections", twoSections, 24 + 3 * 25 + 34 + 2 * 25 + 4 },
        { "a section coming back gets a header again", returning, 24 + 34 + 34 + 3 * 25 + 4 },
    };

    // At 566 wide every "Row i" description fits on one line, so no extra wrapped lines enter
    // these heights.
    for (const auto& c : cases)
        EXPECT_EQ (ShortcutSheet::listContentHeight (c.rows, 566), c.height) << c.what;
}

TEST (ShortcutSheet, LongDescriptionsWrapAtSpacesAndLoseNoText)
{
    struct Case
    {
        const char* what;
        juce::String text;
        float width;
        int minLines, maxLines;
        juce::String joiner; // how the lines put together give the text back
    };

    // Joining the lines with the joiner must give back the exact text. Wrapping at spaces drops
    // just the space, while a single over-long word is cut mid-word, so nothing is inserted
    // between pieces.
    const Case cases[] = {
        { "fits on one line", "Adjust", 200.0f, 1, 1, " " },
        { "wraps at spaces", "Reset to default; value box: type an exact value", 150.0f, 2, 3, " " },
        { "a word wider than the line is broken", "Supercalifragilisticexpialidocious", 60.0f, 3, 34, "" },
        { "no text, no lines", "", 100.0f, 0, 0, " " },
    };

    for (const auto& c : cases)
    {
        const auto lines = ShortcutSheet::wrapDescription (c.text, c.width);
        EXPECT_GE (lines.size(), c.minLines) << c.what;
        EXPECT_LE (lines.size(), c.maxLines) << c.what;
        // Together with the width check below, this shows wrapping never loses or adds characters
        // and no line exceeds the given width.
        EXPECT_EQ (lines.joinIntoString (c.joiner), c.text) << c.what;

        for (const auto& line : lines)
            EXPECT_LE (ShortcutSheet::descriptionWidth (line), c.width) << c.what << ": " << line;
    }

    // Each further line makes its row one line higher, in the list's height too.
    auto rows = rowsIn ("CONTROLS", 2);
    rows[0].description = "Reset to default; value box: type an exact value";
    const auto listWidth = 320;
    // With a key column of 110 in a 320-wide list, the description gets 320 − 110 − 14 = 196.
    const auto places = ShortcutSheet::placeRows (rows, listWidth, 110);
    ASSERT_EQ (places.size(), 2u);
    const auto extraLines = places[0].lines.size() - 1;
    EXPECT_GE (extraLines, 1);
    // The description area is the list width minus the key column minus 14.
    EXPECT_EQ (places[0].description.getWidth(), (float) (listWidth - 110 - 14));
    // A row with n lines is 25 + 16 × (n − 1) high. The next row starts at its bottom, and the
    // list height grows by the same 16 per extra line.
    EXPECT_EQ (places[0].description.getHeight(), (float) (25 + 16 * extraLines));
    EXPECT_EQ (places[1].keys.getY(), places[0].description.getBottom());
    EXPECT_EQ (ShortcutSheet::listContentHeight (rows, listWidth), 24 + 2 * 25 + 16 * extraLines + 4);
}

TEST (ShortcutSheet, CardIsClampedCentredAndAtMostFourFifthsHigh)
{
    struct Case
    {
        int width, height, content;
        juce::Rectangle<int> card;
    };

    // The card width is the window width minus 60, clamped to 280..620. Its height is content plus
    // 72, clamped between 97 and 80 % of the window height rounded down. The card is centred with
    // integer halves: (400 − 272) / 2 = 64, (400 − 97) / 2 = 151, 401 × 0.8 = 320.8 → 320 and (401
    // − 320) / 2 = 40. In the tiny window 97 beats 40, giving y = (50 − 97) / 2 = −23.
    const Case cases[] = {
        { 300, 400, 200, { 10, 64, 280, 272 } },    // narrow window: still 280 wide
        { 1000, 700, 200, { 190, 214, 620, 272 } }, // wide window: at most 620
        { 500, 400, 4, { 30, 151, 440, 97 } },      // almost nothing: 97 high at least
        { 500, 400, 900, { 30, 40, 440, 320 } },    // too much: 80 % of the height
        { 500, 401, 900, { 30, 40, 440, 320 } },    // 80 % rounds down
        { 200, 50, 900, { -40, -23, 280, 97 } },    // 97 wins over 80 % of a tiny window
    };

    for (const auto& c : cases)
        EXPECT_EQ (ShortcutSheet::cardBounds (c.width, c.height, c.content), c.card)
            << c.width << " x " << c.height << " content " << c.content;
}

TEST (ShortcutSheet, LayoutPlacesTheListAndClampsTheKeyColumn)
{
    ShortcutSheet sheet;
    EXPECT_EQ (sheet.getTitle(), "Keyboard shortcuts");
    EXPECT_EQ (sheet.getDescription(), "The plugin's shortcut and gesture guide");
    EXPECT_EQ (sheet.getTooltip(),
               juce::String::fromUTF8 ("KEYBOARD SHORTCUTS \xe2\x80\x94 gesture and key guide; Esc or click outside closes"));
    EXPECT_TRUE (sheet.getWantsKeyboardFocus());
    // Before resized() has run, the key column keeps its initial 150.
    EXPECT_EQ (sheet.getList().keyColumnWidth, 150) << "until the first layout";
    EXPECT_EQ (sheet.getViewport().getViewedComponent(), &sheet.getList());
    EXPECT_EQ (sheet.getViewport().getScrollBarThickness(), 8);
    EXPECT_TRUE (sheet.getViewport().isVerticalScrollBarShown());
    EXPECT_FALSE (sheet.getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (sheet.getViewport().getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId), Palette::faint);

    struct Case
    {
        const char* what;
        juce::String keys;
        int keyColumn; // 0: the key text's own width
    };

    // Twelve long words, far wider than 240, to hit the upper clamp.
    const auto wide = juce::String::repeatedString ("VERYLONGKEY ", 12).trim();
    const Case cases[] = {
        { "short keys widen to 110", "A", 110 },
        { "very long keys are cut to 240", wide, 240 },
        { "in between, the widest key text", "SHIFT + wheel over LANE TRIM", 0 },
    };

    for (const auto& c : cases)
    {
        auto rows = rowsIn ("CONTROLS", 3);
        rows[1].keys = c.keys;
        sheet.getList().rows = rows;
        sheet.setBounds (0, 0, 800, 600);
        sheet.resized();

        // The key column is the widest key text rounded up, clamped to 110..240. The other rows'
        // short "KEY" never wins, so only rows[1] decides.
        const auto expected = c.keyColumn != 0 ? c.keyColumn : (int) std::ceil (ShortcutSheet::keyTextWidth (c.keys));
        EXPECT_EQ (sheet.getList().keyColumnWidth, expected) << c.what;
        EXPECT_GT (expected, 109) << c.what;
        EXPECT_LT (expected, 241) << c.what;
    }

    // Three rows fit: the viewport shows the whole list, within the card's margins.
    const auto card = sheet.getCard();
    EXPECT_EQ (card, ShortcutSheet::cardBounds (800, 600, 24 + 3 * 25 + 4));
    // The viewport sits 22 in from each side, 40 below the card's top and 32 above its bottom,
    // which is why the card is content plus 72 high.
    EXPECT_EQ (sheet.getViewport().getBounds(), juce::Rectangle<int> (card.getX() + 22, card.getY() + 40, card.getWidth() - 44, card.getHeight() - 72));
    // The list leaves room for the 8-pixel vertical scrollbar plus 2 more.
    EXPECT_EQ (sheet.getList().getWidth(), card.getWidth() - 44 - 8 - 2);
    EXPECT_EQ (sheet.getList().getHeight(), 24 + 3 * 25 + 4);
    EXPECT_EQ (sheet.getViewport().getViewHeight(), sheet.getList().getHeight());

    // Many rows: the card takes 80 % of the height and the list scrolls inside it.
    sheet.getList().rows = rowsIn ("CONTROLS", 60);
    sheet.resized();
    // 60 rows need 24 + 1500 + 4 = 1528 plus 72, far above 80 % of 600 = 480, so the card stops at
    // 480.
    EXPECT_EQ (sheet.getCard().getHeight(), 480);
    EXPECT_EQ (sheet.getList().getHeight(), 24 + 60 * 25 + 4);
    EXPECT_LT (sheet.getViewport().getViewHeight(), sheet.getList().getHeight());
    // An oversized scroll position is clamped, so the view ends exactly at the list's bottom.
    sheet.getViewport().setViewPosition (0, 10000);
    EXPECT_EQ (sheet.getViewport().getViewPositionY(), sheet.getList().getHeight() - sheet.getViewport().getViewHeight());
}

//==============================================================================
TEST (ShortcutSheet, EscAndClicksOutsideTheCardCloseItOtherKeysPassOn)
{
    // Mouse and key events need a real peer on the desktop, hence a display.
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Parent parent;
    parent.setSize (700, 500);
    ShortcutSheet sheet;
    parent.addAndMakeVisible (sheet);
    // The sheet sizes itself to the whole parent when told the parent's size changed.
    sheet.parentSizeChanged();
    EXPECT_EQ (sheet.getBounds(), parent.getLocalBounds()) << "the sheet covers its parent";

    sheet.getList().rows = rowsIn ("CONTROLS", 30);
    sheet.resized();

    int closes = 0;
    sheet.onClose = [&closes] { ++closes; };

    parent.setVisible (true);
    // Putting the parent on the desktop gives it a peer, which is needed to inject mouse and key
    // events.
    parent.addToDesktop (0);
    auto* peer = parent.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto open = [&] {
        sheet.setVisible (true);
        sheet.toFront (true);
    };

    // A press with the left button and a release 10 ms later at the same point, delivered through
    // the peer as real input.
    const auto click = [&] (juce::Point<float> where) {
        auto t = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, t + 10);
    };

    const auto card = sheet.getCard().toFloat();

    struct Case
    {
        const char* what;
        juce::Point<float> where;
        bool closes;
    };

    // Clicks anywhere on the card stay open. Points on the card's right and bottom edges count as
    // outside, since a rectangle's far edges are not contained in it.
    const Case cases[] = {
        { "on the title", { card.getX() + 60.0f, card.getY() + 20.0f }, false },
        { "on a row of the list", { card.getCentreX(), card.getY() + 80.0f }, false },
        { "on the footer", { card.getX() + 60.0f, card.getBottom() - 10.0f }, false },
        { "left of the card", { card.getX() - 5.0f, card.getCentreY() }, true },
        { "above the card", { card.getCentreX(), card.getY() - 1.0f }, true },
        { "on the card's right edge", { card.getRight(), card.getCentreY() }, true },
        { "on the card's bottom edge", { card.getCentreX(), card.getBottom() }, true },
    };

    for (const auto& c : cases)
    {
        open();
        closes = 0;
        click (c.where);
        EXPECT_EQ (sheet.isVisible(), ! c.closes) << c.what;
        EXPECT_EQ (closes, c.closes ? 1 : 0) << c.what;
    }

    // Keys: Esc closes and is used; any other key goes on to the parent.
    open();
    ASSERT_TRUE (sheet.hasKeyboardFocus (true));
    closes = 0;
    // A non-Esc key is not used by the sheet, so it travels up to the parent, which records it;
    // the sheet stays open.
    peer->handleKeyPress ('s', 's');
    EXPECT_TRUE (sheet.isVisible());
    ASSERT_EQ (parent.keys.size(), 1);
    EXPECT_EQ (parent.keys[0].getKeyCode(), 's');

    // Esc closes the sheet, calls onClose once and is consumed, so the parent's key count stays at
    // one.
    peer->handleKeyPress (juce::KeyPress::escapeKey, 0);
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (parent.keys.size(), 1) << "Esc was used by the sheet";

    // dismiss does the same as Esc, and without onClose nothing else happens.
    open();
    sheet.onClose = nullptr;
    // With onClose cleared, dismiss only hides the sheet and must not call an empty function.
    sheet.dismiss();
    EXPECT_FALSE (sheet.isVisible());

    // Taking the parent off the desktop releases its peer before the components on the stack are
    // destroyed.
    parent.removeFromDesktop();
}

//==============================================================================
TEST (Gallery, WritesTheShortcutSheet)
{
    // createDirectory also succeeds when the folder already exists.
    const juce::File folder (KESTREL7_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    ShortcutList list;
    list.addControlsSection (false);
    list.section = "PRODUCT";
    list.addRow ({}, "Drag a lane trim", "Ride a lane's trim", {});
    list.addRow ({}, "TRACKS: UP / DOWN", "Select a lane; LEFT / RIGHT adjusts trim, SHIFT fine", {});
    list.addShortcut (juce::KeyPress ('s'), "Solo", {});
    list.addShortcut (juce::KeyPress (juce::KeyPress::F2Key, juce::ModifierKeys::shiftModifier, 0), "A shifted function key", {});
    list.addRow ({}, "?", "Open this sheet", {});

    struct Picture
    {
        const char* file;
        int width, height;
    };

    // One large window and one small one. The small window forces a short card, so the list has to
    // scroll.
    const Picture pictures[] = { { "shortcut_sheet.png", 940, 700 }, { "shortcut_sheet_short.png", 540, 430 } };

    for (const auto& p : pictures)
    {
        juce::Component window;
        window.setSize (p.width, p.height);
        ShortcutSheet sheet;
        window.addAndMakeVisible (sheet);
        sheet.getList().rows = list.entries;
        sheet.parentSizeChanged();
        sheet.resized();

        // The backdrop is filled first so the dimmed surround is painted over a known dark colour.
        const auto image = kestrel7::test::render (p.width, p.height, [&] (juce::Graphics& g) {
            g.fillAll (Palette::backdrop);
            window.paintEntireComponent (g, false);
        });

        const auto card = sheet.getCard();
        const auto viewport = sheet.getViewport().getBounds();

        // The dimmed surround stays dark; the card's title and the first row's chip show.
        EXPECT_LT (image.getPixelAt (3, 3).getBrightness(), 0.05f) << p.file;
        const auto brightestIn = [&image] (juce::Rectangle<int> area) {
            auto b = 0.0f;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
            return b;
        };

        EXPECT_GT (brightestIn ({ card.getX() + 22, card.getY() + 14, 150, 26 }), 0.4f) << p.file << ": the title";
        EXPECT_LT (brightestIn ({ card.getRight() - 30, card.getY() + 14, 8, 26 }), 0.15f) << p.file << ": beside the title";

        // "Drag" is the first row's chip: its fill is the field colour, its text bright.
        const auto chipProbe = viewport.getPosition() + juce::Point<int> (2, 24 + 12);
        // The probe sits 2 pixels into the viewport and 24 + 12 down, past the CONTROLS header and
        // into the middle of the first row, where the "Drag" chip's fill is.
        EXPECT_EQ (image.getPixelAt (chipProbe.x, chipProbe.y).getARGB(), Palette::field.getARGB()) << p.file;

        EXPECT_GT (brightestIn ({ viewport.getX(), viewport.getY() + 24 + 4, 40, 16 }), 0.6f) << p.file << ": the chip's text";

        const auto file = folder.getChildFile (p.file);
        // The file is deleted first because juce::FileOutputStream appends to an existing file,
        // which would leave stale bytes after the new PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << p.file;
    }
}
