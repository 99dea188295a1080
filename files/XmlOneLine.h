#pragma once

#include <juce_core/juce_core.h>

namespace tessel::files
{

/** An element as one line of XML text, without a declaration: the text the framework's writer
    gives with TextFormat().singleLine().withoutHeader() wherever that writer works, written here
    without it. That writer reads a null line ending, and crashes, for an element that follows
    text and holds elements or a long list of attributes, which a file can hold.

    Every character outside the few the framework writes as they are becomes a reference, as in
    its writer; a line feed or carriage return stays raw in text and becomes a reference in an
    attribute. Recurses once per level of nesting. Any thread.
*/
juce::String toOneLineXml (const juce::XmlElement& element);

/** True when the framework's own one-line writer writes the element without reading its null
    line ending: no element inside it that follows text holds elements, and none holds more
    attributes than fit on the line that writer would wrap. Where this is true, that writer and
    toOneLineXml give the same text. Recurses once per level of nesting. Any thread.
*/
bool frameworkWritesOnOneLine (const juce::XmlElement& element);

/** What the framework's writer, and toOneLineXml, make of a text as an attribute value. */
struct EscapedSize
{
    std::size_t bytes = 0; // between the quotes
    int references = 0;    // character references and entities among them
};

/** The size of `text` written as an attribute value, without writing it. Any thread. */
EscapedSize escapedAttributeSize (const juce::String& text);

} // namespace tessel::files
