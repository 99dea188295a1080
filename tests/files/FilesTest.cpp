/*
 * Tests the text and file helpers: conversion between UTF-8, wide strings and native paths,
 * cleaning and cutting UTF-8, reading environment variables, and reading only regular files. The
 * conversions must refuse bad input rather than replace it, and leave their output empty when they
 * do. The Utf8 helpers instead replace or drop bad bytes, so every result they give must pass
 * isValidUtf8. The last test swaps the system calls through ScopedFileSystemCalls to simulate a
 * refused open, and relies on that swap staying in force until its scope ends.
 */
#include "helpers/TempFolder.h"

#include "files/Environment.h"
#include "files/FileReading.h"
#include "files/FileSystemCalls.h"
#include "files/TextConversion.h"
#include "files/Utf8.h"

#include <gtest/gtest.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

using namespace tessel::files;
using onyx::test::TempFolder;
using onyx::test::writeBytes;

TEST (TextConversion, WideRoundTripOfValidText)
{
    const std::string text = "Mix \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9";
    std::wstring wide;

    ASSERT_TRUE (toWide (text, wide));
    // A 16-bit wchar_t holds a character outside the basic plane as a surrogate pair, so the same
    // text counts one unit more there than with a 32-bit wchar_t.
    EXPECT_EQ (wide.size(), sizeof (wchar_t) == 2 ? 10u : 9u);
    // Converting back must give the exact original bytes, so nothing is normalised or replaced on
    // the way.
    EXPECT_EQ (toUtf8 (wide), text);
}

TEST (TextConversion, InvalidInputIsRefusedNotReplaced)
{
    // Starts non-empty so the check below shows that a refused conversion clears the output rather
    // than leaving stale contents.
    std::wstring wide = L"stale";

    // Each input fails for a different reason, of the same kinds the Utf8 test names: a byte never
    // valid in UTF-8, an encoded surrogate after valid text, an over-long form, and a sequence cut
    // off by the end.
    for (const std::string& bad : { std::string ("\xFF"), std::string ("a\xED\xA0\x80"), std::string ("\xC0\xAF"),
                                    std::string ("\xE2\x82") })
    {
        EXPECT_FALSE (toWide (bad, wide));
        EXPECT_TRUE (wide.empty());
    }

    EXPECT_TRUE (toUtf8 (std::wstring (1, static_cast<wchar_t> (0xD800))).empty()); // unpaired surrogate
    // A low surrogate with no high one before it is refused too, even after a valid character, and
    // the whole result is empty rather than the valid prefix.
    EXPECT_TRUE (toUtf8 (std::wstring (L"a") + static_cast<wchar_t> (0xDC00)).empty());

    std::filesystem::path path;
    // A native path takes only valid UTF-8 with no embedded zero byte, because a zero would end
    // the name.
    EXPECT_FALSE (toNativePath ("bad\xFF", path));
    EXPECT_FALSE (toNativePath (std::string ("a\0b", 3), path));
    EXPECT_TRUE (toNativePath ("/tmp/\xC3\xA9", path));
    // In the other direction, a path that is not valid UTF-8 comes back as empty text.
    EXPECT_EQ (nativePathToUtf8 (std::filesystem::path ("/tmp/bad\xFF")), "");
}

//==============================================================================
TEST (Utf8, EachCharacterThatIsNotAScalarValueBecomesOneReplacement)
{
    const std::string fffd = "\xef\xbf\xbd";
    struct Case
    {
        const char* what;
        std::string text, expected;
    };
    // Every character that is not a scalar value becomes exactly one replacement, so the two
    // encoded surrogates of the CESU-8 pair give two replacements, and two stray continuation
    // bytes give two as well.
    const Case cases[] = {
        { "valid text", "Caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\x9b \xef\xbf\xbd", "Caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\x9b \xef\xbf\xbd" },
        { "a lone surrogate", "a\xed\xa0\x80z", "a" + fffd + "z" },
        { "a CESU-8 pair", "\xed\xa0\xbd\xed\xb8\x80", fffd + fffd },
        { "past U+10FFFF", "\xf4\x90\x80\x80!", fffd + "!" },
        { "a lead byte the framework reads with three more", "\xf8\x80\x80\x80!", fffd + "!" },
        { "an over-long form", "\xc0\xaf", fffd },
        { "a character cut short by text", "\xe2\x82x", fffd + "x" },
        { "a character cut short by the end", "x\xe2\x82", "x" + fffd },
        { "stray continuation bytes", "\x80\xbf", fffd + fffd },
        { "nothing", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto result = withScalarValuesOnly (c.text);
        EXPECT_EQ (result, c.expected) << c.what;
        EXPECT_TRUE (isValidUtf8 (result)) << c.what;
    }
}

TEST (Utf8, ACutTextEndsAfterItsLastWholeCharacter)
{
    struct Case
    {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // No cut splits a character. With a limit of 3 and a two-byte character at bytes 3 and 4, only
    // the first two bytes are kept; with a limit of 5 over two three-byte characters, only the
    // first is kept.
    const Case cases[] = {
        { "short", 8, "short" },
        { "exactly", 7, "exactly" },
        { "cut here", 3, "cut" },
        { "ab\xc3\xa9", 3, "ab" }, // a two-byte character would end inside
        { "ab\xc3\xa9", 4, "ab\xc3\xa9" },
        { "\xe2\x80\xa6\xe2\x80\xa6", 5, "\xe2\x80\xa6" },
        { "\xf0\x9f\x8e\x9b", 3, "" },
        { "a\xf0\x9f\x8e\x9b", 4, "a" },
        { "", 0, "" },
        { "x", 0, "" },
    };

    for (const auto& c : cases)
    {
        const auto kept = prefixOfWholeCharacters (c.text, c.maxBytes);
        EXPECT_EQ (kept, c.expected) << c.text << " to " << c.maxBytes;
        EXPECT_TRUE (isValidUtf8 (kept)) << c.text << " to " << c.maxBytes;
    }
}

// The fixture owns one variable name and unsets it after each test, so a value set by one test
// never reaches another.
class EnvironmentTest : public ::testing::Test
{
protected:
    void TearDown() override { ::unsetenv (kName); }
    static constexpr const char* kName = "TESSEL_TEST_ENVIRONMENT_VALUE";
};

TEST_F (EnvironmentTest, UnsetAndEmptyAreDifferentRawButBothReadAsEmptyText)
{
    ::unsetenv (kName);
    // The raw reading tells an unset variable (no value) from one that is set but empty (an empty
    // value), while the text reading gives empty for both.
    EXPECT_FALSE (readEnvironmentVariable (kName).has_value());
    EXPECT_EQ (getEnvironmentVariable (kName), "");

    ::setenv (kName, "", 1);
    ASSERT_TRUE (readEnvironmentVariable (kName).has_value());
    EXPECT_EQ (*readEnvironmentVariable (kName), "");
    EXPECT_EQ (getEnvironmentVariable (kName), "");
}

TEST_F (EnvironmentTest, ValuesAreUtf8OrNothing)
{
    ::setenv (kName, "/home/\xC3\xA9", 1);
    EXPECT_EQ (getEnvironmentVariable (kName), "/home/\xC3\xA9");

    ::setenv (kName, "/home/\xFF", 1);
    // A value that is not valid UTF-8 reads as empty text, while the raw reading still returns its
    // bytes.
    EXPECT_EQ (getEnvironmentVariable (kName), "");
    EXPECT_EQ (*readEnvironmentVariable (kName), "/home/\xFF"); // the raw reading keeps the bytes

    // A null name, an empty name and a name holding '=' are all answered with no value.
    EXPECT_FALSE (readEnvironmentVariable (nullptr).has_value());
    EXPECT_FALSE (readEnvironmentVariable ("").has_value());
    EXPECT_FALSE (readEnvironmentVariable ("A=B").has_value());
}

//==============================================================================
TEST (FileReading, ReadsRegularFilesOnlyAndNeverBlocks)
{
    TempFolder folder;
    const auto file = folder.path / "a.tspreset";
    writeBytes (file, "0123456789");
    std::filesystem::create_directory (folder.path / "folder.tspreset");
    // mkfifo must succeed; otherwise the notRegularFile check below would only test a missing
    // file.
    ASSERT_EQ (::mkfifo ((folder.path / "fifo.tspreset").c_str(), 0600), 0);
    // The link points at a name that is never created, so it dangles.
    std::filesystem::create_symlink (folder.path / "gone", folder.path / "dangling.tspreset");

    std::string bytes;
    // A read limit smaller than the file cuts the result to its first 4 bytes and still counts as
    // ok.
    EXPECT_EQ (readRegularFile (file, 4, bytes), ReadStatus::ok);
    EXPECT_EQ (bytes, "0123");
    EXPECT_EQ (readRegularFile (file, 100, bytes), ReadStatus::ok);
    EXPECT_EQ (bytes, "0123456789");
    // With a fourth argument of 9, the 10-byte file is refused as tooLarge and the output is
    // emptied, even though the read limit of 100 would have taken it.
    EXPECT_EQ (readRegularFile (file, 100, bytes, 9), ReadStatus::tooLarge);
    EXPECT_TRUE (bytes.empty());

    // A FIFO without a writer would block a plain open forever.
    EXPECT_EQ (readRegularFile (folder.path / "fifo.tspreset", 100, bytes), ReadStatus::notRegularFile);
    EXPECT_EQ (readRegularFile (folder.path / "folder.tspreset", 100, bytes), ReadStatus::notRegularFile);
    // A dangling link reports missing, the same as a name that does not exist, and not
    // notRegularFile.
    EXPECT_EQ (readRegularFile (folder.path / "dangling.tspreset", 100, bytes), ReadStatus::missing);
    EXPECT_EQ (readRegularFile (folder.path / "none.tspreset", 100, bytes), ReadStatus::missing);

    EXPECT_TRUE (isRegularFile (file));
    EXPECT_FALSE (isRegularFile (folder.path / "fifo.tspreset"));
    EXPECT_FALSE (isRegularFile (folder.path / "dangling.tspreset"));
}

TEST (FileReading, AFileTheSystemRefusesToOpenIsAFailureNotAMissingFile)
{
    TempFolder folder;
    const auto file = folder.path / "a.tspreset";
    writeBytes (file, "0123456789");

    // As for a file without read permission; the tests may run as root, whom chmod never stops.
    auto calls = systemFileCalls();
    calls.openFile = [] (const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    // The swapped calls stay in effect only while refusing lives, so both the function and the
    // reader below go through the failing open.
    const ScopedFileSystemCalls refusing (calls);

    // Prefilled to show that a failed read clears the output.
    std::string bytes = "left from before";
    // A refused open counts as failed, not missing; only a file that is not there counts as
    // missing.
    EXPECT_EQ (readRegularFile (file, 100, bytes), ReadStatus::failed);
    EXPECT_TRUE (bytes.empty());

    // The reader reports the failure as soon as it is constructed, and leaves errno as the failing
    // open set it.
    const RegularFileReader reader (file);
    EXPECT_EQ (reader.status(), ReadStatus::failed);
    EXPECT_EQ (errno, EACCES);
}
