#include "StrictJson.h"

#include "files/Utf8.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace tessel::updates
{

namespace
{
    // Integers with at most this many digits fit an int64 exactly.
    constexpr std::size_t maxExactDigits = 18;

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // One pass over the text, with an explicit stack of the objects and arrays still open in place
    // of recursion: how deep a text nests changes the size of that stack (bounded by maxDepth),
    // never the size of the thread's.
    class Reader
    {
    public:
        explicit Reader (std::string_view textToRead) noexcept : text (textToRead) {}

        std::optional<juce::var> readDocument (int maxDepth)
        {
            std::vector<Open> open;
            open.reserve ((std::size_t) juce::jmax (0, maxDepth));

            for (;;)
            {
                // A value starts here.
                skipWhiteSpace();
                juce::var value;
                const auto first = peek();

                if (first == '{' || first == '[')
                {
                    if ((int) open.size() >= maxDepth)
                        return {};

                    ++position;
                    const auto isObject = first == '{';
                    juce::var container = isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());
                    skipWhiteSpace();

                    if (! take (isObject ? '}' : ']'))
                    {
                        open.push_back ({ std::move (container), isObject, {} });

                        if (isObject && ! readName (open.back().name))
                            return {};

                        continue;
                    }

                    value = std::move (container);
                }
                else if (take ('"'))
                {
                    const auto string = readString();

                    if (! string.has_value())
                        return {};

                    value = juce::String::fromUTF8 (string->data(), (int) string->size());
                }
                else if (first == '-' || isDigit (first))
                {
                    auto number = readNumber();

                    if (! number.has_value())
                        return {};

                    value = std::move (*number);
                }
                else if (takeWord ("true"))
                {
                    value = true;
                }
                else if (takeWord ("false"))
                {
                    value = false;
                }
                else if (! takeWord ("null"))
                {
                    return {};
                }

                // The value is whole: it joins the innermost open container, and each container
                // that closes right after it joins the one around it in turn.
                for (;;)
                {
                    if (open.empty())
                    {
                        skipWhiteSpace();

                        if (position != text.size())
                            return {};

                        return value;
                    }

                    auto& innermost = open.back();

                    if (innermost.isObject)
                        innermost.container.getDynamicObject()->setProperty (innermost.name, value);
                    else
                        innermost.container.getArray()->add (value);

                    skipWhiteSpace();

                    if (take (','))
                    {
                        if (innermost.isObject && ! readName (innermost.name))
                            return {};

                        break;
                    }

                    if (! take (innermost.isObject ? '}' : ']'))
                        return {};

                    value = std::move (innermost.container);
                    open.pop_back();
                }
            }
        }

    private:
        struct Open
        {
            juce::var container;
            bool isObject;
            juce::Identifier name; // an object's member whose value is read next
        };

        char peek() const noexcept
        {
            return position < text.size() ? text[position] : '\0';
        }

        bool take (char expected) noexcept
        {
            if (position >= text.size() || text[position] != expected)
                return false;

            ++position;
            return true;
        }

        bool takeWord (std::string_view word) noexcept
        {
            if (text.substr (position, word.size()) != word)
                return false;

            position += word.size();
            return true;
        }

        void skipWhiteSpace() noexcept
        {
            while (take (' ') || take ('\t') || take ('\n') || take ('\r'))
            {
            }
        }

        bool skipDigits() noexcept
        {
            const auto start = position;

            while (isDigit (peek()))
                ++position;

            return position > start;
        }

        // A member's name, then its colon. The framework's objects cannot hold an empty name.
        bool readName (juce::Identifier& name)
        {
            skipWhiteSpace();

            if (! take ('"'))
                return false;

            const auto string = readString();

            if (! string.has_value() || string->empty())
                return false;

            name = juce::Identifier (juce::String::fromUTF8 (string->data(), (int) string->size()));
            skipWhiteSpace();
            return take (':');
        }

        // The rest of a string after its opening quote, escapes decoded, as UTF-8.
        std::optional<std::string> readString()
        {
            std::string out;

            for (;;)
            {
                if (position >= text.size())
                    return {};

                const auto c = static_cast<unsigned char> (text[position]);

                if (c == '"')
                {
                    ++position;
                    return out;
                }

                if (c < 0x20)
                    return {};

                if (c == '\\')
                {
                    ++position;

                    if (! readEscape (out))
                        return {};

                    continue;
                }

                char32_t ignored = 0;
                const auto length = files::decodeUtf8 (text, position, ignored);

                if (length == 0)
                    return {};

                out.append (text.substr (position, length));
                position += length;
            }
        }

        // After a backslash. A \u escape of a surrogate must be a whole pair; U+0000 would end a
        // juce::String early, so it is refused.
        bool readEscape (std::string& out)
        {
            if (position >= text.size())
                return false;

            switch (text[position++])
            {
                case '"': out += '"'; return true;
                case '\\': out += '\\'; return true;
                case '/': out += '/'; return true;
                case 'b': out += '\b'; return true;
                case 'f': out += '\f'; return true;
                case 'n': out += '\n'; return true;
                case 'r': out += '\r'; return true;
                case 't': out += '\t'; return true;
                case 'u': break;
                default: return false;
            }

            auto codePoint = readFourHexDigits();

            if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
            {
                if (! takeWord ("\\u"))
                    return false;

                const auto low = readFourHexDigits();

                if (low < 0xDC00 || low > 0xDFFF)
                    return false;

                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }

            // A lone low surrogate, and the value past U+10FFFF of a failed read, fail appendUtf8.
            return codePoint != 0 && files::appendUtf8 (codePoint, out);
        }

        // The value of four hex digits, or a value above U+10FFFF when they are not there.
        char32_t readFourHexDigits() noexcept
        {
            constexpr char32_t notHex = 0x110000;

            if (text.size() - position < 4)
                return notHex;

            char32_t value = 0;

            for (std::size_t i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[position + i]);

                if (digit < 0)
                    return notHex;

                value = (value << 4) | (char32_t) digit;
            }

            position += 4;
            return value;
        }

        // A number of any length: short integers are summed digit by digit, everything else goes
        // to from_chars, which reads any number of digits in C's locale and says when the value
        // lies beyond a double instead of misbehaving.
        std::optional<juce::var> readNumber()
        {
            const auto start = position;
            const auto negative = take ('-');
            const auto digitsStart = position;

            if (! take ('0') && ! skipDigits())
                return {};

            const auto integerDigits = position - digitsStart;
            auto integral = true;

            if (take ('.'))
            {
                integral = false;

                if (! skipDigits())
                    return {};
            }

            if (take ('e') || take ('E'))
            {
                integral = false;

                if (! take ('+'))
                    take ('-');

                if (! skipDigits())
                    return {};
            }

            if (integral && integerDigits <= maxExactDigits)
            {
                juce::int64 value = 0;

                for (auto c : text.substr (digitsStart, integerDigits))
                    value = value * 10 + (c - '0');

                value = negative ? -value : value;

                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    return juce::var ((int) value);

                return juce::var (value);
            }

            const auto literal = text.substr (start, position - start);
            double value = 0.0;
            const auto [end, error] = std::from_chars (literal.data(), literal.data() + literal.size(), value);

            if (error != std::errc() || end != literal.data() + literal.size())
                return {};

            return juce::var (value);
        }

        std::string_view text;
        std::size_t position = 0;
    };
} // namespace

std::optional<juce::var> readStrictJson (std::string_view text, int maxDepth)
{
    return Reader (text).readDocument (maxDepth);
}

} // namespace tessel::updates
