#pragma once

#include "tessel/presets/PresetData.h"
#include "tessel/presets/PresetText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessel::test
{

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "tessel-test-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp failed");

        path = pattern;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    std::filesystem::path path;
};

inline void writeBytes (const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

inline std::string readBytes (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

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
