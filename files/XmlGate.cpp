#include "XmlGate.h"

#include "Utf8.h"

#include <array>
#include <cstdint>

namespace tessel::files
{

namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isNameStart (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

    int hexValue (char c) noexcept
    {
        if (isDigit (c))
            return c - '0';

        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }

    // The framework's writer makes a reference of every character outside ASCII, also of one its
    // UTF-8 reader made of bytes that are not UTF-8, as a file or device name from the system can
    // hold: a surrogate (ED A0 B0), or a value past U+10FFFF (F4 90 80 80), up to 0x3FFFFF, all a
    // lead byte 0xF8..0xFF with three continuation bytes can give. Its XML reader reads each of
    // them back as that character, and its UTF-8 writer makes the same bytes of it again:
    // refusing one would set aside a whole file the framework wrote itself. Past 0x3FFFFF that
    // writer loses the top bits; zero would end the framework's strings early.
    constexpr std::uint32_t largestReferable = 0x3FFFFF;

    bool isReferable (std::uint32_t c) noexcept { return c != 0 && c <= largestReferable; }

    // A reference of more digits than the largest value needs is not the framework's, and
    // this many never overflow the value read.
    constexpr int maxHexDigits = 6;
    constexpr int maxDecimalDigits = 7;
    static_assert (largestReferable < 0x1000000 && largestReferable < 10000000);

    // The framework's tree reader decodes the value of an attribute so named into a block of the
    // size the value names ("-1." asks for all of memory) before it reads a byte of it. None of
    // our writers makes one.
    bool isDecodedByTheTreeReader (std::string_view attributeName) noexcept
    {
        constexpr std::string_view prefix = "base64:";
        return attributeName.substr (0, prefix.size()) == prefix;
    }

    // Reads a document front to back once. Open elements are kept in a fixed stack, so deep
    // nesting costs neither recursion nor memory.
    class Scanner
    {
    public:
        explicit Scanner (std::string_view document) noexcept : text (document) {}

        bool readDocument() noexcept
        {
            if (text.size() > kMaxXmlDocumentBytes)
                return false;

            if (startsWith ("<?xml") && isSpace (peek (5)) && ! readDeclaration())
                return false;

            skipSpace();

            if (! readRoot())
                return false;

            skipSpace();
            return pos == text.size();
        }

    private:
        // The character `ahead` places on, or zero past the end (zero never passes as text).
        char peek (std::size_t ahead = 0) const noexcept
        {
            return pos + ahead < text.size() ? text[pos + ahead] : '\0';
        }

        bool startsWith (std::string_view prefix) const noexcept
        {
            return text.size() - pos >= prefix.size() && text.compare (pos, prefix.size(), prefix) == 0;
        }

        bool skipSpace() noexcept
        {
            const auto start = pos;

            while (isSpace (peek()))
                ++pos;

            return pos != start;
        }

        // "<?xml" and whitespace were seen: printable ASCII up to the first "?>".
        bool readDeclaration() noexcept
        {
            for (pos += 5; pos < text.size(); ++pos)
            {
                const auto c = text[pos];

                if (c == '?')
                {
                    if (peek (1) != '>')
                        return false;

                    pos += 2;
                    return true;
                }

                if (c == '<' || c == '>' || static_cast<unsigned char> (c) >= 0x7F || (c < 0x20 && ! isSpace (c)))
                    return false;
            }

            return false;
        }

        bool readName (std::string_view& name) noexcept
        {
            if (! isNameStart (peek()))
                return false;

            const auto start = pos;

            while (isNameChar (peek()))
                ++pos;

            name = text.substr (start, pos - start);
            return true;
        }

        // One character of text or of an attribute value, not markup.
        bool readCharacter() noexcept
        {
            if (pos >= text.size())
                return false;

            const auto c = static_cast<unsigned char> (text[pos]);

            if (c < 0x80)
            {
                if (c < 0x20 && ! isSpace (static_cast<char> (c)))
                    return false; // the framework writes these as references

                ++pos;
                return true;
            }

            char32_t ignored = 0;
            const auto length = decodeUtf8 (text, pos, ignored);
            pos += length;
            return length != 0;
        }

        // At "&": one of the five predefined entities or a character reference.
        bool readReference() noexcept
        {
            ++pos;

            for (const std::string_view entity : { "lt;", "gt;", "amp;", "quot;", "apos;" })
            {
                if (startsWith (entity))
                {
                    pos += entity.size();
                    return true;
                }
            }

            if (peek() != '#')
                return false;

            ++pos;
            std::uint32_t value = 0;
            int digits = 0;

            if (peek() == 'x')
            {
                for (++pos; hexValue (peek()) >= 0; ++pos)
                {
                    if (++digits > maxHexDigits)
                        return false;

                    value = value * 16 + static_cast<std::uint32_t> (hexValue (peek()));
                }
            }
            else
            {
                for (; isDigit (peek()); ++pos)
                {
                    if (++digits > maxDecimalDigits)
                        return false;

                    value = value * 10 + static_cast<std::uint32_t> (peek() - '0');
                }
            }

            if (digits == 0 || peek() != ';')
                return false;

            ++pos;
            return isReferable (value);
        }

        // After the tag name: attributes up to ">" (isEmpty false) or "/>" (isEmpty true).
        bool readAttributes (bool& isEmpty) noexcept
        {
            for (int count = 0;; ++count)
            {
                const auto spaced = skipSpace();

                if (peek() == '/' && peek (1) == '>')
                {
                    pos += 2;
                    isEmpty = true;
                    return true;
                }

                if (peek() == '>')
                {
                    ++pos;
                    isEmpty = false;
                    return true;
                }

                std::string_view attributeName;

                if (! spaced || ! readName (attributeName) || isDecodedByTheTreeReader (attributeName))
                    return false;

                if (count == kMaxXmlAttributesPerElement || ++attributesRead > kMaxXmlAttributes)
                    return false;

                skipSpace();

                if (peek() != '=')
                    return false;

                ++pos;
                skipSpace();
                const auto quote = peek();

                if (quote != '"' && quote != '\'')
                    return false;

                const auto valueStart = ++pos;

                for (int references = 0; peek() != quote;)
                {
                    if (peek() == '<')
                        return false;

                    if (peek() == '&'
                        && (++references > kMaxXmlValueReferences || ++referencesRead > kMaxXmlReferences))
                        return false;

                    if (! (peek() == '&' ? readReference() : readCharacter()))
                        return false; // also at the end, where peek() gives zero

                    if (pos - valueStart > kMaxXmlValueBytes)
                        return false;
                }

                ++pos;
            }
        }

        bool readRoot() noexcept
        {
            std::array<std::string_view, kMaxXmlDepth> open {};
            int depth = 0;
            int elements = 0;

            for (;;)
            {
                if (peek() == '<' && isNameStart (peek (1)))
                {
                    ++pos;
                    std::string_view tagName;
                    auto isEmpty = false;

                    if (++elements > kMaxXmlElements || ! readName (tagName) || ! readAttributes (isEmpty))
                        return false;

                    if (isEmpty)
                    {
                        if (depth == 0)
                            return true; // an empty root
                    }
                    else
                    {
                        if (depth == kMaxXmlDepth)
                            return false;

                        open[static_cast<std::size_t> (depth++)] = tagName;
                    }
                }
                else if (depth == 0)
                {
                    return false; // the root must come first
                }
                else if (peek() == '<' && peek (1) == '/')
                {
                    pos += 2;
                    std::string_view tagName;

                    if (! readName (tagName) || tagName != open[static_cast<std::size_t> (depth - 1)])
                        return false;

                    skipSpace();

                    if (peek() != '>')
                        return false;

                    ++pos;

                    if (--depth == 0)
                        return true;
                }
                else if (peek() == '<')
                {
                    return false; // a comment, CDATA, a declaration or a processing instruction
                }
                else if (! (peek() == '&' ? readReference() : readCharacter()))
                {
                    return false; // also at the end, with elements still open
                }
            }
        }

        const std::string_view text;
        std::size_t pos = 0;
        int attributesRead = 0;
        int referencesRead = 0; // in attribute values
    };
}

bool isAcceptedXml (std::string_view text) noexcept
{
    return Scanner (text).readDocument();
}

} // namespace tessel::files
