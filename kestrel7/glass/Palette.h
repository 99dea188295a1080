#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrel7::glass
{

/** The kit's named colours, shared by the glass look, the kit's own components and any product
    drawn on top of it. All opaque; none changes at run time, so a product can rely on them for
    its own gradients and tints.
*/
struct Palette
{
    static inline const juce::Colour backdrop { 0xff050608 };   ///< window background
    static inline const juce::Colour faint { 0xff4e555f };      ///< rotary ticks, quiet marks
    static inline const juce::Colour ink { 0xff0b0d11 };        ///< bottoms of dark cards
    static inline const juce::Colour onAccent { 0xff0b0d11 };   ///< text on accent surfaces
    static inline const juce::Colour edge { 0xff272c35 };       ///< outlines, knob rims, tracks
    static inline const juce::Colour textMuted { 0xff79818c };  ///< units, chevrons, headers
    static inline const juce::Colour panelDeep { 0xff0e1116 };  ///< deepest panel fill
    static inline const juce::Colour panel { 0xff1a1e25 };      ///< panel fill, section rules
    static inline const juce::Colour ice { 0xffc6d6e4 };        ///< cold highlight
    static inline const juce::Colour field { 0xff1b1f26 };      ///< editor, combo and menu backgrounds
    static inline const juce::Colour amber { 0xffffa033 };      ///< warm accent
    static inline const juce::Colour cyan { 0xff86d4f2 };       ///< cold accent
    static inline const juce::Colour cyanDeep { 0xff23384f };   ///< dark end of cyan gradients
    static inline const juce::Colour textBright { 0xfff2f5f8 }; ///< value text, focus rings, pointers
    static inline const juce::Colour white { 0xffffffff };      ///< gloss and light lines
    static inline const juce::Colour black { 0xff000000 };      ///< shadows and dimming
    static inline const juce::Colour surface { 0xff14161c };    ///< tops of dark cards
    static inline const juce::Colour text { 0xffc4cad3 };       ///< ordinary label and button text
    static inline const juce::Colour ember { 0xffff6a3a };      ///< hot accent
    static inline const juce::Colour raised { 0xff242933 };     ///< tops of pills and knob bodies
    static inline const juce::Colour trough { 0xff10141a };     ///< slider and meter troughs
};

} // namespace kestrel7::glass
