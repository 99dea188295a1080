#pragma once

#include <cstddef>
#include <string_view>

namespace tessel::files
{

/** The largest XML document read, bytes. A saved state holds a few kilobytes and the settings
    file a few dozen; anything near this is damage or not ours. */
constexpr std::size_t kMaxXmlDocumentBytes = 4 * 1024 * 1024;

/** The deepest nesting of elements read, the root counting as one. A saved state nests four
    deep, a settings file two (plus what an old value held as markup brings). The framework's
    reader, and everything that walks its elements, recurses once per level. */
constexpr int kMaxXmlDepth = 64;

/** The most attributes one element may hold. The product writes at most a dozen on an element
    (a saved state's root); a parameter and a settings value hold two. The framework's reader
    and writer look attributes up by a linear search, so an element with very many of them
    costs time by the square of their number at every read and save. */
constexpr int kMaxXmlAttributesPerElement = 64;

/** The most attributes of a whole document. A saved state holds about a hundred (two for each
    parameter, in both A/B slots), the settings file two for each value. The framework's reader
    files every attribute name in a sorted pool, which costs time by the square of the number
    of distinct names. */
constexpr int kMaxXmlAttributes = 4096;

/** The most elements of a whole document, the root included. A saved state holds about fifty
    (one for each parameter, in both A/B slots), the settings file one for each value. The
    framework's tree reader files every element name in the same sorted pool of names. */
constexpr int kMaxXmlElements = 4096;

/** The most bytes one attribute value may take in the document, between its quotes. The longest
    values the product writes are a settings value of at most 4096 bytes of text and a label or
    settings name of at most 256, which the framework's writer makes at most six times as long
    (each "\"" becomes "&quot;"): 24 KiB and 1.5 KiB. */
constexpr std::size_t kMaxXmlValueBytes = 32 * 1024;

/** The most references (character references and the five entities) one attribute value may
    hold. The framework's reader copies the whole value read so far at each of them, so a value
    costs time by its references times its length: 680,000 of them in one label took a minute.
    The product writes at most 4096 in a value (a settings value whose every byte needs one),
    at most 256 in a label or settings name. */
constexpr int kMaxXmlValueReferences = 4096;

/** The most references in the attribute values of a whole document: this bounds the sum of
    those costs, at most four values of the most references each. A saved state holds at most
    768 (its label and two settings names), the settings file as the store keeps it at most this
    many. References in text cost the framework's reader no more than other characters. */
constexpr int kMaxXmlReferences = 4 * kMaxXmlValueReferences;

/** True when `text` is a whole XML document of the forms this product's writers produce, and so
    safe to hand to the framework's XML reader, which can loop for ever or read past its buffer
    on other input.

    Accepted: valid UTF-8 (as decodeUtf8 reads it) of at most kMaxXmlDocumentBytes; an optional
    declaration ("<?xml ...?>") at the very start; one root element with whitespace around it;
    at most kMaxXmlElements elements with ASCII names, closed in order under the same name, at
    most kMaxXmlDepth deep; attributes separated by whitespace with single- or double-quoted
    values, at most kMaxXmlAttributesPerElement on an element and kMaxXmlAttributes in all, each
    value at most kMaxXmlValueBytes long with at most kMaxXmlValueReferences references, and at
    most kMaxXmlReferences references in the values of the whole document;
    text; the references &lt; &gt; &amp; &quot; &apos; and &#N; / &#xN; (at most 7 decimal or 6
    hex digits) of a character from 1 to 0x3FFFFF: every one the framework's writer makes and its
    reader reads back as the same character. Besides Unicode text, that takes a surrogate or a
    value past U+10FFFF, which the framework's lenient UTF-8 reader makes of a name the system
    hands over as bytes that are not UTF-8 (a chosen file's path, an audio or MIDI device's
    name) and turns back into the same bytes: text read from such a reference need not be valid
    UTF-8. Characters below U+0020 other than tab, line feed and carriage return appear only as
    references, as the framework writes them; raw bytes are strict UTF-8 all the same, since the
    framework writes nothing outside ASCII as it is.

    Refused: everything else, among it processing instructions after the start, comments,
    CDATA sections, DOCTYPE and entity declarations, other named entities, a byte-order mark,
    a raw "<" in an attribute value, any text after the root, and an attribute whose name begins
    with "base64:" (the framework's tree reader first allocates whatever size its value names).

    One pass over the text without recursion or allocation: time linear in its length. Pure;
    any thread.
*/
bool isAcceptedXml (std::string_view text) noexcept;

} // namespace tessel::files
