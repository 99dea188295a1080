/*
 * Converts a PresetData to and from a line-based text file and checks it both ways.
 * writePresetText validates the product, the name, every parameter and every extra as it appends
 * lines, then ends the file with a hash of everything before that line. parsePresetText reads the
 * header through readPresetHeader, then two count lines, each followed by that many parameter or
 * extra lines, and finally the end line, whose hash must match the bytes read so far. The readers
 * share one position that each readLine moves forward, so the sections must be read in file order.
 */
#include "PresetFormat.h"

#include "PresetNames.h"
#include "PresetText.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace tessel::presets
{

namespace
{
    constexpr std::string_view kProductPrefix = "product ";
    constexpr std::string_view kNamePrefix = "name ";
    constexpr std::string_view kParamsPrefix = "params ";
    constexpr std::string_view kParamPrefix = "p ";
    constexpr std::string_view kExtrasPrefix = "extras ";
    constexpr std::string_view kExtraPrefix = "x ";
    constexpr std::string_view kEndPrefix = "end ";
    // The end line must be exactly this long, so a hash with fewer or more than 16 hex digits is
    // refused even if parseHex would accept it.
    constexpr std::size_t kEndLineBytes = 20; // "end " and 16 digits, without its LF
    // Six digits cap a count at 999,999, so parseCount's count * 10 cannot overflow; this also
    // bounds the header's version length.
    constexpr std::size_t kMaxCountDigits = 6;

    Result damaged() { return Result::failure (ResultCode::damaged, Messages::damaged); }
    // Both failures carry the damaged code; this one only tells the user that the header line is
    // not a preset header.
    Result notAPreset() { return Result::failure (ResultCode::damaged, Messages::notAPreset); }

    bool startsWith (std::string_view text, std::string_view prefix) noexcept
    {
        // substr at offset 0 never throws and stops at the end of the text, so text shorter than
        // the prefix simply compares unequal.
        return text.substr (0, prefix.size()) == prefix;
    }

    bool isDigits (std::string_view text) noexcept
    {
        // An empty view passes this loop, which is why parseCount tests for emptiness first.
        for (const char c : text)
            if (c < '0' || c > '9')
                return false;
        return true;
    }

    /** 1 to 6 decimal digits (leading zeros allowed); at most 999,999, so no overflow. */
    bool parseCount (std::string_view digits, std::size_t& count) noexcept
    {
        if (digits.empty() || digits.size() > kMaxCountDigits || ! isDigits (digits))
            return false;

        // Each digit shifts the total left by one place, so "007" gives 0, then 0, then 7.
        count = 0;
        for (const char c : digits)
            count = count * 10 + static_cast<std::size_t> (c - '0');
        return true;
    }

    /** The next line must be `prefix` and a count no larger than `limit`. */
    bool readCountLine (std::string_view text, std::size_t& position, std::string_view prefix, std::size_t limit,
                        std::size_t& count) noexcept
    {
        std::string_view line;
        // The limit is tested only after parsing succeeds. Position has already moved by then, but
        // every caller gives up on false.
        return readLine (text, position, line) && startsWith (line, prefix)
               && parseCount (line.substr (prefix.size()), count) && count <= limit;
    }

    std::uint32_t floatBits (float value) noexcept
    {
        std::uint32_t bits = 0;
        // memcpy copies the exact 32-bit pattern without breaking aliasing rules, so every finite
        // value survives a save and load unchanged.
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    float floatFromBits (std::uint32_t bits) noexcept
    {
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    /** All eight exponent bits set: an infinity or a NaN. */
    bool isNonFiniteBits (std::uint32_t bits) noexcept { return (bits & 0x7F800000u) == 0x7F800000u; }

    /** The line up to the first space, and everything after that space. */
    bool splitAtFirstSpace (std::string_view line, std::string_view& head, std::string_view& rest) noexcept
    {
        // Only the first space splits the line, so the rest may itself contain spaces.
        const auto space = line.find (' ');

        if (space == std::string_view::npos)
            return false;

        head = line.substr (0, space);
        rest = line.substr (space + 1);
        return true;
    }
}

Result writePresetText (const PresetData& data, std::string& text)
{
    // Cleared first so that every failure path leaves the text empty.
    text.clear();

    if (! isValidProductCode (data.product))
        return Result::failure (ResultCode::damaged, Messages::badProductCode);

    std::string cleanedName;

    if (auto nameCheck = validatePresetName (data.name, cleanedName); ! nameCheck.ok())
        return nameCheck;

    // The name must already be in cleaned form; the reader refuses the same mismatch, so storing
    // it would make a file that cannot load.
    if (cleanedName != data.name)
        return Result::failure (ResultCode::badName, Messages::nameNotTrimmed);

    if (data.params.size() > kMaxPresetParams || data.extras.size() > kMaxPresetExtras)
        return Result::failure (ResultCode::tooLarge, Messages::tooManySettings);

    std::string out;
    out.reserve (64 + data.params.size() * 32);
    out.append (kPresetHeaderPrefix).append (std::to_string (kPresetFormatVersion)).append ("\n");
    out.append (kProductPrefix).append (data.product).append ("\n");
    out.append (kNamePrefix).append (data.name).append ("\n");
    out.append (kParamsPrefix).append (std::to_string (data.params.size())).append ("\n");

    // The reader refuses a file with a repeated id or key as damaged; refusing here keeps a
    // successful save from producing a preset that can never load.
    std::unordered_set<std::string_view> seen;
    // The set holds views into the ids inside `data`, which outlive this function.
    seen.reserve (data.params.size());

    for (const auto& param : data.params)
    {
        // Testing the bit pattern rather than the float rejects every infinity and NaN, whatever
        // its sign or payload.
        const auto bits = floatBits (param.value);

        if (! isValidParameterId (param.id) || isNonFiniteBits (bits) || ! seen.insert (param.id).second)
            return Result::failure (ResultCode::damaged, Messages::parameterNotSaved + param.id);

        // The value goes out as eight hex digits of its bits; 1.0f, for example, has the bits
        // 0x3F800000.
        out.append (kParamPrefix).append (param.id).append (" ").append (formatHex (bits, 8)).append ("\n");
    }

    out.append (kExtrasPrefix).append (std::to_string (data.extras.size())).append ("\n");
    // Parameters and extras are checked for duplicates separately, so an extra key may equal a
    // parameter id.
    seen.clear();

    for (const auto& extra : data.extras)
    {
        if (! isValidExtraKey (extra.key) || ! seen.insert (extra.key).second)
            return Result::failure (ResultCode::badExtraKey, Messages::extraKeyNotSaved + extra.key);

        if (extra.value.size() > kMaxExtraValueBytes)
            return Result::failure (ResultCode::tooLarge, Messages::extraNotSaved + extra.key);

        out.append (kExtraPrefix).append (extra.key).append (" ").append (escapeValue (extra.value)).append ("\n");
    }

    // The size is checked before the end line is added, so the limit applies to the hashed body
    // alone.
    if (out.size() > kMaxPresetBodyBytes)
        return Result::failure (ResultCode::tooLarge, Messages::presetTooLarge);

    // The hash covers every byte from the header line through the last extra line's LF. The reader
    // hashes the same range up to bodyEnd.
    const auto hash = hashPresetText (out);
    out.append (kEndPrefix).append (formatHex (hash, 16)).append ("\n");
    text = std::move (out);
    return Result::success();
}

Result readPresetHeader (std::string_view text, std::size_t& position, std::string& product, std::string& name)
{
    std::string_view line;

    // "TESSEL-PRESET " and 1 to 6 digits.
    if (! readLine (text, position, line) || line.size() < kPresetHeaderPrefix.size() + 1
        || line.size() > kPresetHeaderPrefix.size() + kMaxCountDigits || ! startsWith (line, kPresetHeaderPrefix))
        return notAPreset();

    std::size_t version = 0;

    // Leading zeros are allowed, but "000" parses as zero, which is refused as not a preset.
    if (! parseCount (line.substr (kPresetHeaderPrefix.size()), version) || version == 0)
        return notAPreset();

    // A newer version gets its own code rather than being reported as damage.
    if (version > static_cast<std::size_t> (kPresetFormatVersion))
        return Result::failure (ResultCode::newerVersion, Messages::newerVersion);

    if (! readLine (text, position, line) || ! startsWith (line, kProductPrefix)
        || ! isValidProductCode (line.substr (kProductPrefix.size())))
        return damaged();

    product.assign (line.substr (kProductPrefix.size()));

    if (! readLine (text, position, line) || ! startsWith (line, kNamePrefix))
        return damaged();

    const auto storedName = line.substr (kNamePrefix.size());
    std::string cleaned;

    // A stored name that is invalid, or that cleaning would change, counts as damage, mirroring
    // the writer's check.
    if (! validatePresetName (storedName, cleaned).ok() || cleaned != storedName)
        return damaged();

    name = std::move (cleaned);
    return Result::success();
}

Result parsePresetText (std::string_view text, const std::string& expectedProduct, PresetData& out)
{
    out.clear();

    // The size is checked before any scan, so the searches below run on bounded text.
    if (text.size() > kMaxPresetFileBytes)
        return Result::failure (ResultCode::tooLarge, Messages::fileTooLarge);

    // A NUL or CR anywhere is refused, so a file whose lines end in CRLF counts as damaged.
    if (text.find ('\0') != std::string_view::npos || text.find ('\r') != std::string_view::npos)
        return damaged();

    // The preset is built in a local, so `out` stays empty on every failure.
    PresetData preset;
    std::size_t position = 0;

    if (auto header = readPresetHeader (text, position, preset.product, preset.name); ! header.ok())
        return header;

    if (preset.product != expectedProduct)
        return Result::failure (ResultCode::otherProduct, Messages::otherProduct);

    std::size_t count = 0;
    std::string_view line;

    if (! readCountLine (text, position, kParamsPrefix, kMaxPresetParams, count))
        return damaged();

    std::unordered_set<std::string_view> seen;
    // The count is at most kMaxPresetParams here, so the reservation is bounded whatever the file
    // claims.
    preset.params.reserve (count);

    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view id, digits;
        std::uint64_t bits = 0;

        // Exactly eight hex digits are required, so the 64-bit result fits in 32 bits and the cast
        // below loses nothing.
        if (! readLine (text, position, line) || ! startsWith (line, kParamPrefix)
            || ! splitAtFirstSpace (line.substr (kParamPrefix.size()), id, digits) || ! isValidParameterId (id)
            || digits.size() != 8 || ! parseHex (digits, bits)
            || isNonFiniteBits (static_cast<std::uint32_t> (bits)) || ! seen.insert (id).second)
            return damaged();

        preset.params.push_back ({ std::string (id), floatFromBits (static_cast<std::uint32_t> (bits)) });
    }

    if (! readCountLine (text, position, kExtrasPrefix, kMaxPresetExtras, count))
        return damaged();

    seen.clear();

    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view key, escaped;
        PresetData::Extra extra;

        // Duplicate keys are caught even though each value is unescaped before the check.
        if (! readLine (text, position, line) || ! startsWith (line, kExtraPrefix)
            || ! splitAtFirstSpace (line.substr (kExtraPrefix.size()), key, escaped) || ! isValidExtraKey (key)
            || ! unescapeValue (escaped, extra.value) || ! seen.insert (key).second)
            return damaged();

        extra.key.assign (key);
        preset.extras.push_back (std::move (extra));
    }

    // bodyEnd marks where the hashed range ends, just before the end line.
    const auto bodyEnd = position;
    std::uint64_t storedHash = 0;

    // Nothing may follow the end line; trailing bytes make the file damaged even when the hash
    // matches.
    if (! readLine (text, position, line) || line.size() != kEndLineBytes || ! startsWith (line, kEndPrefix)
        || ! parseHex (line.substr (kEndPrefix.size()), storedHash) || position != text.size()
        || storedHash != hashPresetText (text.substr (0, bodyEnd)))
        return damaged();

    out = std::move (preset);
    return Result::success();
}

} // namespace tessel::presets
