#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessel::files
{

/** Strict UTF-8 to wide text (UTF-16 or UTF-32, as wchar_t is). False, with `wide` cleared, for
    any invalid sequence: nothing is ever replaced by a substitute character. */
bool toWide (std::string_view utf8, std::wstring& wide);

/** Strict wide text to UTF-8. Empty text for an unpaired surrogate, a value beyond U+10FFFF or
    more than 2^31 - 1 units. */
std::string toUtf8 (std::wstring_view wide);

/** The path the operating system takes for a UTF-8 path text. False for invalid UTF-8 or a
    text holding a zero byte. */
bool toNativePath (const std::string& utf8, std::filesystem::path& path);

/** The UTF-8 text of a native path; empty when it cannot be expressed as valid UTF-8. */
std::string nativePathToUtf8 (const std::filesystem::path& path);

} // namespace tessel::files
