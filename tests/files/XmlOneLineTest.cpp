/*
 * Checks `toOneLineXml` against JUCE's single-line, header-free writer. Parsed documents and a
 * built element holding every character must match that writer byte for byte, and a lone text
 * element is written as its escaped text. The second test covers elements that follow text. There,
 * the expected output is the input document itself rather than the writer's output.
 */
#include "files/XmlOneLine.h"

#include <gtest/gtest.h>

#include <memory>

using tessel::files::toOneLineXml;

TEST (XmlOneLine, WritesWhatTheFrameworksOneLineWriterWritesWhereThatWorks)
{
    juce::String everyCharacter;

    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        everyCharacter += juce::String::charToString (c);

    everyCharacter += juce::String::fromUTF8 ("\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\x9b");

    const char* documents[] = {
        "<a/>",
        "<a b=\"1\" c='two'>text</a>",
        "<a><b><c d=\"1\"/></b><e/></a>",
        "<a>x<b/>y<c/></a>",
        "<a>x &amp; &lt;y&gt; \"q\" 'a'\n<b>z</b></a>",
    };

    for (const auto* text : documents)
    {
        const auto element = juce::parseXML (text);
        ASSERT_NE (element, nullptr) << text;
        EXPECT_EQ (toOneLineXml (*element), element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())) << text;
    }

    juce::XmlElement built ("a");
    built.setAttribute ("all", everyCharacter);
    built.addTextElement (everyCharacter);
    built.createNewChildElement ("b")->setAttribute ("n", 1);
    EXPECT_EQ (toOneLineXml (built), built.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    // A text element written alone gives only its escaped text, with no surrounding tags.
    const std::unique_ptr<juce::XmlElement> text (juce::XmlElement::createTextElement ("x < y"));
    EXPECT_EQ (toOneLineXml (*text), "x &lt; y");
}

TEST (XmlOneLine, WritesElementsThatFollowTextOnOneLine)
{
    // Where the framework's one-line writer reads a null line ending.
    const char* documents[] = {
        "<p>x<b><c/></b></p>",
        "<p>x<b one=\"1\" two=\"2\" three=\"3\" four=\"4\" five=\"5\" six=\"6\" seven=\"7\" eight=\"8\" nine=\"9\"/>y</p>",
        "<p>x<b>y<c>z<d><e/></d></c></b></p>",
    };

    for (const auto* text : documents)
    {
        const auto element = juce::parseXML (text);
        ASSERT_NE (element, nullptr) << text;
        // Compared with the input text, not with JUCE's writer, since that writer's output is not
        // the one-line form for these documents.
        EXPECT_EQ (toOneLineXml (*element), juce::String (text));
    }
}
