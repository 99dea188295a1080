/*
 * Checks addresses by splitting each into scheme, host, optional port and path with query, then
 * testing every part against a strict ASCII set. Each public function calls split first and
 * refuses anything it refuses. Only after that does a function compare the scheme, and for plain
 * http it also requires a loopback host. downloadsPageFor builds a new https address from the
 * checked host and port alone, so nothing from the given path reaches its result.
 */
#include "WebAddress.h"

namespace tessel::updates
{

namespace
{
    // Filled by split: scheme stops before "://", rest keeps its leading "/", and port is empty
    // when the authority has no colon.
    struct Parts
    {
        juce::String scheme, host, port, rest;
    };

    bool isAsciiLetterOrDigit (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool isHexDigit (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isValidHost (const juce::String& host)
    {
        // Holds the name to at most 253 characters in all, and each dot-separated label to 1 to 63
        // letters, digits or inner hyphens.
        if (host.isEmpty() || host.length() > 253)
            return false;

        juce::StringArray labels;
        labels.addTokens (host, ".", "");

        for (const auto& label : labels)
        {
            if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-'))
                return false;

            for (auto c : label)
                if (! isAsciiLetterOrDigit (c) && c != '-')
                    return false;
        }

        return true;
    }

    bool isValidPort (const juce::String& port)
    {
        // The length test comes before getIntValue, so the value stays small; "00080" passes as
        // 80, while "0" and "65536" fail the range.
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
            return false;

        const auto value = port.getIntValue();
        return value >= 1 && value <= 65535;
    }

    // Path and query: the strict set, with every "%" followed by two hex digits.
    bool isValidPathAndQuery (const juce::String& rest)
    {
        if (! rest.startsWithChar ('/'))
            return false;

        bool inQuery = false;
        const auto length = rest.length();

        for (int i = 0; i < length; ++i)
        {
            const auto c = rest[i];

            if (isAsciiLetterOrDigit (c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
                continue;

            if (c == '%')
            {
                // A "%" needs two hex digits after it: for "/%4" (length 3, i = 1) i + 2 is 3,
                // which is not below the length, so it is refused; "/%41" passes and i skips both
                // digits.
                if (i + 2 >= length || ! isHexDigit (rest[i + 1]) || ! isHexDigit (rest[i + 2]))
                    return false;

                i += 2;
                continue;
            }

            // Only the first "?" opens the query; a second one matches none of the allowed cases
            // and is refused.
            if (c == '?' && ! inQuery)
            {
                inQuery = true;
                continue;
            }

            // "=", "&" and "+" are allowed only after the "?", so "/a=b" is refused.
            if (inQuery && (c == '=' || c == '&' || c == '+'))
                continue;

            return false;
        }

        return true;
    }

    // Splits scheme://host[:port]/rest; false when the address does not have that shape or breaks
    // the byte and character rules.
    bool split (const juce::String& address, Parts& parts)
    {
        // Bytes, not characters: a non-ASCII address is refused below anyway, but the limit must
        // hold whatever the text holds.
        if (address.isEmpty() || (int) address.getNumBytesAsUTF8() > maxAddressBytes)
            return false;

        // Refuses space, control characters, DEL and every non-ASCII character; this test runs
        // before any part is split out.
        for (auto c : address)
            if (c < 0x21 || c > 0x7e)
                return false;

        const auto schemeEnd = address.indexOf ("://");

        // Refuses an address without "://" and one with an empty scheme such as "://h/". The
        // scheme text is not checked here; callers compare it to exact names.
        if (schemeEnd <= 0)
            return false;

        parts.scheme = address.substring (0, schemeEnd);
        const auto afterScheme = address.substring (schemeEnd + 3);
        const auto pathStart = afterScheme.indexOfChar ('/');

        if (pathStart < 0)
            return false;

        const auto authority = afterScheme.substring (0, pathStart);
        parts.rest = afterScheme.substring (pathStart);

        // The first colon divides host from port, so "h:" gives an empty port, which isValidPort
        // refuses.
        const auto colon = authority.indexOfChar (':');
        parts.host = colon < 0 ? authority : authority.substring (0, colon);
        parts.port = colon < 0 ? juce::String() : authority.substring (colon + 1);

        return isValidHost (parts.host)
               && (colon < 0 || isValidPort (parts.port))
               && isValidPathAndQuery (parts.rest);
    }

    bool isLoopbackHost (const juce::String& host)
    {
        if (host == "localhost")
            return true;

        juce::StringArray octets;
        octets.addTokens (host, ".", "");

        if (octets.size() != 4 || octets[0] != "127")
            return false;

        for (const auto& octet : octets)
            if (octet.isEmpty() || octet.length() > 3 || ! octet.containsOnly ("0123456789") || octet.getIntValue() > 255)
                return false;

        return true;
    }
} // namespace

bool isSafeBrowserAddress (const juce::String& address)
{
    Parts parts;
    return split (address, parts) && parts.scheme == "https";
}

bool isAllowedServiceAddress (const juce::String& address)
{
    Parts parts;

    if (! split (address, parts))
        return false;

    // Schemes other than https and http are refused.
    return parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host));
}

bool isAllowedRedirect (const juce::String& serviceAddress, const juce::String& target)
{
    // Whoever controls an https service's answers must not be able to send this machine's
    // requests to its own plain-http services.
    Parts from, to;

    // Both addresses are split here only so that their schemes can be compared. With equal
    // schemes, an https service can never be sent to a loopback http target.
    return split (serviceAddress, from) && split (target, to)
           && isAllowedServiceAddress (serviceAddress) && isAllowedServiceAddress (target)
           && from.scheme == to.scheme;
}

juce::String downloadsPageFor (const juce::String& serviceAddress)
{
    Parts parts;

    if (! split (serviceAddress, parts) || ! isAllowedServiceAddress (serviceAddress))
        return {};

    return "https://" + parts.host + (parts.port.isNotEmpty() ? ":" + parts.port : juce::String()) + "/downloads";
}

} // namespace tessel::updates
