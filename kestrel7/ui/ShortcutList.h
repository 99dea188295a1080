#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kestrel7::ui
{

/** The rows of a keyboard and gesture guide: the kit's CONTROLS rows and whatever the product
    adds. The product also dispatches its keys through the rows' key presses and actions. A plain
    list, filled once and then read; message thread.
*/
class ShortcutList
{
public:
    /** One row of the guide. */
    struct Entry
    {
        juce::String keys;                      ///< key text: tokens separated by single spaces
        juce::String description;               ///< what the keys or the gesture do
        juce::String section;                   ///< the list's section when the row was added
        juce::Array<juce::KeyPress> keyPresses; ///< the keys that run the action; empty for gestures
        std::function<void()> action;           ///< may be empty
    };

    /** Appends a row in the current section. */
    void addRow (juce::Array<juce::KeyPress> keyPresses, const juce::String& keys,
                 const juce::String& description, std::function<void()> action);

    /** Appends a row for one key press, its key text built by keyText. */
    void addShortcut (const juce::KeyPress& key, const juce::String& description, std::function<void()> action);

    /** Makes "CONTROLS" the current section and appends the kit's seven control rows, worded for
        the host this process runs in.
    */
    void addControlsSection();

    /** The same rows for a host that is Pro Tools or not; pure apart from the list. */
    void addControlsSection (bool hostIsProTools);

    /** The key text of a key press: "CTRL", "ALT", "SHIFT" for its modifiers, then the key's own
        name, upper-cased and joined by single spaces ("SHIFT ?", "S", "DELETE", "F2").
    */
    static juce::String keyText (const juce::KeyPress& key);

    /** The section that rows added from now on belong to; callers set it before a section's rows. */
    juce::String section;

    /** The rows, in the order they were added. */
    std::vector<Entry> entries;
};

} // namespace kestrel7::ui
