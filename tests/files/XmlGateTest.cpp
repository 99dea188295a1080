/*
 * Tests the XML gate `isAcceptedXml` and the checked parsers `parseCheckedXml` and
 * `parseCheckedXmlFromBinary`. They must take whatever JUCE's writers produce and refuse forms
 * outside that set. They must also hold the limits on depth, size, attributes, elements, value
 * length and references, and return in bounded time on hostile input. The helpers at the top build
 * nested documents, a string of many characters, and binary blocks in the state layout. Each test
 * loops over named cases and streams the case name or document into the failure message, so a
 * failure says which input broke.
 */
#include "files/XmlGate.h"
#include "files/CheckedXml.h"
#include "helpers/BoundedRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>

using namespace tessel::files;

namespace
{
// Writes depth opening tags, then depth closing tags; nested (2) gives "<e><e></e></e>", so depth
// counts element levels, and a depth of 0 gives an empty string.
std::string nested (int depth)
{
    std::string text;

    for (int i = 0; i < depth; ++i)
        text += "<e>";

    for (int i = 0; i < depth; ++i)
        text += "</e>";

    return text;
}

// Converts to std::string because the gate and the checked parser are called here with
// std::string.
std::string writtenByTheFramework (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    return element.toString (format).toStdString();
}

// Every character up to U+007F except zero, some beyond, and one of each UTF-8 length.
juce::String everyKindOfCharacter()
{
    juce::String text;

    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        text += juce::String::charToString (c);

    // The spaces separate the appended multi-byte characters, so they also land in the attribute
    // and text the tests compare.
    return text + juce::String::fromUTF8 ("\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\x9b \xef\xbf\xbd");
}

// Lays out four magic bytes, a 32-bit length, the text and an optional zero byte. The length is
// passed apart from the text so that cases can make the two disagree.
juce::MemoryBlock blockAround (const std::string& text, std::uint32_t length, bool closingZero)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    // Little-endian, low byte first: a length of 10 gives 10, 0, 0, 0, and 0x80000000 + 10 gives
    // 10, 0, 0, 0x80.
    const unsigned char size[4] = { (unsigned char) length, (unsigned char) (length >> 8), (unsigned char) (length >> 16), (unsigned char) (length >> 24) };
    block.append (size, 4);
    block.append (text.data(), text.size());

    // The "writer's layout" case uses this trailing zero; the other cases leave it off to show it
    // is optional.
    if (closingZero)
        block.append ("", 1);

    return block;
}
} // namespace

// One tree holds every character in both an attribute and text. For each writer format, the gate
// must accept the output and the checked parser must read it back to an equivalent tree.
TEST (XmlGate, TakesWhatTheFrameworksWriterMakesOfAnyText)
{
    juce::XmlElement root ("OnyxSummingState");
    root.setAttribute ("label", everyKindOfCharacter());
    root.setAttribute ("mode", "bus");
    auto* child = root.createNewChildElement ("PARAMETERS");
    child->createNewChildElement ("PARAM")->setAttribute ("value", 0.25);
    child->addTextElement (everyKindOfCharacter().removeCharacters ("\r")); // a reader takes a raw CR as a line feed
    // Adds a second PARAMETERS element at another depth, so the tree has a repeated element name.
    root.createNewChildElement ("AB_OTHER")->createNewChildElement ("PARAMETERS");

    struct Case
    {
        const char* what;
        juce::XmlElement::TextFormat format;
    };
    // The last format's small lineWrapLength makes the writer break the attribute list over
    // several lines, which the gate must take as well as the single-line and indented layouts.
    const Case cases[] = {
        { "a saved state's layout", juce::XmlElement::TextFormat().singleLine() },
        { "the settings file's layout", juce::XmlElement::TextFormat() },
        { "without a declaration", juce::XmlElement::TextFormat().withoutHeader() },
        { "wrapped attributes", [] { juce::XmlElement::TextFormat f; f.lineWrapLength = 20; return f; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = writtenByTheFramework (root, c.format);
        // The rendered document is streamed into the message so a failure shows exactly which
        // bytes were refused.
        EXPECT_TRUE (isAcceptedXml (text)) << text;

        const auto read = parseCheckedXml (text);
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->getStringAttribute ("label"), everyKindOfCharacter());
        // Passing false means attributes must also appear in the same order, not just with equal
        // values.
        EXPECT_TRUE (read->isEquivalentTo (&root, false));
    }
}

// Hand-written forms that JUCE's writer does not produce, but that the gate still admits. These
// include declarations with either quote, the five predefined entities, and references to
// surrogates and to values past 0x10FFFF up to 0x3FFFFF. Raw quotes and > in text, and names with
// colon, dot, dash, underscore and digits, are admitted too.
TEST (XmlGate, TakesTheOtherFormsItAdmits)
{
    const char* documents[] = {
        "<a/>",
        "<a></a>",
        " \t\r\n<a/>\n\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a/>",
        "<?xml version='1.0'?>\n<a/>",
        "<PROPERTIES>\n  <VALUE name=\"page\"><p a=\"1\">x &amp; y</p></VALUE>\n</PROPERTIES>\n", // a value the framework stored as markup
        "<a b='single \"quoted\"' c = \"&apos;&quot;&lt;&gt;&amp;\"/>",
        "<a>&#65;&#x42;&#x1F39B;&#1114111;&#9;</a>",
        "<a b=\"&#55344;&#xD800;&#xdfff;\">&#56320;</a>", // surrogates, as the framework reads them from a name that is not UTF-8
        "<a b=\"&#1114112;&#x110000;\">&#x1FFFFF;</a>",   // past U+10FFFF
        "<a b=\"&#4194303;&#x3FFFFF;&#x3fffff;\"/>",      // the largest the framework's writer keeps
        "<a>text > and ' and \" as they are</a>",
        "<ns:a x.y-z_1=\"\"><b_1.2-3/></ns:a >",
        "<a>\xc3\xa9\xe2\x80\xa6\xf0\x9f\x8e\x9b</a>",
    };

    for (const auto* document : documents)
        EXPECT_TRUE (isAcceptedXml (document)) << document;
}

TEST (XmlGate, RefusesWhatOurWritersNeverMake)
{
    using namespace std::string_literals;

    struct Case
    {
        const char* what;
        std::string text;
    };
    // Among these, a reference is refused by its digit count as well as its value. "&#1114111;"
    // has seven decimal digits and is taken elsewhere, while "&#00000065;" has eight. Likewise a
    // reference with seven hex digits is refused even though its value is 65.
    const Case cases[] = {
        { "a processing instruction followed by text", "<a><?x?>x</a>" },
        { "the same, cut", "<a><?x?>x" },
        { "a processing instruction before the root", "<?x?><a/>" },
        { "a declaration not at the start", " <?xml version=\"1.0\"?><a/>" },
        { "an unclosed declaration", "<?xml version=\"1.0\"<a/>" },
        { "another instruction named like a declaration", "<?xml-stylesheet href=\"x\"?><a/>" },
        { "a lone 0xFF", "\xff" },
        { "0xFF in text", "<a>\xff</a>" },
        { "0xFF in an attribute", "<a b=\"\xff\"/>" },
        { "a character cut short at the end", "<a>\xe2\x82" },
        { "a character cut short before markup", "<a>\xe2\x82</a>" },
        { "an over-long form", "<a>\xc0\xaf</a>" },
        { "a surrogate", "<a>\xed\xa0\x80</a>" },
        { "a byte-order mark", "\xef\xbb\xbf<a/>" },
        { "a doctype with entities", "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>" },
        { "a doctype alone", "<!DOCTYPE a><a/>" },
        { "an undeclared entity", "<a>&e;</a>" },
        { "an entity in capitals", "<a>&AMP;</a>" },
        { "a bare ampersand", "<a>&</a>" },
        { "an unterminated reference", "<a>&#65</a>" },
        { "a reference to zero", "<a>&#0;</a>" },
        { "a reference to zero in hex", "<a b=\"&#x000000;\"/>" },
        { "the first reference past what the framework's writer keeps", "<a b=\"&#4194304;\"/>" },
        { "the same in hex", "<a>&#x400000;</a>" },
        { "a reference with too many digits", "<a>&#00000065;</a>" },
        { "a reference with too many hex digits", "<a>&#x0000041;</a>" },
        { "an empty reference", "<a>&#;</a>" },
        { "a comment", "<a><!-- c --></a>" },
        { "CDATA", "<a><![CDATA[x]]></a>" },
        { "a raw control character", "<a>\x01</a>" },
        { "a raw zero", "<a>\0</a>"s },
        { "a raw < in an attribute", "<a b=\"<\"/>" },
        { "an unquoted attribute", "<a b=1/>" },
        { "attributes without a space", "<a b=\"1\"c=\"2\"/>" },
        { "an attribute without a value", "<a b/>" },
        { "an unclosed attribute", "<a b=\"1/>" },
        { "a mismatched end tag", "<a></b>" },
        { "an end tag of another depth", "<a><b></a></b>" },
        { "an unclosed root", "<a><b/>" },
        { "two roots", "<a/><b/>" },
        { "text after the root", "<a/>x" },
        { "text before the root", "x<a/>" },
        { "a name starting with a digit", "<1a/>" },
        { "a space after <", "< a/>" },
        { "nothing", "" },
        { "only whitespace", " \n" },
        { "too deep", nested (kMaxXmlDepth + 1) },
        { "far too deep", nested (200000) },
        { "an attribute the framework's tree reader decodes", "<a base64:b=\"-1.\"/>" },
        { "the same further in", "<a><b c=\"1\" base64:d=\"1000000000.\"/></a>" },
    };

    // Each case is a std::string, so the raw-zero case built with the s literal keeps its zero
    // byte; as a const char* it would end after "<a>" and test a different document.
    for (const auto& c : cases)
        EXPECT_FALSE (isAcceptedXml (c.text)) << c.what;
}

// The framework reads "&#N;" in a value to one character, which its writer writes as a reference
// again. The gate takes a reference exactly where that character is N and the framework reads
// back the same text from what it wrote.
TEST (XmlGate, TakesACharacterReferenceExactlyWhereTheFrameworkReadsBackWhatItWrote)
{
    // Boundary values: zero, the edges of the surrogate range 0xD800 to 0xDFFF, 0x10FFFF and just
    // past it, 0x3FFFFF and 0x400000 (the last taken and first refused above), and 0x98967F, which
    // is 9,999,999, the largest seven-digit decimal.
    const std::uint32_t values[] = { 0, 1, 9, 65, 0x7F, 0xE9, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0x10000,
                                     0x10FFFF, 0x110000, 0x1FFFFF, 0x200000, 0x3FFFFF, 0x400000, 0x7FFFFF, 0x98967F, 0xFFFFFF };
    // Reads with JUCE's own parser, unchecked; a failed parse yields an empty string, which then
    // counts as "not the character".
    const auto attributeOf = [] (const std::string& document) {
        const auto element = juce::parseXML (juce::String (document));
        return element != nullptr ? element->getStringAttribute ("b") : juce::String();
    };

    for (const auto value : values)
    {
        // toHexString gives bare hex digits with no prefix, so 65 becomes "41" and the reference
        // below becomes "&#x41;".
        const auto hex = juce::String::toHexString ((int) value).toStdString();

        // Every value is tried both as a decimal and as a hex reference, and each form must agree
        // with the oracle on its own.
        for (const auto& reference : { "&#" + std::to_string (value) + ";", "&#x" + hex + ";" })
        {
            const auto document = "<a b=\"" + reference + "\"/>";
            const auto read = attributeOf (document);
            // True only when the read value is exactly one character equal to value. An empty
            // read, from a failed parse or a reference JUCE drops, makes it false.
            const auto isTheCharacter = read.isNotEmpty() && [&read, value] {
                auto character = read.getCharPointer();
                return character.getAndAdvance() == (juce::juce_wchar) value && character.isEmpty();
            }();

            juce::XmlElement written ("a");
            written.setAttribute ("b", read);
            // Writes the read value back with JUCE's single-line writer and parses that again, to
            // see whether the text survives a round trip.
            const auto readAgain = attributeOf (writtenByTheFramework (written, juce::XmlElement::TextFormat().singleLine()));

            // The oracle: the gate must accept exactly when JUCE reads the one intended character
            // and a write-then-read round trip returns the same UTF-8 bytes.
            EXPECT_EQ (isAcceptedXml (document), isTheCharacter && readAgain.toStdString() == read.toStdString()) << document;
        }
    }
}

// Depth and size are tested at the exact boundary, one inside and one past.
TEST (XmlGate, BoundsDepthAndSize)
{
    EXPECT_TRUE (isAcceptedXml (nested (kMaxXmlDepth)));
    EXPECT_FALSE (isAcceptedXml (nested (kMaxXmlDepth + 1)));

    const std::string frame = "<a></a>";
    // "<a>" plus (max − 7) x's plus "</a>" is exactly kMaxXmlDocumentBytes, as the assert below
    // confirms before anything else relies on it.
    const auto largest = "<a>" + std::string (kMaxXmlDocumentBytes - frame.size(), 'x') + "</a>";
    ASSERT_EQ (largest.size(), kMaxXmlDocumentBytes);
    EXPECT_TRUE (isAcceptedXml (largest));
    // Inserting one more x after "<a>" makes the document max + 1 bytes, still well formed, so
    // only the size limit can refuse it.
    EXPECT_FALSE (isAcceptedXml ("<a>x" + largest.substr (3)));
}

TEST (XmlGate, BoundsTheAttributesOfAnElementAndTheAttributesAndElementsOfTheDocument)
{
    // `count` elements of `perElement` attributes with distinct names inside a root.
    const auto document = [] (int count, int perElement) {
        std::string text = "<r>";

        // The name counter runs across all elements, so every attribute name in the document is
        // distinct (a0, a1, ...). That way a refusal comes only from the counts.
        for (int i = 0, name = 0; i < count; ++i)
        {
            text += "<e";

            for (int j = 0; j < perElement; ++j)
                text += " a" + std::to_string (name++) + "=\"1\"";

            text += "/>";
        }

        return text + "</r>";
    };

    EXPECT_TRUE (isAcceptedXml (document (1, kMaxXmlAttributesPerElement)));
    EXPECT_FALSE (isAcceptedXml (document (1, kMaxXmlAttributesPerElement + 1)));
    // Far past the per-element limit, so the gate must stop without counting out a huge element.
    EXPECT_FALSE (isAcceptedXml (document (1, 105000)));

    // Full elements add up to exactly kMaxXmlAttributes, so one more element, or the
    // single-attribute form with one more element, crosses only the document total.
    static_assert (kMaxXmlAttributes % kMaxXmlAttributesPerElement == 0);
    const auto fullElements = kMaxXmlAttributes / kMaxXmlAttributesPerElement;
    EXPECT_TRUE (isAcceptedXml (document (fullElements, kMaxXmlAttributesPerElement)));
    EXPECT_FALSE (isAcceptedXml (document (fullElements + 1, kMaxXmlAttributesPerElement)));
    EXPECT_FALSE (isAcceptedXml (document (kMaxXmlAttributes + 1, 1)));

    // Elements, the root included, are bounded in all as well.
    const auto elements = [] (int count) {
        std::string text = "<r>";

        for (int i = 0; i < count; ++i)
            text += "<e" + std::to_string (i) + "/>";

        return text + "</r>";
    };

    // The root plus kMaxXmlElements − 1 children is exactly kMaxXmlElements elements; one more
    // child crosses the limit.
    EXPECT_TRUE (isAcceptedXml (elements (kMaxXmlElements - 1)));
    EXPECT_FALSE (isAcceptedXml (elements (kMaxXmlElements)));
    EXPECT_FALSE (isAcceptedXml (elements (400000)));

    // The root's attributes count as well.
    EXPECT_FALSE (isAcceptedXml ("<r z=\"1\">" + document (fullElements, kMaxXmlAttributesPerElement).substr (3)));
}

// Per-value limits bound the bytes and references inside one attribute value; a document-wide
// limit bounds references across all values.
TEST (XmlGate, BoundsTheLengthAndReferencesOfAValueAndTheReferencesOfTheDocument)
{
    // Reserves once, since some cases repeat a piece hundreds of thousands of times.
    const auto repeated = [] (const std::string& piece, std::size_t count) {
        std::string text;
        text.reserve (piece.size() * count);

        for (std::size_t i = 0; i < count; ++i)
            text += piece;

        return text;
    };
    // Wraps a value in the double-quoted attribute a of an empty element r.
    const auto inValue = [] (const std::string& value) { return "<r a=\"" + value + "\"/>"; };

    struct Case
    {
        const char* what;
        std::string document;
        bool accepted;
    };
    // The value limit counts bytes, so max − 1 x's plus a two-byte character is max + 1 and
    // refused. Named entities count as references just as numeric ones do. The last two cases show
    // that element text is not held to these per-value limits.
    const Case cases[] = {
        { "the longest value", inValue (std::string (kMaxXmlValueBytes, 'x')), true },
        { "a byte longer", inValue (std::string (kMaxXmlValueBytes + 1, 'x')), false },
        { "a byte longer in single quotes", "<r a='" + std::string (kMaxXmlValueBytes + 1, 'x') + "'/>", false },
        { "a character past the end", inValue (std::string (kMaxXmlValueBytes - 1, 'x') + "\xc3\xa9"), false },
        { "the most references in a value", inValue (repeated ("&#233;", (std::size_t) kMaxXmlValueReferences)), true },
        { "one more", inValue (repeated ("&#233;", (std::size_t) kMaxXmlValueReferences + 1)), false },
        { "one more, as entities", inValue (repeated ("&amp;", (std::size_t) kMaxXmlValueReferences + 1)), false },
        { "a label of 680,000 references (4.1 MB)", "<OnyxSummingState label=\"" + repeated ("&#233;", 680000) + "\"/>", false },
        { "a label of 600,000 raw characters (1.2 MB)", "<OnyxSummingState label=\"" + repeated ("\xc3\xa9", 600000) + "\"/>", false },
        { "references in text read at no extra cost", "<r>" + repeated ("&#233;", 200000) + "</r>", true },
        { "raw text of any length", "<r>" + repeated ("\xc3\xa9", 600000) + "</r>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAcceptedXml (c.document), c.accepted) << c.what;

    // In the whole document: values full of references, as many as it may hold, then one more.
    const auto document = [&] (int fullValues, int more) {
        std::string text = "<r>";

        for (int i = 0; i < fullValues; ++i)
            text += "<e a=\"" + repeated ("&lt;", (std::size_t) kMaxXmlValueReferences) + "\"/>";

        return text + "<e a=\"" + repeated ("&gt;", (std::size_t) more) + "\"/></r>";
    };

    // Full values sum to exactly kMaxXmlReferences. The first check is at the total; the second
    // adds one reference past it. The third drops one full value but puts max + 1 into the last
    // value, which crosses both the per-value limit and the total.
    static_assert (kMaxXmlReferences % kMaxXmlValueReferences == 0);
    EXPECT_TRUE (isAcceptedXml (document (kMaxXmlReferences / kMaxXmlValueReferences, 0)));
    EXPECT_FALSE (isAcceptedXml (document (kMaxXmlReferences / kMaxXmlValueReferences, 1)));
    EXPECT_FALSE (isAcceptedXml (document (kMaxXmlReferences / kMaxXmlValueReferences - 1, kMaxXmlValueReferences + 1)));
}

// Reads a state written by copyXmlToBinary, then hand-built blocks. A length that counts the zero,
// a missing zero, or a length past the block's end still reads. A short length, a zero length, a
// top-bit length, an inner zero, another magic, a bare header and a refused document do not.
TEST (CheckedXml, ReadsTheFrameworksBinaryStateLayout)
{
    juce::XmlElement state ("OnyxSummingState");
    state.setAttribute ("label", everyKindOfCharacter());
    state.createNewChildElement ("PARAMETERS")->createNewChildElement ("PARAM")->setAttribute ("id", "push");
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (state, written);

    const auto read = parseCheckedXmlFromBinary (written.getData(), (int) written.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&state, false));

    const std::string text = "<a b=\"1\"/>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool read;
    };
    const Case cases[] = {
        { "the writer's layout", blockAround (text, (std::uint32_t) text.size(), true), true },
        { "without the closing zero", blockAround (text, (std::uint32_t) text.size(), false), true },
        { "a length counting the zero", blockAround (text, (std::uint32_t) text.size() + 1, true), true },
        { "a length past the end", blockAround (text, 1000, true), true },
        { "a length cutting the text", blockAround (text, 4, true), false },
        { "a length of zero", blockAround (text, 0, true), false },
        { "a length with its top bit set", blockAround (text, 0x80000000u + (std::uint32_t) text.size(), true), false },
        { "a zero inside the text", blockAround (text + std::string (1, '\0') + "x", (std::uint32_t) text.size() + 2, false), false },
        { "another magic", [&] { auto b = blockAround (text, (std::uint32_t) text.size(), true); b[0] = 'X'; return b; }(), false },
        { "the header alone", blockAround ({}, 0, false), false },
        { "a processing instruction followed by text", blockAround ("<a><?x?>x", 9, true), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseCheckedXmlFromBinary (c.block.getData(), (int) c.block.getSize()) != nullptr, c.read) << c.what;
    }

    // Null data with a nonzero size must give nullptr rather than a read.
    EXPECT_EQ (parseCheckedXmlFromBinary (nullptr, 100), nullptr);
}

// Each hostile document must come back within the generous limit, and be refused. An empty
// optional means the run did not return in time, which fails the test before the result is read.
TEST (CheckedXml, HostileDocumentsComeBackInBoundedTime)
{
    const std::string documents[] = {
        "<a><?x?>x",
        "<a><?x?>x</a>",
        "<PROPERTIES><?x?>x<VALUE name=\"a\" val=\"1\"/></PROPERTIES>",
        "\xff",
        "<a>\xe2\x82",
        "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>",
        nested (200000),
    };

    for (const auto& document : documents)
    {
        const auto read = onyx::test::runWithin (onyx::test::generousLimit, [document] { return parseCheckedXml (document) != nullptr; });
        // The message is cut to 60 bytes because nested (200000) is 1,400,000 bytes long.
        ASSERT_TRUE (read.has_value()) << "never came back: " << document.substr (0, 60);
        EXPECT_FALSE (*read) << document.substr (0, 60);
    }
}
