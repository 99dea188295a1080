#include "kestrel7/glass/FontFallback.h"

#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace kestrel7::glass
{

namespace
{
    // A noncharacter: no font maps it, so every typeface answers it with its "missing" glyph.
    constexpr juce::juce_wchar unmappedCharacter = 0xffff;

    // Answers are remembered for this many texts, then all forgotten at once: names are few.
    constexpr std::size_t maxRememberedTexts = 256;

    bool needsNoGlyph (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c < 0xa0) || juce::CharacterFunctions::isWhitespace (c);
    }

    // Every typeface a product draws with has the ASCII letters, digits and signs.
    bool isPlainAscii (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() >= 0x80)
                return false;

        return true;
    }

    // The outline and advance (both for a font height of 1) the typeface draws for a character,
    // through its own glyph numbering.
    bool glyphOf (juce::Typeface& typeface, juce::juce_wchar c, juce::Path& outline, float& advance)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

        if (glyphs.isEmpty() || offsets.size() < 2 || ! typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
            return false;

        advance = offsets[1];
        return true;
    }

    /** A typeface that is a font's own for every character it has, and draws every other one
        from the installed family that has it. Glyphs are copied in as text asks for them, with
        the font's kerning between the font's own characters, so text the font has draws
        exactly as the font draws it; across families nothing is kerned. */
    class FallbackTypeface final : public juce::CustomTypeface
    {
    public:
        FallbackTypeface (juce::Typeface::Ptr primaryTypeface, std::function<juce::Typeface::Ptr (juce::juce_wchar)> finder)
            : primary (std::move (primaryTypeface)), findTypefaceFor (std::move (finder))
        {
            setCharacteristics (primary->getName(), primary->getStyle(), primary->getAscent(), L' ');
        }

        float getStringWidth (const juce::String& text) override
        {
            copyInCharactersOf (text);
            return CustomTypeface::getStringWidth (text);
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets) override
        {
            copyInCharactersOf (text);
            CustomTypeface::getGlyphPositions (text, glyphNumbers, xOffsets);
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            juce::Typeface::Ptr source = primary;

            if (! hasGlyphFor (*primary, c))
                if (auto other = findTypefaceFor (c))
                    source = other;

            juce::Path outline;
            auto advance = 0.0f;

            if (! glyphOf (*source, c, outline, advance))
                return false;

            addGlyph (c, outline, advance);

            if (source == primary)
                addPrimaryKerning (c);

            return true;
        }

    private:
        // Copies in every character of the text not asked for before. The base class measures a
        // character as it copies it in, before the next one is there to be kerned with; so the
        // whole text is copied first, and the kerning between neighbours is there when measured.
        void copyInCharactersOf (const juce::String& text)
        {
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                if (const auto c = p.getAndAdvance(); askedFor.insert (c).second)
                    CustomTypeface::getStringWidth (juce::String::charToString (c));
        }

        // The primary's kerning between a character just copied in and each of its own copied
        // before, both ways. The pairs are measured, since a typeface lists none: each is the
        // first character's advance with the second after it, less its advance alone.
        void addPrimaryKerning (juce::juce_wchar c)
        {
            ownCharacters.add (c);

            for (const auto other : ownCharacters)
            {
                addKerningPair (c, other, advanceOf (c, other) - advanceOf (c, 0));

                if (other != c)
                    addKerningPair (other, c, advanceOf (other, c) - advanceOf (other, 0));
            }
        }

        // The primary's advance of a character followed by another (none when 0), for a font
        // height of 1.
        float advanceOf (juce::juce_wchar first, juce::juce_wchar second) const
        {
            auto text = juce::String::charToString (first);

            if (second != 0)
                text += juce::String::charToString (second);

            juce::Array<int> glyphNumbers;
            juce::Array<float> offsets;
            primary->getGlyphPositions (text, glyphNumbers, offsets);
            return offsets.size() > 1 ? offsets[1] : 0.0f;
        }

        juce::Typeface::Ptr primary;
        juce::Array<juce::juce_wchar> ownCharacters; // copied in from the primary
        std::set<juce::juce_wchar> askedFor;         // copied in, or found in no family
        std::function<juce::Typeface::Ptr (juce::juce_wchar)> findTypefaceFor;
    };

    /** What the process learnt about its fonts: which family draws a character the kit's fonts
        lack, and one fallback typeface per font typeface. Goes with the framework's own font
        caches at shutdown. */
    class Fallbacks final : private juce::DeletedAtShutdown
    {
    public:
        ~Fallbacks() override { clearSingletonInstance(); }

        juce::Typeface::Ptr fallbackFor (const juce::Typeface::Ptr& typeface)
        {
            const auto key = std::make_pair (typeface->getName(), typeface->getStyle());

            if (auto found = typefaces.find (key); found != typefaces.end())
                return found->second;

            const auto style = typeface->getStyle();
            juce::Typeface::Ptr fallback = new FallbackTypeface (typeface, [this, style] (juce::juce_wchar c) {
                return typefaceWith (c, style);
            });

            typefaces.emplace (key, fallback);
            return fallback;
        }

        // Whether some character of the text is one the typeface lacks and an installed family
        // has: only then does the fallback typeface draw anything differently. Remembered per
        // text, as names are drawn on every frame.
        bool needsFallback (const juce::String& text, juce::Typeface& typeface)
        {
            auto key = std::make_tuple (text, typeface.getName(), typeface.getStyle());

            if (auto found = answers.find (key); found != answers.end())
                return found->second;

            bool drawnElsewhere = false;

            for (auto p = text.getCharPointer(); ! drawnElsewhere && ! p.isEmpty();)
                if (const auto c = p.getAndAdvance(); ! hasGlyphFor (typeface, c))
                    drawnElsewhere = typefaceWith (c, typeface.getStyle()) != nullptr;

            if (answers.size() >= maxRememberedTexts)
                answers.clear();

            answers.emplace (std::move (key), drawnElsewhere);
            return drawnElsewhere;
        }

        // The first family with the character, in that style where the family has it; families
        // that answered before come first, as a user's names mostly share a script or two.
        juce::Typeface::Ptr typefaceWith (juce::juce_wchar c, const juce::String& style)
        {
            auto found = familyOf.find (c);

            if (found == familyOf.end())
            {
                auto candidates = chosenBefore;
                candidates.addArray (juce::Font::findAllTypefaceNames());
                candidates.removeDuplicates (false);

                juce::String family;

                for (const auto& candidate : candidates)
                {
                    if (auto typeface = juce::Font (candidate, style, 12.0f).getTypefacePtr(); typeface != nullptr && hasGlyphFor (*typeface, c))
                    {
                        family = candidate;
                        chosenBefore.removeString (family);
                        chosenBefore.insert (0, family);
                        break;
                    }
                }

                found = familyOf.emplace (c, family).first;
            }

            if (found->second.isEmpty())
                return nullptr;

            return juce::Font (found->second, style, 12.0f).getTypefacePtr();
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Fallbacks)

    private:
        std::map<std::tuple<juce::String, juce::String, juce::String>, bool> answers;
        std::map<std::pair<juce::String, juce::String>, juce::Typeface::Ptr> typefaces;
        std::map<juce::juce_wchar, juce::String> familyOf; // empty: no installed family has it
        juce::StringArray chosenBefore;
    };

    JUCE_IMPLEMENT_SINGLETON (Fallbacks)
} // namespace

bool hasGlyphFor (juce::Typeface& typeface, juce::juce_wchar character)
{
    if (needsNoGlyph (character))
        return true;

    juce::Path glyph, missing;
    auto advance = 0.0f;

    if (! glyphOf (typeface, character, glyph, advance))
        return false;

    glyphOf (typeface, unmappedCharacter, missing, advance);
    return glyph != missing;
}

juce::Font fontWithGlyphsFor (const juce::String& text, const juce::Font& font)
{
    if (isPlainAscii (text))
        return font;

    const auto typeface = font.getTypefacePtr();

    if (typeface == nullptr)
        return font;

    auto& fallbacks = *Fallbacks::getInstance();

    if (! fallbacks.needsFallback (text, *typeface))
        return font;

    return fontWithFallback (font);
}

juce::Font fontWithFallback (const juce::Font& font)
{
    const auto typeface = font.getTypefacePtr();

    if (typeface == nullptr)
        return font;

    juce::Font mixed (Fallbacks::getInstance()->fallbackFor (typeface));
    mixed.setHeight (font.getHeight());
    mixed.setHorizontalScale (font.getHorizontalScale());
    mixed.setExtraKerningFactor (font.getExtraKerningFactor());
    mixed.setUnderline (font.isUnderlined());
    return mixed;
}

} // namespace kestrel7::glass
