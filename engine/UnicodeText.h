#pragma once

#include "files/Utf8.h"

#include <juce_core/juce_core.h>

namespace onyx
{

/** Text as it may be kept and saved: each character that is not a Unicode scalar value (a lone
    surrogate from ill-formed UTF-16 or CESU-8, a value above U+10FFFF) becomes U+FFFD. The
    framework writes such a character as a reference that well-formed XML may not hold, and a
    saved state keeps to what any XML reader takes, also once it has loaded one made by hand that
    holds such references. Valid text comes back as it is. Any thread. */
inline juce::String withScalarValuesOnly (const juce::String& text)
{
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (tessel::files::isValidUtf8 (bytes))
        return text;

    return juce::String::fromUTF8 (tessel::files::withScalarValuesOnly (bytes).c_str());
}

/** The same for UTF-8 bytes as a peer hands them over, made valid before the framework reads
    them (its reader takes a stray continuation byte for another character or for the end of
    the text). Null reads as empty. */
inline juce::String withScalarValuesOnly (const char* utf8)
{
    return utf8 != nullptr ? juce::String::fromUTF8 (tessel::files::withScalarValuesOnly (utf8).c_str()) : juce::String();
}

/** The longest label, or host track name, an instance keeps, in bytes of UTF-8. A lane shows 63
    bytes; the rest is room for a longer name the user typed, and keeps what a state saves small:
    the framework writes each character outside ASCII as a reference of up to six times its
    bytes, and its reader takes time by the square of the references in one value. */
constexpr int kMaxLabelBytes = 256;

/** Text as it may be kept and saved, at most `maxBytes` long: withScalarValuesOnly, then cut
    after the last whole character that fits. Any thread. */
inline juce::String withScalarValuesOnly (const juce::String& text, int maxBytes)
{
    const auto valid = withScalarValuesOnly (text);
    const std::string_view bytes (valid.toRawUTF8(), valid.getNumBytesAsUTF8());
    const auto kept = tessel::files::prefixOfWholeCharacters (bytes, (std::size_t) maxBytes);

    return kept.size() == bytes.size() ? valid : juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

} // namespace onyx
