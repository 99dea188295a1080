#pragma once

#include "Result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::presets
{

/** The preset file extension. */
inline constexpr std::string_view kPresetExtension = ".tspreset";

/** Longest name, in code points. */
constexpr std::size_t kMaxPresetNameCodePoints = 64;

/** Longest file stem, in bytes (so a preset file name has at most 105 bytes). */
constexpr std::size_t kMaxPresetStemBytes = 96;

/** Checks a name a user typed and cleans it (spaces trimmed at both ends).

    `cleaned` is emptied first and set only on success; every failure has code 1 and a message
    meant for the user. Pure; any thread.
*/
Result validatePresetName (std::string_view name, std::string& cleaned);

/** The file name (without extension) that a cleaned preset name is stored under.

    Never empty, never fails, at most kMaxPresetStemBytes bytes. Characters that Windows refuses
    in file names become underscores and reserved device names get a leading underscore, so a
    preset file can move between platforms unchanged. Pure; any thread.
*/
std::string presetFileStem (std::string_view name);

/** The end of a long name's file stem: a hyphen and 8 lower-case hexadecimal digits of a hash of
    the exact name. Pure; any thread. */
std::string longNameStemSuffix (std::string_view name);

/** The part of a file stem before a long name's hash suffix, or nothing when the stem does not
    end in one. Pure; any thread. */
std::optional<std::string_view> stemBeforeLongNameSuffix (std::string_view stem);

/** True when the file name has at least 10 bytes and ends in ".tspreset" in any ASCII case. */
bool hasPresetExtension (std::string_view fileName) noexcept;

} // namespace tessel::presets
