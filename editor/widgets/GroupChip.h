#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace onyx::widgets
{

/** The "GROUP n" chip of both views' headers: it opens the menu of the eight console groups,
    followed by the editor's options, and reports a chosen group through the handler its view
    supplies. It never changes the group it shows; the view writes that back. Message thread only.
*/
class GroupChip : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    /** What a menu result is handed to. */
    using MenuHandler = std::function<void (int)>;

    /** The number of console groups; menu results 1 to this are groups. */
    static constexpr int numGroups = 8;

    GroupChip();

    /** Asked for the result handler each time the menu opens. */
    std::function<MenuHandler()> makeMenuHandler;

    /** Appends further items (the editor's options; they carry their own actions). */
    std::function<void (juce::PopupMenu&)> addExtraItems;

    /** Shows a group, 1..8, and repaints; the view calls it when the processor's group changed. */
    void setGroup (int newGroup);

    /** The group shown. */
    int getGroup() const noexcept { return group; }

    /** True between a press inside the chip and its release. */
    bool isPressed() const noexcept { return pressed; }

    /** The group items (ids 1 to 8, the shown one ticked) and the extra items after them. */
    juce::PopupMenu buildGroupMenu() const;

    /** The function the open menu calls with its result: it hands a result of 1 to 8 to the
        handler and drops everything else (dismissal, option items whatever their ids) and any
        result that arrives after the chip was deleted.
    */
    std::function<void (int)> makeResultCallback();

    /** Opens the menu, modeless, watching the chip, in the chip's look (the editor's). */
    void showGroupMenu();

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (juce::Component::FocusChangeType) override;
    void visibilityChanged() override;

private:
    bool pressed = false;
    int group = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupChip)
};

} // namespace onyx::widgets
