#pragma once

#include "kestrel7/ui/Feel.h"
#include "kestrel7/ui/GestureCoalescer.h"
#include "kestrel7/ui/WheelAccumulator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kestrel7::ui
{

/** The inline exact-value box of one parameter: shows the value as text (with the parameter's
    name above it), opens a one-line editor to type an exact value, refuses values outside the
    parameter's range and names the range in the parameter's own format, steps the value with
    the wheel and the arrow keys on the feel's grid (one host gesture per run), and resets to
    the parameter's default on a click with the reset modifier.
    Every typed value or reset is exactly one host gesture; a value the parameter already holds
    sends none. Message thread only.
*/
class ParameterValueEntry : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    /** The entry for a parameter (not owned; it must outlive the entry), shown under a name. */
    ParameterValueEntry (juce::RangedAudioParameter& parameterToEdit, const juce::String& displayName);

    /** Tears down without committing an open edit; an open wheel or key gesture ends. */
    ~ParameterValueEntry() override;

    /** Asked before every user action; false blocks it. Empty allows everything. */
    std::function<bool()> allowInteraction;

    /** Called before a user action changes anything (owners end other edits of the parameter
        here). It may delete the entry.
    */
    std::function<void()> beforeInteraction;

    /** Plain value to display text; by default the parameter's own text, at most 64 characters. */
    std::function<juce::String (float)> valueToText;

    /** Typed text to plain value, or nothing; by default parseNumberWithUnit without a unit. */
    std::function<std::optional<float> (const juce::String&)> textToValue;

    Feel feel;            ///< step grid of wheel and arrow keys
    float scale = 1.0f;   ///< layout scale; call resized and repaint after a change
    bool showName = true; ///< draw the name line; call resized and repaint after a change

    /** Sets the box fill, the text and neutral border colour and the accent (focus border,
        selection), and applies them to the editor.
    */
    void setColours (juce::Colour background, juce::Colour textColourToUse, juce::Colour accent);

    /** Opens the editor on the current value text, unless disabled, already editing or blocked.
        An open wheel or key gesture ends first.
    */
    void beginEditing();

    /** Commits the typed value; returns whether the edit is finished. Unchanged text just closes
        the editor; a refused value keeps it open, marked invalid, with the accepted range as its
        tooltip and the entry's accessible description.
    */
    bool commitEdit();

    /** Closes the editor without a change. */
    void cancelEdit();

    /** Clears the refused state (marker, message, description). */
    void clearError();

    /** Sets the parameter to a plain value as one host gesture, unless it already holds it. */
    void applyValue (float plainValue);

    /** Calls beforeInteraction, then asks allowInteraction; false when the entry is gone. */
    bool canInteract();

    /** Ends an open wheel or key gesture (the mouse left, the focus went) and repaints. */
    void endInteraction();

    /** True while the text editor is open. */
    bool isEditing() const noexcept { return editing; }

    /** True while the last commit stands refused. */
    bool isInvalid() const noexcept { return invalid; }

    /** The inline text editor (hidden while not editing). */
    juce::TextEditor& getEditor() noexcept { return editor; }

    /** The wheel and key gesture grouping, so owners and tests can flush it or set its clock. */
    GestureCoalescer& getCoalescer() noexcept { return coalescer; }

    /** The parameter's plain value as last reported by its attachment. */
    float getDisplayedValue() const noexcept { return displayedValue; }

    //==============================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (juce::Component::FocusChangeType) override;
    void resized() override;

private:
    /** The one-line editor. A double-click selects all its text, so that what is typed next
        replaces the value; the framework's would pick the word under the pointer, or only put
        the caret after the unit.
    */
    class ValueEditor : public juce::TextEditor
    {
    public:
        void mouseDoubleClick (const juce::MouseEvent&) override;
    };

    void applyColours();
    bool isBlocked() const;

    juce::RangedAudioParameter* parameter;
    juce::String name;
    juce::String editStartText; // the text the editor was opened with
    juce::String errorText;     // the refused text while invalid
    float displayedValue = 0.0f;
    float editorFontScale = 0.0f; // the scale the editor's font was made for
    bool editing = false;
    bool invalid = false;
    juce::Colour backgroundColour { 0xff14161a };
    juce::Colour textColour { 0xffe0e3e8 };
    juce::Colour accentColour { 0xffff684e };
    ValueEditor editor;
    juce::ParameterAttachment attachment;
    GestureCoalescer coalescer;
    WheelAccumulator wheel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueEntry)
};

} // namespace kestrel7::ui
