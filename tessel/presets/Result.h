#pragma once

#include <string>
#include <utility>

namespace tessel::presets
{

/** The codes a Result carries. The numbers are seen by callers and tests, so they never change. */
namespace ResultCode
{
    constexpr int success = 0;
    constexpr int badName = 1;           // the name is not acceptable
    constexpr int noFolder = 2;          // there is no preset folder
    constexpr int fileWriteFailed = 3;   // writing, renaming or deleting a file failed
    constexpr int readFailed = 4;        // reading a preset file failed
    constexpr int missing = 5;           // the preset file is not there
    constexpr int notOurs = 6;           // the path is not a preset of this store
    constexpr int tooLarge = 7;          // too large or too many
    constexpr int damaged = 8;           // not a preset, damaged, or data that cannot be written
    constexpr int otherProduct = 9;      // the preset belongs to another product
    constexpr int newerVersion = 10;     // the file has a newer format version
    constexpr int nameExists = 11;       // a preset of that name exists
    constexpr int notMessageThread = 13; // a load was attempted off the message thread
    constexpr int badExtraKey = 14;      // an extra's key is not valid or is used twice
} // namespace ResultCode

/** The outcome of every preset operation: a code and a sentence the user interface shows as it is.

    A default Result is success (code 0, empty message). Plain value; any thread.
*/
struct Result
{
    /** ResultCode::success, otherwise one of the other codes in `ResultCode`. */
    int code = ResultCode::success;

    /** UTF-8; empty on success. Shown to the user unchanged. */
    std::string message;

    /** True for ResultCode::success. */
    bool ok() const noexcept { return code == ResultCode::success; }

    static Result success() { return {}; }
    static Result failure (int failureCode, std::string text) { return { failureCode, std::move (text) }; }
};

/** The fixed messages of the preset services, word for word. */
namespace Messages
{
    inline constexpr const char* badProductCode = "Bad product code.";
    inline constexpr const char* parameterNotSaved = "A parameter could not be saved: ";              // + the id
    inline constexpr const char* extraNotSaved = "An extra could not be saved: ";                     // + the key
    inline constexpr const char* extraKeyNotSaved = "An extra's key is not valid or is used twice: "; // + the key
    inline constexpr const char* notAPreset = "This is not a Tessel preset.";
    inline constexpr const char* damaged = "The preset file is damaged.";
    inline constexpr const char* otherProduct = "This preset belongs to a different plugin.";
    inline constexpr const char* newerVersion = "This preset was saved by a newer version of the plugin.";
    inline constexpr const char* tooManySettings = "Too many settings to save.";
    inline constexpr const char* presetTooLarge = "The preset is too large to save.";
    inline constexpr const char* fileTooLarge = "That file is too large to be a preset.";
    inline constexpr const char* nameNotTrimmed = "The name must be trimmed before saving.";
    inline constexpr const char* nameNotText = "That name is not valid text.";
    inline constexpr const char* nameEmpty = "A preset needs a name.";
    inline constexpr const char* nameControl = "Preset names cannot contain control characters.";
    inline constexpr const char* nameTooLong = "Preset names can be up to 64 characters.";
    inline constexpr const char* nameDotsOnly = "Please use letters or numbers in the name.";
    inline constexpr const char* noFolder = "Could not find a place to keep presets.";
    inline constexpr const char* readFailed = "Could not read the preset.";
    inline constexpr const char* missing = "The preset file is missing.";
    inline constexpr const char* notOurs = "That is not one of this plugin's presets.";
} // namespace Messages

} // namespace tessel::presets
