#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace tessel::files
{

/** The document in `text` (UTF-8) as the framework's XML reader reads it, or null when
    isAcceptedXml refuses it or the reader finds no element. Nothing else ever reaches that
    reader, which can loop for ever or read past its buffer on other input. A text read may hold
    a surrogate or a value past U+10FFFF, which the gate takes as a reference: a caller that
    needs valid UTF-8 makes it so. Any thread.
*/
std::unique_ptr<juce::XmlElement> parseCheckedXml (std::string_view text);

/** The XML of a block in the framework's binary layout for plug-in states ("VC2!", the text's
    length as a 32-bit little-endian number, the text, a zero byte), read as
    juce::AudioProcessor::getXmlFromBinary reads it (a length past the block's end is cut to
    what is there), but only when its text passes parseCheckedXml. Null for anything else.
    Any thread.
*/
std::unique_ptr<juce::XmlElement> parseCheckedXmlFromBinary (const void* data, int sizeInBytes);

} // namespace tessel::files
