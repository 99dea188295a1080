#pragma once

#include "PresetData.h"
#include "Result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::presets
{

/** The first line of every preset file, before the version digits. */
inline constexpr std::string_view kPresetHeaderPrefix = "TESSEL-PRESET ";

/** The format version this code writes and the newest it reads. */
constexpr int kPresetFormatVersion = 1;

/** Serialises a preset into the ".tspreset" text format.

    `text` is cleared first and holds the complete file only on success. Data that the reader
    would refuse is refused here (bad codes, names, ids, keys, non-finite values, duplicates,
    sizes), so a preset that saves always loads. Pure; any thread.
*/
Result writePresetText (const PresetData& data, std::string& text);

/** Reads the header, product and name lines from `position`, moving it past each line read.
    The product code and name are meaningful only on success. Used alone when listing. */
Result readPresetHeader (std::string_view text, std::size_t& position, std::string& product, std::string& name);

/** Reads and checks a whole preset file (format, product code, hash).

    `out` is emptied first and receives the preset only on success. Never reads outside `text`,
    whatever it holds. Pure; any thread.
*/
Result parsePresetText (std::string_view text, const std::string& expectedProduct, PresetData& out);

} // namespace tessel::presets
