/*
 * Gives a test a private temporary folder, and writes or reads whole files in it as raw bytes.
 * mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder; the
 * destructor removes it with all its contents, ignoring errors. writeBytes truncates any existing
 * file; readBytes yields an empty string when the file cannot be opened.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace onyx::test
{

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "onyx-test-XXXXXX").string();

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

} // namespace onyx::test
