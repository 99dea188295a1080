#pragma once

#include "helpers/TempFolder.h"
#include "tessel/presets/PresetData.h"
#include "tessel/presets/PresetText.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::test
{

using onyx::test::readBytes;
using onyx::test::TempFolder;
using onyx::test::writeBytes;

/** Replaces the end line of a preset text (or appends one) with the correct hash of everything
    before it, so a test can change the body and still reach the checks it means to hit. */
inline std::string withValidEndLine (std::string text)
{
    const auto endLine = text.rfind ("end ");

    if (endLine != std::string::npos && (endLine == 0 || text[endLine - 1] == '\n'))
        text.resize (endLine);

    return text + "end " + presets::formatHex (presets::hashPresetText (text), 16) + "\n";
}

/** A small valid preset of the product "Onx1". */
inline presets::PresetData makePreset (const std::string& name = "Drum Bus")
{
    presets::PresetData data;
    data.product = "Onx1";
    data.name = name;
    data.params = { { "mix", 0.5f }, { "busout", -1.0f } };
    data.extras = { { "note", "a\tb" } };
    return data;
}

} // namespace tessel::test
