/*
 * Exercises PresetStore against real files in a temporary folder: listing, lookup by name, loading
 * and path resolution, plus defaultPresetFolders under controlled environment variables. The
 * fixture writes presets with writePresetText and names their files with presetFileStem, so the
 * store meets them as it would meet its own saves. Most tests share one store for the product
 * "Onx1" over a single folder, and tests needing several folders build their own. FIFOs, symbolic
 * links and setenv tie these tests to POSIX.
 */
#include "TesselTestSupport.h"

#include "tessel/presets/PresetFormat.h"
#include "tessel/presets/PresetNames.h"
#include "tessel/presets/PresetStore.h"

#include <cstdlib>
#include <optional>

#include <sys/stat.h>

using namespace tessel::presets;
using tessel::test::makePreset;
using tessel::test::TempFolder;
using tessel::test::writeBytes;

namespace
{
// Serialises makePreset's data under the given product. EXPECT_TRUE is used because googletest's
// fatal assertions need a function returning void.
std::string presetText (const std::string& name, const std::string& product = "Onx1")
{
    auto data = makePreset (name);
    data.product = product;
    std::string text;
    EXPECT_TRUE (writePresetText (data, text).ok());
    return text;
}

// Keeps the entries' order, so comparing the result also checks sorting.
std::vector<std::string> namesOf (const std::vector<PresetStore::Entry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back (e.name);
    return names;
}

// Member order matters: root must be built before folder, which is derived from root.path, and
// folder before store, which is constructed from it.
class PresetStoreTest : public ::testing::Test
{
protected:
    // The store already exists at this point; only the folder on disk is created here, before each
    // test body.
    void SetUp() override { std::filesystem::create_directories (folder); }

    /** Saves a preset under the file name its name maps to, or the one given. */
    std::filesystem::path save (const std::string& name, const std::string& product = "Onx1",
                                const std::string& fileName = {}, const std::filesystem::path& in = {})
    {
        // Defaults to the store's folder and to the stem of the name plus ".tspreset"; for
        // example, "Drum Bus" becomes "Drum Bus.tspreset".
        const auto file = (in.empty() ? folder : in)
                          / (fileName.empty() ? presetFileStem (name) + ".tspreset" : fileName);
        writeBytes (file, presetText (name, product));
        return file;
    }

    TempFolder root;
    std::filesystem::path folder = root.path / "Presets";
    PresetStore store { "Onx1", { folder.string() } };
};
}

//==============================================================================
TEST_F (PresetStoreTest, ListsOnlyThisProductsPresetsSortedIgnoringCase)
{
    // Only "Banana", "cherry" and one of "apple"/"APPLE" may be listed. The foreign product, the
    // wrong extension, the empty and unreadable files, the directory, the dangling link and the
    // FIFO must all be skipped.
    save ("cherry");
    save ("Banana");
    save ("apple");
    save ("APPLE", "Onx1", "zz-apple-again.tspreset"); // same name in other case: listed once
    save ("Foreign", "Othr");
    save ("Not a preset file", "Onx1", "notes.txt");
    writeBytes (folder / "empty.tspreset", "");
    writeBytes (folder / "junk.tspreset", "hello\n");
    std::filesystem::create_directory (folder / "folder.tspreset");
    std::filesystem::create_symlink (folder / "gone.tspreset", folder / "dangling.tspreset");
    ASSERT_EQ (::mkfifo ((folder / "fifo.tspreset").c_str(), 0600), 0);

    const auto list = store.listPresets();

    ASSERT_EQ (namesOf (list).size(), 3u);
    EXPECT_EQ (list[0].name.size(), 5u); // "apple" or "APPLE", whichever the folder gave first
    EXPECT_EQ (list[1].name, "Banana");
    EXPECT_EQ (list[2].name, "cherry");
    // Entries carry the full path of the file they were read from.
    EXPECT_EQ (list[1].path, (folder / "Banana.tspreset").string());
}

TEST_F (PresetStoreTest, ListsAtMostOneThousandPresets)
{
    // Five more than the cap; the test checks only the count, not which entries are dropped.
    for (int i = 0; i < 1005; ++i)
        save ("Preset " + std::to_string (i));

    EXPECT_EQ (store.listPresets().size(), 1000u);
}

TEST_F (PresetStoreTest, MissingFoldersListNothingAndLaterFoldersStillCount)
{
    const auto second = root.path / "Second";
    std::filesystem::create_directories (second);
    save ("Only Here", "Onx1", {}, second);

    // A folder that does not exist is passed over without hiding the folders after it, and a store
    // with no folders lists nothing.
    const PresetStore twoFolders { "Onx1", { (root.path / "does not exist").string(), second.string() } };
    EXPECT_EQ (namesOf (twoFolders.listPresets()), std::vector<std::string> { "Only Here" });

    const PresetStore none { "Onx1", {} };
    EXPECT_TRUE (none.listPresets().empty());
}

TEST (PresetStoreOrder, IgnoresAsciiCaseFirst)
{
    // Sorting ignores ASCII case first, so "Apple" and "apple" tie and are then ordered by their
    // bytes, upper case first; "apple pie" follows "apple" because it extends it.
    std::vector<PresetStore::Entry> entries { { "cherry", "" }, { "Banana", "" }, { "apple", "" }, { "apple pie", "" }, { "Apple", "" } };
    std::sort (entries.begin(), entries.end(), PresetStore::entryLess);

    EXPECT_EQ (namesOf (entries), (std::vector<std::string> { "Apple", "apple", "apple pie", "Banana", "cherry" }));
}

//==============================================================================
TEST_F (PresetStoreTest, FindsByNameThroughTheFileStem)
{
    // The lookup name is trimmed before it is mapped to a stem, so the padded query finds the file
    // and a blank query finds nothing.
    const auto file = save ("Drum Bus");

    PresetStore::Entry found;
    ASSERT_TRUE (store.findByName ("  Drum Bus ", found));
    EXPECT_EQ (found.path, file.string());
    EXPECT_EQ (found.name, "Drum Bus");

    EXPECT_FALSE (store.findByName ("Other", found));
    EXPECT_FALSE (store.findByName ("   ", found));
}

TEST_F (PresetStoreTest, FindsAFileThatDiffersOnlyInCase)
{
    // What a case-insensitive file system would have done: "mix" is the file "Mix.tspreset".
    const auto file = save ("Mix");

    PresetStore::Entry found;
    // The returned name comes from the file's header, not from the query.
    ASSERT_TRUE (store.findByName ("mix", found));
    EXPECT_EQ (found.path, file.string());
    EXPECT_EQ (found.name, "Mix"); // as its header spells it

    ASSERT_TRUE (store.findByName ("MIX", found));
    EXPECT_EQ (found.path, file.string());
}

TEST_F (PresetStoreTest, FindByNamePrefersTheFirstFolderAndSurvivesBadHeaders)
{
    const auto second = root.path / "Second";
    std::filesystem::create_directories (second);
    // The first folder's file has the right name but contents that cannot be read.
    writeBytes (folder / "Kick.tspreset", "not a preset");
    save ("Kick", "Onx1", {}, second);

    const PresetStore twoFolders { "Onx1", { folder.string(), second.string() } };
    PresetStore::Entry found;

    // The first folder wins even though its file is unreadable; the search does not fall through
    // to the valid file in the second folder.
    ASSERT_TRUE (twoFolders.findByName ("Kick", found));
    EXPECT_EQ (found.path, (folder / "Kick.tspreset").string());
    EXPECT_EQ (found.name, "Kick"); // the cleaned name asked for: the header cannot be read
}

//==============================================================================
TEST_F (PresetStoreTest, LoadsAPresetOfThisProduct)
{
    const auto file = save ("Drum Bus");

    PresetData data;
    // makePreset gives every saved preset exactly two parameters, which the size check relies on.
    const auto result = store.loadPreset (file.string(), data);
    ASSERT_EQ (result.code, ResultCode::success) << result.message;
    EXPECT_EQ (data.name, "Drum Bus");
    EXPECT_EQ (data.params.size(), 2u);
}

struct LoadCase
{
    const char* label;
    std::string path;
    int code;
    const char* message;
};

TEST_F (PresetStoreTest, LoadReportsEachProblem)
{
    constexpr auto notOurs = "That is not one of this plugin's presets.";

    const auto foreign = save ("Foreign", "Othr");
    writeBytes (folder / "empty.tspreset", "");
    // A valid preset followed by kMaxPresetFileBytes filler bytes, so the file exceeds the limit
    // by at least the length of the preset text.
    const auto huge = presetText ("Huge") + std::string (kMaxPresetFileBytes, '#');
    writeBytes (folder / "huge.tspreset", huge);
    // Saved and then removed, to stand for a file that vanished between listing and loading.
    const auto deleted = save ("Deleted");
    std::filesystem::remove (deleted);
    std::filesystem::create_directory (folder / "folder.tspreset");
    ASSERT_EQ (::mkfifo ((folder / "fifo.tspreset").c_str(), 0600), 0);
    std::filesystem::create_directories (folder / "sub");
    const auto inSubfolder = save ("Deeper", "Onx1", {}, folder / "sub");
    writeBytes (folder / "plain.txt", presetText ("Plain"));
    const auto elsewhere = save ("Elsewhere", "Onx1", {}, root.path);

    // Swaps the last seven characters, "Presets", for "PRESETS", naming a folder that differs from
    // the configured one only in case.
    auto upperCased = folder.string();
    upperCased.replace (upperCased.size() - 7, 7, "PRESETS");

    // Anything that is not a regular file with the extension sitting directly in a configured
    // folder gets notOurs. This includes '..' parts, even one that leads back to an existing
    // preset, and '..' written between backslashes.
    const LoadCase cases[] = {
        { "another product's preset", foreign.string(), ResultCode::otherProduct, "This preset belongs to a different plugin." },
        { "empty file", (folder / "empty.tspreset").string(), ResultCode::damaged, "This is not a Tessel preset." },
        { "larger than 1 MiB", (folder / "huge.tspreset").string(), ResultCode::tooLarge, "That file is too large to be a preset." },
        { "deleted after listing", deleted.string(), ResultCode::missing, "The preset file is missing." },
        { "a folder named like a preset", (folder / "folder.tspreset").string(), ResultCode::notOurs, notOurs },
        { "a FIFO", (folder / "fifo.tspreset").string(), ResultCode::notOurs, notOurs },
        { "a '..' part", (folder / "sub" / ".." / "Foreign.tspreset").string(), ResultCode::notOurs, notOurs },
        { "a '..' part between backslashes", folder.string() + "/sub\\..\\x.tspreset", ResultCode::notOurs, notOurs },
        { "a subfolder", inSubfolder.string(), ResultCode::notOurs, notOurs },
        { "a folder differing in case", upperCased + "/Foreign.tspreset", ResultCode::notOurs, notOurs },
        { "no preset extension", (folder / "plain.txt").string(), ResultCode::notOurs, notOurs },
        { "the extension alone", (folder / ".tspreset").string(), ResultCode::notOurs, notOurs },
        { "outside every folder", elsewhere.string(), ResultCode::notOurs, notOurs },
        { "not UTF-8", folder.string() + "/\xFF.tspreset", ResultCode::notOurs, notOurs },
    };

    for (const auto& c : cases)
    {
        PresetData data;
        // A non-empty name lets the check below prove that every failed load clears the output.
        data.name = "stale";
        const auto result = store.loadPreset (c.path, data);

        EXPECT_EQ (result.code, c.code) << c.label;
        EXPECT_EQ (result.message, c.message) << c.label;
        EXPECT_TRUE (data.name.empty()) << c.label;
    }

    // The large file is still listed: only its head is read when listing.
    EXPECT_EQ (namesOf (store.listPresets()), std::vector<std::string> { "Huge" });
}

TEST_F (PresetStoreTest, ResolvesPathsInsideTheFoldersOnly)
{
    // Resolution keeps to the configured folders: a redundant "//." is accepted, while a missing
    // file and a '..' part are refused, even when the '..' leads back into the same folder.
    const auto file = save ("Drum Bus");
    std::filesystem::path resolved;

    EXPECT_TRUE (store.resolvePresetPath (file.string(), resolved));
    EXPECT_EQ (resolved, file);

    // The same folder written differently is the same folder.
    EXPECT_TRUE (store.resolvePresetPath (folder.string() + "//./Drum Bus.tspreset", resolved));

    EXPECT_FALSE (store.resolvePresetPath ((folder / "Missing.tspreset").string(), resolved));
    EXPECT_FALSE (store.resolvePresetPath (folder.string() + "/../Presets/Drum Bus.tspreset", resolved));
}

//==============================================================================
class DefaultFolders : public ::testing::Test
{
protected:
    // Records each variable, or its absence, so TearDown can restore the process environment
    // exactly and later tests see the values they started with.
    void SetUp() override
    {
        for (const char* name : kNames)
            if (const char* value = std::getenv (name))
                saved.emplace_back (name, std::string (value));
            else
                saved.emplace_back (name, std::nullopt);
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            if (value)
                ::setenv (name, value->c_str(), 1);
            else
                ::unsetenv (name);
    }

    // A null value unsets the variable, which lets rows tell an absent variable apart from an
    // empty one.
    static void set (const char* name, const char* value)
    {
        if (value == nullptr)
            ::unsetenv (name);
        else
            ::setenv (name, value, 1);
    }

    static constexpr const char* kNames[] = { "APPDATA", "XDG_DATA_HOME", "HOME" };
    // Pairs of variable name and prior value, with nullopt where the variable was unset.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

struct FolderCase
{
    const char* label;
    const char* appData;
    const char* xdgDataHome;
    const char* home;
    std::vector<std::string> expected;
};

TEST_F (DefaultFolders, FollowTheEnvironment)
{
    // Appended to whichever base directory is chosen.
    const std::string tail = "/Tessel Audio/Presets/Onyx Summing";

    // Priority is APPDATA, then XDG_DATA_HOME, then HOME with "/.local/share". An APPDATA that is
    // relative, empty or not UTF-8 is passed over as if unset. Every row expects at most one
    // folder, and no folder when none of the three is set.
    const FolderCase cases[] = {
        { "APPDATA first", "/data/roaming", "/xdg", "/home/u", { "/data/roaming" + tail } },
        { "APPDATA relative", "roaming", "/xdg", "/home/u", { "/xdg" + tail } },
        { "APPDATA empty", "", "/xdg", "/home/u", { "/xdg" + tail } },
        { "APPDATA not UTF-8", "/r\xFF", "/xdg", "/home/u", { "/xdg" + tail } },
        { "XDG_DATA_HOME", nullptr, "/xdg", "/home/u", { "/xdg" + tail } },
        { "home", nullptr, nullptr, "/home/u", { "/home/u/.local/share" + tail } },
        { "a backslash is a file-name character", "/a\\b", nullptr, nullptr, { "/a\\b" + tail } },
        { "nothing known", nullptr, nullptr, nullptr, {} },
    };

    for (const auto& c : cases)
    {
        set ("APPDATA", c.appData);
        set ("XDG_DATA_HOME", c.xdgDataHome);
        set ("HOME", c.home);
        EXPECT_EQ (defaultPresetFolders ("Onyx Summing"), c.expected) << c.label;
    }
}

TEST_F (DefaultFolders, NeedAProductNameThatCanBeAFolder)
{
    // With a usable base set, only the product name decides. Dot names, a trailing full stop or
    // space, separators, a colon, control characters and a 121-byte name yield no folders, while
    // non-ASCII letters are accepted.
    set ("APPDATA", "/data");

    for (const char* bad : { "", ".", "..", "Name.", "Name ", "a/b", "a\\b", "a:b", "tab\there" })
        EXPECT_TRUE (defaultPresetFolders (bad).empty()) << bad;

    EXPECT_FALSE (defaultPresetFolders ("Caf\xC3\xA9").empty());
    EXPECT_TRUE (defaultPresetFolders (std::string (121, 'n')).empty());
}
