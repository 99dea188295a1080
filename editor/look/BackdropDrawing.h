#pragma once

#include <juce_graphics/juce_graphics.h>

// The drawing vocabulary of the product's glass backdrop. Every function draws nothing for an
// empty rectangle or a strength of 0 or less. Message thread (they draw through juce::Graphics).
namespace onyx
{

/** The layers of a tinted glass field; a layer whose amount is 0 or less is skipped. */
struct GlassPanelStyle
{
    float wash = 0;         ///< flat accent wash, alpha
    float glow = 0;         ///< the broad glow around the glow point, alpha at its centre
    float sideGlow = 0;     ///< the hue-shifted glow low on the left, alpha
    float sideHueShift = 0; ///< hue turn of the side glow, fraction of the circle
    float floorGlow = 0;    ///< the warm band along the bottom, alpha at the bottom edge
    float vignette = 0;     ///< corner darkening strength (see paintVignette)
    float grain = 0;        ///< film grain alpha (see paintGrain)
    float glowX = 0;        ///< glow point, fraction of the width
    float glowY = 0;        ///< glow point, fraction of the height
    float core = 0;         ///< the small hot core at the glow point, alpha
};

/** The style of every view's backdrop at a glow point (fractions of the view's size). */
GlassPanelStyle backdropPanelStyle (float glowX, float glowY) noexcept;

/** Film grain: a fixed 128 x 128 tile of black and white specks (the same on every run), tiled
    over rect from its floored top-left corner at an opacity of alpha, at most 0.012.
*/
void paintGrain (juce::Graphics& g, juce::Rectangle<float> rect, float alpha);

/** Darkens the four corners of rect with radial gradients; strength is used up to 0.2. */
void paintVignette (juce::Graphics& g, juce::Rectangle<float> rect, float strength);

/** The tinted glass field: wash, glow, core, side glow and floor glow in the accent's family,
    then the style's vignette and grain. intensity (0..1) scales every tinted layer.
*/
void paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> rect, juce::Colour accent,
                      const GlassPanelStyle& style, float intensity);

/** An accent rim: a 1-pixel rounded outline lit at the top and fading out towards the bottom. */
void paintGlowLine (juce::Graphics& g, juce::Rectangle<float> rect, float cornerRadius,
                    juce::Colour accent, float strength);

/** A white sheen line along the top inner edge of a rounded panel, fading at both ends. */
void paintInsetPanel (juce::Graphics& g, juce::Rectangle<float> rect, float cornerRadius, float strength);

/** The shadowed socket under a knob: a ring of shade and a 1-pixel rim in the panel colour,
    on the square centred in rect.
*/
void paintKnobSocket (juce::Graphics& g, juce::Rectangle<float> rect);

} // namespace onyx
