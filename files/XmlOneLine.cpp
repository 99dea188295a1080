#include "XmlOneLine.h"

#include <cstring>

namespace tessel::files
{

namespace
{
    // The characters the framework's writer leaves as they are; everything else it escapes.
    bool isWrittenAsItIs (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || (c > 0 && c < 0x80 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
    }

    void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text, bool inAttribute)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = t.getAndAdvance();

            if (c == 0)
                return;

            if (isWrittenAsItIs (c))
                out.writeByte ((char) c);
            else if (c == '&')
                out << "&amp;";
            else if (c == '"')
                out << "&quot;";
            else if (c == '>')
                out << "&gt;";
            else if (c == '<')
                out << "&lt;";
            else if ((c == '\n' || c == '\r') && ! inAttribute)
                out.writeByte ((char) c);
            else
                out << "&#" << (int) c << ';';
        }
    }

    void writeElement (juce::MemoryOutputStream& out, const juce::XmlElement& element)
    {
        if (element.isTextElement())
        {
            writeEscaped (out, element.getText(), false);
            return;
        }

        out << '<' << element.getTagName();

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            out << ' ' << element.getAttributeName (i) << "=\"";
            writeEscaped (out, element.getAttributeValue (i), true);
            out << '"';
        }

        if (element.getNumChildElements() == 0)
        {
            out << "/>";
            return;
        }

        out << '>';

        for (const auto* child : element.getChildIterator())
            writeElement (out, *child);

        out << "</" << element.getTagName() << '>';
    }

    // Follows the framework's writer: an element written right after text is written as if
    // indented, and so is everything inside it. Indented, that writer ends a line before an
    // element child that does not follow text, after a last child that is no text, and before
    // an attribute once the attributes so far are longer than its wrapping length; on one line
    // it has no line ending to write there.
    bool survivesOneLineWriter (const juce::XmlElement& element, bool indented)
    {
        constexpr int frameworkWrapLength = 60; // juce::XmlElement::TextFormat::lineWrapLength

        if (element.isTextElement())
            return true;

        if (indented)
        {
            std::size_t lineLength = 0;

            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                if (lineLength > (std::size_t) frameworkWrapLength)
                    return false;

                // ' ', the name, '=', the two quotes and the value as written.
                lineLength += 4 + element.getAttributeName (i).getNumBytesAsUTF8()
                              + escapedAttributeSize (element.getAttributeValue (i)).bytes;
            }
        }

        bool lastWasText = false;

        for (const auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
            {
                lastWasText = true;
                continue;
            }

            if ((indented && ! lastWasText) || ! survivesOneLineWriter (*child, indented || lastWasText))
                return false;

            lastWasText = false;
        }

        return ! (indented && element.getFirstChildElement() != nullptr && ! lastWasText);
    }
}

EscapedSize escapedAttributeSize (const juce::String& text)
{
    EscapedSize size;

    for (auto t = text.getCharPointer();;)
    {
        auto c = t.getAndAdvance();

        if (c == 0)
            return size;

        if (isWrittenAsItIs (c))
        {
            ++size.bytes;
            continue;
        }

        ++size.references;

        if (c == '&')
            size.bytes += 5; // &amp;
        else if (c == '"')
            size.bytes += 6; // &quot;
        else if (c == '<' || c == '>')
            size.bytes += 4; // &lt; &gt;
        else
            for (size.bytes += 4; c >= 10; c /= 10) // &#N; with one more byte for each digit past one
                ++size.bytes;
    }
}

juce::String toOneLineXml (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    writeElement (out, element);
    return out.toUTF8();
}

bool frameworkWritesOnOneLine (const juce::XmlElement& element)
{
    return survivesOneLineWriter (element, false);
}

} // namespace tessel::files
