// Feeds arbitrary bytes to the preset text reader and the name rules. Built with libFuzzer and
// AddressSanitizer: any read outside the input, any crash, and any preset that reads but does not
// survive being written and read again stops the run.

#include "tessel/presets/PresetFormat.h"
#include "tessel/presets/PresetNames.h"
#include "tessel/presets/PresetText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tessel::presets;

namespace
{
bool sameData (const PresetData& a, const PresetData& b)
{
    if (a.product != b.product || a.name != b.name || a.params.size() != b.params.size()
        || a.extras.size() != b.extras.size())
        return false;

    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (a.params[i].id != b.params[i].id
            || std::memcmp (&a.params[i].value, &b.params[i].value, sizeof (float)) != 0)
            return false;

    for (std::size_t i = 0; i < a.extras.size(); ++i)
        if (a.extras[i].key != b.extras[i].key || a.extras[i].value != b.extras[i].value)
            return false;

    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    PresetData preset;
    const auto result = parsePresetText (text, "Onx1", preset);

    if (result.ok())
    {
        // What reads must write (when it fits the writer's tighter size limit) and read back the same.
        std::string written;

        if (writePresetText (preset, written).ok())
        {
            PresetData again;
            if (! parsePresetText (written, "Onx1", again).ok() || ! sameData (preset, again))
                std::abort();
        }
    }
    else if (result.message.empty())
    {
        std::abort(); // every failure carries a message for the user
    }

    std::size_t position = 0;
    std::string product, name;
    readPresetHeader (text, position, product, name);

    if (position > size)
        std::abort();

    std::string cleaned, value;
    validatePresetName (text, cleaned);
    unescapeValue (text, value);

    if (presetFileStem (text).size() > kMaxPresetStemBytes)
        std::abort();

    return 0;
}
