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

} // namespace tessel::files
