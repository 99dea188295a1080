#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace kestrel7::glass
{

/** Height in logical pixels of a slider's value text: 10.5 when the slider's component property
    "k7TightValue" converts to true, else 13.5. Message thread.
*/
float getSliderTextHeight (const juce::Slider& slider);

/** The kit's dark glass look: the kit's colour table, two accent colours, fixed fonts, its own
    buttons, combo boxes, slider value labels, linear and rotary sliders and dialog fields, and a
    small cache of pre-rendered knob bodies. A combo box shows its text on one line, cut with an
    ellipsis when too long, in a font that has the text's characters. Dialogs (alert windows)
    take the glass surface, text and outline colours and the kit's fonts; their message and
    text fields draw each character the kit's font lacks from an installed font that has it. A
    product look may derive it and replace single drawing operations. Message thread only; the cache is not locked.
*/
class GlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Number of knob body images kept; the least recently used one is replaced. */
    static constexpr int knobCacheSize = 24;

    /** Sets the colour table and the default accents 0xffff4a2b and 0xffff7861. */
    GlassLookAndFeel();
    ~GlassLookAndFeel() override;

    /** Stores both accents and recolours the accent-dependent colour ids (menu highlight,
        text selection, caret). The knob cache is left alone: the next knob request renders for
        the new accent because its key changes. Message thread.
    */
    void setAccentColours (juce::Colour newAccent, juce::Colour newAccentBright);

    /** The main accent. */
    juce::Colour getAccent() const noexcept { return accent; }

    /** The lighter accent, used at the bright ends of gradients and for thumbs. */
    juce::Colour getAccentBright() const noexcept { return accentBright; }

    /** The knob body image for a diameter in logical pixels at a display scale, rendered for the
        current accent. Returned by value: JUCE images share their pixels, so the copy is cheap
        and stays valid when a later request replaces the cache entry. Message thread.
    */
    juce::Image getKnobImage (int diameter, float scale);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The menu font; for an item being drawn or measured, in a font that has the item's
        characters (menus list the user's preset names). */
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    juce::Font getAlertWindowTitleFont() override;

    /** The message's font, which a dialog's text fields take too: the kit's, falling back for
        the characters it lacks (see fontWithFallback). */
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    /** A dialog's text field is a rounded glass field outlined in the dialog's outline colour;
        every other text editor is drawn as the base look draws it. */
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    /** A combo box's text: one line at the box's font size, ellipsised when too long. */
    void drawComboBoxText (juce::Graphics&, juce::Label&);

    /** One cached knob body image. */
    struct KnobCacheEntry
    {
        int diameter = 0;            ///< requested diameter in logical pixels; 0 = never used
        std::uint32_t colourKey = 0; ///< ARGB of the quantised accent the image was rendered for
        juce::Image image;           ///< the rendered body; may be null if creation failed
        float scale = 0.0f;          ///< display scale the image was rendered for
        std::uint64_t lastUse = 0;   ///< useCounter at the last hit or render
    };

    juce::String menuItemText; // the menu item being drawn or measured; empty otherwise
    std::uint64_t useCounter = 0;
    std::array<KnobCacheEntry, knobCacheSize> knobCache {};
    juce::Colour accent;
    juce::Colour accentBright;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassLookAndFeel)
};

} // namespace kestrel7::glass
