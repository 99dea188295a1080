/*
 * Lays out and draws a dimmed overlay holding a centred card that lists shortcut rows grouped by
 * section. Static helpers measure key tokens and descriptions in fixed fonts, choose a key column
 * width, wrap descriptions and place every row. Both resized and ListComponent::paint call
 * placeRows with the same rows, list width and key column, so the height the card is sized for
 * matches what is drawn. The card rectangle is computed in resized and read by paint and
 * mouseDown. While visible the sheet also listens to its parent's mouse events, and it drops that
 * listener when hidden or destroyed.
 */
#include "kestrel7/ui/ShortcutSheet.h"

#include "kestrel7/glass/Font.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/EditorServices.h"

#include <cmath>

namespace kestrel7::ui
{

namespace
{
    using glass::Palette;

    // Room around the list inside the card: 22 at the sides, the title above, the footer below.
    constexpr int sideMargin = 22;
    // 40 and 72 match paint: the title band takes the top 40 pixels and the footer band the bottom
    // 32, so 72 is all the card height that is not list.
    constexpr int listTop = 40;
    constexpr int titleAndFooter = 72;
    constexpr int minCardWidth = 280;
    constexpr int maxCardWidth = 620;
    constexpr int minCardHeight = 97;
    constexpr float maxCardShare = 0.8f;
    constexpr int tokenGap = 4;
    constexpr int descriptionGap = 14;
    constexpr float chipHeight = 17.0f;
    constexpr float chipPadding = 12.0f;
    constexpr float cornerRadius = 10.0f;
    constexpr float chipCorner = 4.0f;

    juce::Font plainFont() { return glass::makeFont (11.5f, false); }
    juce::Font chipFont() { return glass::makeFont (9.5f, true).withExtraKerningFactor (0.08f); }
    juce::Font headerFont() { return glass::makeFont (9.5f, true).withExtraKerningFactor (0.18f); }
    juce::Font titleFont() { return glass::makeFont (11.0f, true).withExtraKerningFactor (0.22f); }
    juce::Font footerFont() { return glass::makeFont (9.5f, true).withExtraKerningFactor (0.1f); }
    juce::Font descriptionFont() { return glass::makeFont (13.0f, false); }

    // The card keeps 30 pixels each side of the sheet within the width bounds: a 500-wide sheet
    // gives 440, 300 gives 280, 1000 gives 620.
    int cardWidthFor (int sheetWidth) { return juce::jlimit (minCardWidth, maxCardWidth, sheetWidth - 60); }

    juce::StringArray tokensOf (const juce::String& keys)
    {
        // Split at every single space, keeping empty tokens: they are plain and take their gap.
        return juce::StringArray::fromTokens (keys, " ", "");
    }
}

//==============================================================================
bool ShortcutSheet::isKeyChip (const juce::String& token)
{
    // Any token holding a character outside a to z is a chip, so "Drag", "F2" and "?" are chips
    // while "drag" is plain.
    if (token.isEmpty() || token == "+")
        return false;

    return ! token.containsOnly ("abcdefghijklmnopqrstuvwxyz");
}

// 12 is the padding added to the text width; paint centres the text in the chip.
float ShortcutSheet::tokenWidth (const juce::String& token)
{
    if (isKeyChip (token))
        return chipFont().getStringWidthFloat (token) + chipPadding;

    return plainFont().getStringWidthFloat (token);
}

float ShortcutSheet::keyTextWidth (const juce::String& keys)
{
    auto width = 0.0f;

    // The 4-pixel gap is added after every token, the last one included, matching how far paint
    // advances x per token.
    for (const auto& token : tokensOf (keys))
        width += tokenWidth (token) + (float) tokenGap;

    return width;
}

float ShortcutSheet::descriptionWidth (const juce::String& text)
{
    return descriptionFont().getStringWidthFloat (text);
}

int ShortcutSheet::keyColumnWidthFor (const std::vector<ShortcutList::Entry>& rows)
{
    auto widest = 0.0f;

    for (const auto& row : rows)
        widest = juce::jmax (widest, keyTextWidth (row.keys));

    // No rows give a widest of 0, which the clamp raises to 110.
    return juce::jlimit (minKeyColumnWidth, maxKeyColumnWidth, (int) std::ceil (widest));
}

juce::StringArray ShortcutSheet::wrapDescription (const juce::String& text, float width)
{
    const auto fits = [width] (const juce::String& line) { return descriptionWidth (line) <= width; };

    juce::StringArray lines;
    juce::String line;

    // Repeated spaces yield empty tokens, skipped here so no empty line or doubled space appears.
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        if (word.isEmpty())
            continue;

        // Greedy fill: a word joins the current line only if the joined text still fits.
        if (line.isNotEmpty() && fits (line + " " + word))
        {
            line << " " << word;
            continue;
        }

        if (line.isNotEmpty())
            lines.add (line);

        line = word;

        // A word wider than the whole line goes over several lines, a character at a time.
        while (! fits (line) && line.length() > 1)
        {
            // The cut searches down from the longest prefix; it stops at 1, so even a single
            // character wider than the width is split off, the line shrinks each pass and the loop
            // ends. At a width fitting three characters, "ABCDEFG" gives "ABC", "DEF", then "G"
            // carries on.
            auto cut = line.length() - 1;

            while (cut > 1 && ! fits (line.substring (0, cut)))
                --cut;

            lines.add (line.substring (0, cut));
            line = line.substring (cut);
        }
    }

    // The last line is still held here, as only a following word pushes a line out.
    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

std::vector<ShortcutSheet::RowPlace> ShortcutSheet::placeRows (const std::vector<ShortcutList::Entry>& rows, int listWidth,
                                                               int keyColumnWidth)
{
    const auto w = (float) listWidth;
    const auto descriptionX = (float) (keyColumnWidth + descriptionGap);
    const auto descriptionWidth = juce::jmax (0.0f, w - descriptionX);

    std::vector<RowPlace> places;
    places.reserve (rows.size());
    auto y = 0.0f;
    juce::String current;

    for (const auto& row : rows)
    {
        RowPlace place;

        // Only the previous row is compared, so a section that comes back after another one gets a
        // second header; a leading row with an empty section gets none, since current starts
        // empty.
        if (row.section != current)
        {
            current = row.section;

            // The gap goes only between sections, never above the first header.
            if (y > 0.0f)
                y += (float) headerGap;

            place.header = { 0.0f, y, w, (float) headerHeight };
            y += (float) headerHeight;
        }

        // A little less than the box, so that the text layout's own rounding never cuts a line.
        place.lines = wrapDescription (row.description, descriptionWidth - 1.0f);
        // A three-line description makes its row 25 + 2 × 16 = 57 high.
        const auto height = (float) (rowHeight + lineHeight * juce::jmax (0, place.lines.size() - 1));
        // The key box stays one row high even for a wrapped row, so its chips line up with the
        // first description line.
        place.keys = { 0.0f, y, (float) keyColumnWidth, (float) rowHeight };
        place.description = { descriptionX, y, descriptionWidth, height };
        places.push_back (place);
        y += height;
    }

    return places;
}

int ShortcutSheet::listContentHeight (const std::vector<ShortcutList::Entry>& rows, int listWidth)
{
    const auto places = placeRows (rows, listWidth, keyColumnWidthFor (rows));
    // An empty list still gets the 4-pixel tail, so its height is 4.
    return (places.empty() ? 0 : (int) std::ceil (places.back().description.getBottom())) + 4;
}

int ShortcutSheet::listWidthFor (int sheetWidth)
{
    // A 500-wide sheet gives 440 − 44 − 8 − 2 = 386, narrower than the viewport by the scroll bar
    // and 2, so the bar never covers text.
    return juce::jmax (50, cardWidthFor (sheetWidth) - 2 * sideMargin - scrollBarThickness - 2);
}

juce::Rectangle<int> ShortcutSheet::cardBounds (int width, int height, int contentHeight)
{
    const auto cw = cardWidthFor (width);
    // In a 600-high parent a list of 300 gives a card of min(480, 372) = 372; a list of 20 gives
    // 92, raised to 97.
    const auto ch = juce::jmax (minCardHeight, juce::jmin ((int) (maxCardShare * (float) height), contentHeight + titleAndFooter));
    return { (width - cw) / 2, (height - ch) / 2, cw, ch };
}

//==============================================================================
ShortcutSheet::ShortcutSheet()
{
    setAccessibleText (*this, "Keyboard shortcuts", "The plugin's shortcut and gesture guide");
    setTooltip (juce::String::fromUTF8 ("KEYBOARD SHORTCUTS \xe2\x80\x94 gesture and key guide; Esc or click outside closes"));
    setWantsKeyboardFocus (true);

    addAndMakeVisible (viewport);
    // The viewport is told not to delete the list, which is a member of this sheet.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);

    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, Palette::faint);
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
}

ShortcutSheet::~ShortcutSheet()
{
    // Removing the listener here keeps the parent from calling into a destroyed sheet.
    stopWatching();

    // The viewport does not own the list, which goes before it: detach it first.
    viewport.setViewedComponent (nullptr, false);
}

void ShortcutSheet::dismiss()
{
    // Hiding first lets visibilityChanged drop the parent listener before onClose runs.
    setVisible (false);

    if (onClose)
        onClose();
}

void ShortcutSheet::mouseDown (const juce::MouseEvent& e)
{
    // Every press of the window arrives here while the sheet shows, one on the sheet itself twice
    // (as its own and through the parent): those on the card belong to the list.
    if (isVisible() && ! card.contains (e.getEventRelativeTo (this).getPosition()))
        dismiss();
}

bool ShortcutSheet::keyPressed (const juce::KeyPress& key)
{
    // Returning false for every other key lets it travel on to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    dismiss();
    return true;
}

void ShortcutSheet::visibilityChanged()
{
    // Letting go first means showing again never adds a second listener, and hiding always removes
    // it.
    stopWatching();

    // Presses on what lies above the sheet (the window's resize corner) come through the parent.
    if (isVisible())
    {
        // The safe pointer goes null if the parent is deleted, so stopWatching never touches a
        // dead component.
        watchedParent = getParentComponent();

        if (watchedParent != nullptr)
            watchedParent->addMouseListener (this, true);
    }
}

void ShortcutSheet::stopWatching()
{
    if (watchedParent != nullptr)
        watchedParent->removeMouseListener (this);

    watchedParent = nullptr;
}

void ShortcutSheet::parentSizeChanged()
{
    // The sheet always covers all of its parent, tracking its size.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void ShortcutSheet::resized()
{
    // Order matters: the content height needs the list width, and the card's height needs the
    // content height.
    const auto listWidth = listWidthFor (getWidth());
    const auto contentHeight = listContentHeight (list.rows, listWidth);
    card = cardBounds (getWidth(), getHeight(), contentHeight);

    viewport.setBounds (card.getX() + sideMargin, card.getY() + listTop,
                        card.getWidth() - 2 * sideMargin, card.getHeight() - titleAndFooter);

    // The key column is set before the resize and repaint so paint uses the column the height was
    // computed with.
    list.keyColumnWidth = keyColumnWidthFor (list.rows);
    list.setSize (listWidth, contentHeight);
    list.repaint();
}

void ShortcutSheet::paint (juce::Graphics& g)
{
    // Alpha 140 of 255 dims everything behind the card.
    g.fillAll (Palette::black.withAlpha ((juce::uint8) 140));

    const auto cardArea = card.toFloat();
    const auto x = cardArea.getX();
    const auto y = cardArea.getY();
    const auto cw = cardArea.getWidth();
    const auto ch = cardArea.getHeight();

    juce::Path path;
    path.addRoundedRectangle (cardArea, cornerRadius);
    juce::DropShadow (Palette::black.withAlpha ((juce::uint8) 128), 22, { 0, 8 }).drawForPath (g, path);

    g.setGradientFill (juce::ColourGradient::vertical (Palette::surface.brighter (0.05f).withAlpha ((juce::uint8) 251), y,
                                                       Palette::ink.withAlpha ((juce::uint8) 251), y + ch));
    g.fillPath (path);

    {
        // A faint light line along the card's top edge.
        juce::Graphics::ScopedSaveState state (g);
        // Clipping to the rounded outline keeps the highlight inside the curved corners.
        g.reduceClipRegion (path);
        g.setColour (Palette::textBright.withAlpha ((juce::uint8) 14));
        g.fillRect (juce::Rectangle<float> (x + 6.0f, y + 0.8f, cw - 12.0f, 1.0f));
    }

    g.setColour (Palette::edge);
    g.strokePath (path, juce::PathStrokeType (1.0f));

    g.setColour (Palette::textMuted);
    g.setFont (titleFont());
    // The height is clamped to 0 so a card under 14 pixels high gets an empty title box, not a
    // negative one.
    g.drawText ("KEYBOARD SHORTCUTS",
                juce::Rectangle<float> (x + 22.0f, y + 14.0f, cw - 44.0f, juce::jmax (0.0f, juce::jmin (ch, 40.0f) - 14.0f)),
                juce::Justification::centredLeft, true);

    g.setColour (Palette::faint);
    g.setFont (footerFont());
    // The footer text sits in the top 18 pixels of the bottom 32-pixel band, clamped for short
    // cards.
    const auto footerSpace = juce::jmin (ch, 32.0f);
    g.drawText ("ESC OR CLICK OUTSIDE TO CLOSE",
                juce::Rectangle<float> (x + 22.0f, y + ch - footerSpace, cw - 44.0f, juce::jmax (0.0f, footerSpace - 14.0f)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void ShortcutSheet::ListComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // Layout is recomputed on each paint; places[i] always belongs to rows[i], as placeRows adds
    // one place per row in order.
    const auto places = placeRows (rows, getWidth(), keyColumnWidth);

    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& place = places[i];

        if (! place.header.isEmpty())
        {
            const auto header = row.section.toUpperCase();
            const auto font = headerFont();
            // The header is drawn no wider than the list; a rule follows after up to 8 pixels of
            // gap when more than 1 pixel remains, at about the middle of the 24-pixel header.
            const auto hw = juce::jmin (w, font.getStringWidthFloat (header) + 2.0f);
            const auto y = place.header.getY();

            g.setFont (font);
            g.setColour (Palette::textMuted);
            g.drawText (header, place.header.withWidth (hw), juce::Justification::centredLeft, false);

            const auto gap = juce::jmin (w - hw, 8.0f);

            if (w - hw - gap > 1.0f)
            {
                g.setColour (Palette::panel);
                g.fillRect (juce::Rectangle<float> (hw + gap, y + 11.5f, w - hw - gap, 1.0f));
            }
        }

        const auto y = place.keys.getY();
        auto x = 0.0f;

        for (const auto& token : tokensOf (row.keys))
        {
            const auto tw = tokenWidth (token);

            if (isKeyChip (token))
            {
                // A 17-high chip at 3.5 sits roughly centred in the 25-pixel row.
                const juce::Rectangle<float> chip (x, y + 3.5f, tw, chipHeight);
                g.setColour (Palette::field);
                g.fillRoundedRectangle (chip, chipCorner);
                g.setColour (Palette::edge);
                // The outline is inset by half a pixel so its 1-pixel stroke lies inside the
                // filled chip.
                g.drawRoundedRectangle ({ x + 0.5f, y + 4.0f, juce::jmax (0.0f, tw - 1.0f), 16.0f }, chipCorner, 1.0f);
                g.setColour (Palette::text);
                g.setFont (chipFont());
                g.drawText (token, chip, juce::Justification::centred, false);
            }
            else
            {
                g.setColour (Palette::textMuted);
                g.setFont (plainFont());
                // The box is 2 pixels wider than the measured text so rounding in the text layout
                // does not cut the word.
                g.drawText (token, juce::Rectangle<float> (x, y, tw + 2.0f, (float) rowHeight), juce::Justification::centredLeft, false);
            }

            // Advancing by the token width plus 4 repeats keyTextWidth, so the drawn keys take the
            // width the key column was sized for.
            x += tw + (float) tokenGap;
        }

        // The first line sits where a one-line row has it; each further line one line lower.
        g.setColour (Palette::text);
        g.setFont (descriptionFont());
        auto line = place.description.withHeight ((float) rowHeight);

        for (const auto& text : place.lines)
        {
            g.drawText (text, line, juce::Justification::centredLeft, true);
            line.translate (0.0f, (float) lineHeight);
        }
    }
}

} // namespace kestrel7::ui
