#include "CheckedXml.h"

#include "XmlGate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessel::files
{

std::unique_ptr<juce::XmlElement> parseCheckedXml (std::string_view text)
{
    if (! isAcceptedXml (text))
        return {};

    // The gate bounds the size, so the length fits.
    return juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

std::unique_ptr<juce::XmlElement> parseCheckedXmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr std::size_t headerBytes = 8;

    if (data == nullptr || sizeInBytes <= static_cast<int> (headerBytes))
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = static_cast<std::uint32_t> (bytes[4]) | (static_cast<std::uint32_t> (bytes[5]) << 8)
                        | (static_cast<std::uint32_t> (bytes[6]) << 16) | (static_cast<std::uint32_t> (bytes[7]) << 24);

    // The framework takes the length as a signed number and reads nothing unless it is positive.
    if (length == 0 || length > 0x7fffffffu)
        return {};

    const auto available = static_cast<std::size_t> (sizeInBytes) - headerBytes;
    std::string_view text (reinterpret_cast<const char*> (bytes + headerBytes), std::min<std::size_t> (available, length));

    // A length that reaches the block's end takes the writer's closing zero along.
    if (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);

    return parseCheckedXml (text);
}

} // namespace tessel::files
