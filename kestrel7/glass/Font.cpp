#include "kestrel7/glass/Font.h"

namespace kestrel7::glass
{

namespace
{
    // Some families name their upright weight "Book" (DejaVu Sans, the usual Linux default) and
    // offer no "Regular". Asking for "Regular" there makes the font lookup fall back to whichever
    // face it met first, which may be a light or oblique cut; so look the name up once per process.
    const juce::String& regularStyleName()
    {
        static const juce::String name = [] {
            const juce::Font probe (juce::Font::getDefaultSansSerifFontName(), "Regular", 14.0f);

            if (auto typeface = probe.getTypefacePtr())
            {
                const auto styles = juce::Font::findAllTypefaceStyles (typeface->getName());

                if (! styles.contains ("Regular", true) && styles.contains ("Book", true))
                    return juce::String ("Book");
            }

            return juce::String ("Regular");
        }();

        return name;
    }
}

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(),
                       bold ? juce::String ("Bold") : regularStyleName(),
                       height);
}

} // namespace kestrel7::glass
