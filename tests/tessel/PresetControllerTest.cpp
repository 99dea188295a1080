/*
 * Tests the preset controller that sits between the plugin window and the preset store: saving,
 * loading, renaming and deleting presets, the prompts and confirmations it opens, and the current
 * preset name it keeps and passes to the configuration. The fixture supplies the controller, a
 * temporary preset folder under a root, helpers that write and list presets and press dialog
 * buttons, and records of loads, preset-list changes and opened folders. Each failure case checks
 * that the folder, the processor's values, the state-change counter and the current name stay as
 * they were and that a message box names the problem. Names that differ only in letter case are
 * checked to map to one file, short or long. The last tests drive prompts in a real window and
 * check that folder launching passes a path as one argument.
 */
#include "PresetActionsSupport.h"

#include "files/Launch.h"
#include "tessel/presets/PresetNames.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace tessel::presets;
using tessel::test::folderListing;
using tessel::test::PresetActionsTest;
using tessel::test::readBytes;
using tessel::test::TempFolder;

namespace
{
using PresetControllerTest = PresetActionsTest;

/** A folder that cannot be made, whoever runs the test: its parent is a regular file. */
std::filesystem::path unwritableFolder (const std::filesystem::path& root)
{
    // Nothing is ever created at the returned path. The tests later check that blocker still holds
    // this text.
    tessel::test::writeBytes (root / "blocker", "not a folder");
    return root / "blocker" / "Presets";
}
}

//==============================================================================
TEST_F (PresetControllerTest, TheStoreTakesConfiguredFoldersUnchangedElseTheDefaultFolderOfTheProductName)
{
    // The fixture's configuration gives the store exactly the test's one folder.
    auto store = controller->getStore();
    EXPECT_EQ (store.productCode, "Onx1");
    EXPECT_EQ (store.folders, std::vector<std::string> { folder.string() });

    // Relative paths and trailing slashes are passed through as written, without normalising.
    controller->config.folders = { "relative/one", "/two/" };
    store = controller->getStore();
    EXPECT_EQ (store.folders, (std::vector<std::string> { "relative/one", "/two/" }));

    controller->config.folders.clear();
    // A product name containing a slash gives no default folder, so with no configured folders the
    // store has none.
    controller->config.productName = "No/Folder";
    EXPECT_TRUE (controller->getStore().folders.empty());
}

TEST_F (PresetControllerTest, SaveStoresTheTrimmedNameAndMakesItCurrent)
{
    set ("mix", 0.75f);
    const auto before = counter();

    // Leading and trailing spaces are trimmed; the trimmed name is used for the file, the header
    // and currentName.
    const auto result = controller->savePreset ("  Warm Glue  ", false);

    ASSERT_TRUE (result.ok()) << result.message;
    EXPECT_EQ (controller->currentName, "Warm Glue");
    EXPECT_EQ (headerName (folder / "Warm Glue.tspreset"), "Warm Glue");
    EXPECT_EQ (folderListing (folder).size(), 1u);
    EXPECT_EQ (counter(), before); // saving is no state change
    // presetsChanged counts preset-list change notices; one save gives one notice.
    EXPECT_EQ (presetsChanged, 1);

    PresetData saved;
    ASSERT_TRUE (parsePresetText (readBytes (folder / "Warm Glue.tspreset"), "Onx1", saved).ok());
    ASSERT_FALSE (saved.params.empty());
    // Index 1 is mix because stored values follow the processor's parameter order, with allsat
    // first.
    EXPECT_EQ (saved.params[1].id, "mix");
    EXPECT_FLOAT_EQ (saved.params[1].value, 0.75f);
}

TEST_F (PresetControllerTest, SavingAnExistingNameAsksAndReplaceWritesThatSameFileAgain)
{
    // The file is named in one case, and the user types the name in another: the prompt names
    // the preset as its header spells it, and Replace rewrites that one file.
    writePreset ("Glue", "Glue.tspreset");
    set ("mix", 0.9f);

    // Driven as a user would: type a name, press Save, then answer the replace question.
    controller->showSaveDialog();
    auto* prompt = onlyDialog();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Save preset");
    // GLUE matches the existing Glue only when case is ignored, and that is enough for the store
    // to treat them as one preset.
    prompt->getTextEditor ("name")->setText ("GLUE");
    press (*prompt, "Save");

    auto* confirm = onlyDialog();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->getName(), "Replace preset?");
    EXPECT_EQ (messageOf (*confirm), "A preset called \"Glue\" already exists. Replace it with the current settings?");
    EXPECT_EQ (folderListing (folder).size(), 1u); // nothing written before the answer

    press (*confirm, "Replace");

    EXPECT_TRUE (controller->getOpenDialogs().empty());
    const auto listing = folderListing (folder);
    ASSERT_EQ (listing.size(), 1u);
    // The file keeps its original name; only the header takes the new spelling, GLUE.
    EXPECT_EQ (listing.begin()->first, "Glue.tspreset");
    EXPECT_EQ (headerName (folder / "Glue.tspreset"), "GLUE");
    EXPECT_EQ (controller->currentName, "GLUE");

    PresetData saved;
    ASSERT_TRUE (parsePresetText (readBytes (folder / "Glue.tspreset"), "Onx1", saved).ok());
    EXPECT_FLOAT_EQ (saved.params[1].value, 0.9f);
}

TEST_F (PresetControllerTest, SaveWithoutOverwriteIsRefusedWithTheFoundHeaderName)
{
    writePreset ("Mix", "Mix.tspreset");
    const auto listing = folderListing (folder);

    // Typed as mix, but the refusal quotes Mix as the existing header spells it; code 11 means the
    // name is taken.
    const auto result = controller->savePreset ("mix", false);

    EXPECT_EQ (result.code, 11);
    EXPECT_EQ (result.message, "A preset called \"Mix\" already exists.");
    EXPECT_EQ (folderListing (folder), listing);
    // Nothing was saved, so currentName stays empty.
    EXPECT_TRUE (controller->currentName.isEmpty());
}

TEST_F (PresetControllerTest, FailedSavesChangeNothingAndShowTheirMessage)
{
    // Each case sets up one way a save can fail, with the expected result code and message-box
    // text.
    struct Case
    {
        const char* label;
        const char* name;
        std::function<void (PresetConfig&)> configure;
        int code;
        std::string message;
    };

    // Shared by the case that needs two unusable folders, the second one under the first.
    const auto blocked = unwritableFolder (root.path);

    const std::vector<Case> cases {
        { "no folder", "Keep", [] (PresetConfig& c) { c.productName = "bad/name"; }, 2,
          "Could not find a place to keep presets." },
        { "no folder can be written", "Keep", [&] (PresetConfig& c) { c.folders = { blocked.string(), (blocked / "sub").string() }; },
          3, "Could not write the preset. Check the presets folder and free space." },
        { "extras change the product", "Keep",
          [] (PresetConfig& c) { c.writeExtras = [] (PresetData& d) { d.product = "Othr"; }; }, 9,
          "This preset belongs to a different plugin." },
        { "blank name", "   ", [] (PresetConfig&) {}, 1, "A preset needs a name." },
    };

    writePreset ("Existing", "Existing.tspreset");
    // A current name and an existing file are set up so each case can show that a failed save
    // leaves both alone.
    controller->currentName = "Existing";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Only the folder list, the product name and writeExtras are changed by the cases, and
        // each is restored at the end of the loop.
        const auto config = controller->config.folders;
        const auto productName = controller->config.productName;
        c.configure (controller->config);
        const auto listing = folderListing (folder);
        const auto values = processorValues();

        // Both entry points run: savePreset supplies the code, and saveWithName, the path the
        // prompt uses, leads to the message box checked below.
        EXPECT_EQ (controller->savePreset (c.name, false).code, c.code);
        controller->saveWithName (c.name);

        auto* box = onlyDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Could not save preset");
        EXPECT_EQ (messageOf (*box), juce::String (c.message));
        EXPECT_EQ (box->getNumButtons(), 1);
        press (*box, "OK");

        EXPECT_EQ (folderListing (folder), listing);
        // A failing save must not replace the file that stands in the folder's way.
        EXPECT_EQ (readBytes (root.path / "blocker"), "not a folder");
        EXPECT_EQ (processorValues(), values);
        EXPECT_EQ (controller->currentName, "Existing");
        EXPECT_EQ (presetsChanged, 0);

        // Restored before the next case so that each case starts from the fixture's configuration.
        controller->config.folders = config;
        controller->config.productName = productName;
        controller->config.writeExtras = nullptr;
    }
}

TEST_F (PresetControllerTest, AFirstFolderThatCannotBeWrittenLeavesTheSaveToTheSecond)
{
    const auto blocked = unwritableFolder (root.path);
    const auto second = root.path / "second";
    // Folders are tried in order. The first cannot be made, so the save falls to the second.
    controller->config.folders = { blocked.string(), second.string() };

    EXPECT_TRUE (controller->savePreset ("Spare", false).ok());

    // No partial folder is left under blocker.
    EXPECT_FALSE (std::filesystem::exists (blocked));
    EXPECT_EQ (headerName (second / "Spare.tspreset"), "Spare");
}

//==============================================================================
TEST_F (PresetControllerTest, LoadSetsEveryBusParameterCountsOneChangeAndMakesTheHeaderNameCurrent)
{
    // The file lacks "push" (back to its default) and sets "mix"; the Channel parameters and
    // bypass are left where they were.
    writePreset ("Night Drive", "night.tspreset", { { "mix", 0.25f }, { "tone", 0.9f } });
    set ("push", 0.8f);
    set ("tone", 0.3f);
    set ("bypass", 1.0f);
    // listAll fills listedPresets; loadListedPreset takes an index into that list, and indexOf
    // looks a name up in it.
    listAll();
    const auto before = counter();

    const auto result = controller->loadListedPreset (indexOf ("Night Drive"));

    ASSERT_TRUE (result.ok()) << result.message;
    EXPECT_FLOAT_EQ (valueOf ("mix"), 0.25f);
    EXPECT_FLOAT_EQ (valueOf ("push"), param ("push").getDefaultValue());
    EXPECT_FLOAT_EQ (valueOf ("tone"), 0.3f);
    EXPECT_FLOAT_EQ (valueOf ("bypass"), 1.0f);
    // The whole load counts as one state change, however many parameters moved.
    EXPECT_EQ (counter(), before + 1);
    EXPECT_EQ (controller->currentName, "Night Drive");
    // loadedNames records each name reported by a successful load.
    EXPECT_EQ (loadedNames, std::vector<juce::String> { "Night Drive" });
    EXPECT_TRUE (controller->getOpenDialogs().empty());
}

// A host shows which program the processor holds; a preset replaces the settings, so the host is
// asked to look again, as after a program chosen in the window. Once, with every value in place;
// a load that fails asks nothing.
TEST_F (PresetControllerTest, ALoadTellsTheHostOfTheProgramOnceEveryValueIsSet)
{
    // Records mix's value at each processor change flagged as a program change. This shows both
    // how many times the host was told and whether the values were already set by then.
    struct HostDisplay final : juce::AudioProcessorListener
    {
        HostDisplay (juce::AudioProcessor& p, juce::AudioProcessorParameter& watched) : processor (p), mix (watched)
        {
            // Registered for its whole lifetime and removed in the destructor, so the processor
            // never calls it after it is gone.
            processor.addListener (this);
        }

        ~HostDisplay() override { processor.removeListener (this); }

        // Single parameter changes are ignored; only the processor-wide notice counts.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.programChanged)
                mixSeen.push_back (mix.getValue());
        }

        juce::AudioProcessor& processor;
        juce::AudioProcessorParameter& mix;
        std::vector<float> mixSeen;
    };

    writePreset ("Night Drive", "night.tspreset", { { "mix", 0.25f } });
    writePreset ("Gone", "gone.tspreset");
    listAll();
    HostDisplay host (processor, param ("mix"));

    ASSERT_TRUE (controller->loadListedPreset (indexOf ("Night Drive")).ok());
    ASSERT_EQ (host.mixSeen.size(), 1u) << "the host was not asked to look again";
    EXPECT_FLOAT_EQ (host.mixSeen[0], 0.25f) << "asked before the values were set";

    // Removing the file after it was listed makes the second load fail at the store.
    std::filesystem::remove (folder / "gone.tspreset");
    EXPECT_FALSE (controller->loadListedPreset (indexOf ("Gone")).ok());
    press (*onlyDialog(), "OK");
    EXPECT_EQ (host.mixSeen.size(), 1u) << "a failed load is no change";
}

TEST_F (PresetControllerTest, FailedLoadsChangeNothingAndShowTheStoresMessage)
{
    writePreset ("Gone", "Gone.tspreset");
    writePreset ("Good", "Good.tspreset");
    listAll();
    std::filesystem::remove (folder / "Gone.tspreset"); // removed after the popup listed it
    // An entry pointing outside the store's folder, to check that a listed entry the store does
    // not own is refused.
    controller->listedPresets.push_back ({ "Elsewhere", (root.path / "Elsewhere.tspreset").string() });
    controller->currentName = "Good";

    const struct
    {
        int index;
        int code;
        const char* message;
    } cases[] = {
        { indexOf ("Gone"), 5, "The preset file is missing." },
        { static_cast<int> (controller->listedPresets.size()) - 1, 6, "That is not one of this plugin's presets." },
    };

    for (const auto& c : cases)
    {
        const auto values = processorValues();
        const auto before = counter();

        const auto result = controller->loadListedPreset (c.index);

        EXPECT_EQ (result.code, c.code);
        EXPECT_EQ (result.message, c.message);
        auto* box = onlyDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Could not load preset");
        EXPECT_EQ (messageOf (*box), c.message);
        press (*box, "OK");
        // Each failure must leave values, counter, current name and load records as they were.
        EXPECT_EQ (processorValues(), values);
        EXPECT_EQ (counter(), before);
        EXPECT_EQ (controller->currentName, "Good");
        EXPECT_TRUE (loadedNames.empty());
    }

    // An index the list does not have does nothing at all.
    EXPECT_TRUE (controller->loadListedPreset (99).ok());
    // A negative index is treated like one past the end: it is ignored and reported as success.
    EXPECT_TRUE (controller->loadListedPreset (-1).ok());
    EXPECT_TRUE (controller->getOpenDialogs().empty());
}

TEST_F (PresetControllerTest, LoadOffTheMessageThreadIsRefusedAndReportedOnTheMessageThread)
{
    writePreset ("Late", "Late.tspreset");
    listAll();
    const auto values = processorValues();
    const auto before = counter();

    Result result;
    // The load runs on a plain thread, not the message thread, and must refuse with code 13 before
    // touching any value.
    std::thread other ([&] { result = controller->loadListedPreset (0); });
    other.join();

    EXPECT_EQ (result.code, 13);
    EXPECT_EQ (result.message, "Presets must be loaded from the plugin window.");
    EXPECT_EQ (processorValues(), values);
    EXPECT_EQ (counter(), before);
    EXPECT_TRUE (controller->currentName.isEmpty());

    // No box is open until pending messages run, so the report reaches the message thread as a
    // posted message rather than a dialog opened from the calling thread.
    EXPECT_TRUE (controller->getOpenDialogs().empty());
    onyx::test::dispatchPendingMessages();
    auto* box = onlyDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Could not load preset");
    EXPECT_EQ (messageOf (*box), "Presets must be loaded from the plugin window.");
}

//==============================================================================
TEST_F (PresetControllerTest, RenamingToTheSameNameInOtherCaseRewritesTheOneFile)
{
    // writePreset returns the path of the file it wrote, and the test checks that same file
    // afterwards.
    const auto file = writePreset ("Mix", "Mix.tspreset", { { "mix", 0.125f } });
    listAll();
    controller->currentName = "Mix";

    controller->showRenameDialog (controller->listedPresets[0]);
    auto* prompt = onlyDialog();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Rename preset");
    EXPECT_EQ (prompt->getTextEditor ("name")->getText(), "Mix");
    // MIX differs from Mix only in case, so the rename rewrites Mix.tspreset in place instead of
    // making a new file.
    prompt->getTextEditor ("name")->setText ("MIX");
    press (*prompt, "Rename");

    const auto listing = folderListing (folder);
    ASSERT_EQ (listing.size(), 1u);
    EXPECT_EQ (listing.begin()->first, "Mix.tspreset");
    EXPECT_EQ (headerName (file), "MIX");
    EXPECT_EQ (controller->currentName, "MIX");
    // A rename counts as one preset-list change.
    EXPECT_EQ (presetsChanged, 1);
    EXPECT_TRUE (controller->getOpenDialogs().empty());

    PresetData renamed;
    ASSERT_TRUE (parsePresetText (readBytes (file), "Onx1", renamed).ok());
    EXPECT_FLOAT_EQ (renamed.params.at (0).value, 0.125f); // the settings travel unchanged
}

TEST_F (PresetControllerTest, RenamingToANewNameMovesTheFileAndTheCurrentName)
{
    writePreset ("Old", "Old.tspreset");
    writePreset ("Other", "Other.tspreset");
    listAll();

    struct Case
    {
        const char* current;
        const char* expectedCurrent;
    };

    // Only the renamed preset's own name moves along.
    for (const auto& c : { Case { "Old", "New Name" }, Case { "Other", "Other" } })
    {
        // Each pass recreates Old and removes New Name, so both cases start from the same files.
        writePreset ("Old", "Old.tspreset");
        std::filesystem::remove (folder / "New Name.tspreset");
        controller->currentName = c.current;

        // The new name is trimmed to New Name, and currentName moves with it only when Old was the
        // current preset.
        ASSERT_TRUE (controller->renamePreset (controller->listedPresets[static_cast<std::size_t> (indexOf ("Old"))], " New Name ").ok());

        EXPECT_FALSE (std::filesystem::exists (folder / "Old.tspreset"));
        EXPECT_EQ (headerName (folder / "New Name.tspreset"), "New Name");
        EXPECT_EQ (controller->currentName, c.expectedCurrent);
    }
}

TEST_F (PresetControllerTest, FailedRenamesChangeNothingAndShowTheirMessage)
{
    writePreset ("Alpha", "Alpha.tspreset");
    writePreset ("Beta", "Beta.tspreset");
    listAll();
    controller->currentName = "Alpha";
    const auto alpha = controller->listedPresets[static_cast<std::size_t> (indexOf ("Alpha"))];

    // A byte copy of Alpha placed outside the store folder. Since the name and contents are the
    // same, its refusal with code 6 rests on the path alone.
    auto outside = alpha;
    outside.path = (root.path / "Alpha.tspreset").string();
    std::filesystem::copy_file (alpha.path, outside.path);

    const struct
    {
        const char* label;
        PresetStore::Entry entry;
        const char* newName;
        int code;
        std::string message;
    } cases[] = {
        { "onto another preset", alpha, "beta", 11, "A preset called \"Beta\" already exists." },
        { "blank name", alpha, "  ", 1, "A preset needs a name." },
        { "not a preset of the store", outside, "Gamma", 6, "That is not one of this plugin's presets." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto listing = folderListing (folder);
        const auto values = processorValues();

        const auto result = controller->renamePreset (c.entry, c.newName);

        EXPECT_EQ (result.code, c.code);
        EXPECT_EQ (result.message, c.message);
        auto* box = onlyDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Could not rename preset");
        EXPECT_EQ (messageOf (*box), juce::String (c.message));
        press (*box, "OK");
        EXPECT_EQ (folderListing (folder), listing);
        EXPECT_EQ (controller->currentName, "Alpha");
        EXPECT_EQ (processorValues(), values);
        EXPECT_EQ (presetsChanged, 0);
    }
}

// Names that differ only in ASCII letter case are one preset, whether the name is short or so
// long that its file name ends in a hash of the exact spelling.
TEST_F (PresetControllerTest, NamesDifferingOnlyInCaseAreOnePresetShortOrLong)
{
    // Builds long names by repeating a piece of text a given number of times.
    const auto repeated = [] (const char* text, int times) {
        std::string out;

        for (int i = 0; i < times; ++i)
            out += text;

        return out;
    };
    const auto e = "\xc3\xa9"; // a two-byte letter without ASCII case

    // The long cases are 3 + 61×2 = 125 bytes and 60×2 + 3 = 123 bytes, so in the first the case
    // change sits early and in the second only at the end. Both must still map to one file.
    const struct
    {
        const char* label;
        std::string saved;
        std::string otherCase;
    } cases[] = {
        { "short ASCII", "Mix", "MIX" },
        { "short non-ASCII", "Caf\xc3\xa9 Glue", "CAF\xc3\xa9 gLUE" },
        { "long, case differs before the hash", "Mix" + repeated (e, 61), "MIX" + repeated (e, 61) },
        { "long, case differs only after the cut", repeated (e, 60) + "Mix", repeated (e, 60) + "mIX" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts with no folder at all; the first save creates it again.
        std::filesystem::remove_all (folder);
        // Builds the exact refusal text for a name as it is stored.
        const auto exists = [] (const std::string& name) { return "A preset called \"" + name + "\" already exists."; };

        ASSERT_TRUE (controller->savePreset (juce::String::fromUTF8 (c.saved.c_str()), false).ok());
        // The file name is read back rather than predicted, because for long names it ends in a
        // hash.
        const auto fileName = folderListing (folder).begin()->first;
        const auto file = folder / fileName;

        // Without overwrite the other spelling is refused, naming the preset as it is stored.
        auto result = controller->savePreset (juce::String::fromUTF8 (c.otherCase.c_str()), false);
        EXPECT_EQ (result.code, 11);
        EXPECT_EQ (result.message, exists (c.saved));
        EXPECT_EQ (folderListing (folder).size(), 1u);

        // Replacing rewrites the one file, which now carries the other spelling.
        ASSERT_TRUE (controller->savePreset (juce::String::fromUTF8 (c.otherCase.c_str()), true).ok());
        auto listing = folderListing (folder);
        ASSERT_EQ (listing.size(), 1u);
        EXPECT_EQ (listing.begin()->first, fileName);
        // The header now carries the other spelling, while the file name stays the one from the
        // first save.
        EXPECT_EQ (headerName (file), c.otherCase);

        // Both spellings find that file; the list shows it once.
        for (const auto& spelling : { c.saved, c.otherCase })
        {
            PresetStore::Entry found;
            // Lookup by either spelling reaches the same file, and found.name reports the header's
            // current spelling.
            ASSERT_TRUE (controller->getStore().findByName (spelling, found));
            EXPECT_EQ (std::filesystem::u8path (found.path), file);
            EXPECT_EQ (found.name, c.otherCase);
        }

        // Another preset renamed onto either spelling is refused and nothing changes.
        ASSERT_TRUE (controller->savePreset ("Drums", false).ok());
        listAll();
        ASSERT_EQ (controller->listedPresets.size(), 2u);
        const auto drums = controller->listedPresets[static_cast<std::size_t> (indexOf ("Drums"))];
        listing = folderListing (folder);

        for (const auto& spelling : { c.saved, c.otherCase })
        {
            result = controller->renamePreset (drums, juce::String::fromUTF8 (spelling.c_str()));
            EXPECT_EQ (result.code, 11);
            // The refusal quotes otherCase, the spelling now stored in the header, whichever
            // spelling was typed.
            EXPECT_EQ (result.message, exists (c.otherCase));
            auto* box = onlyDialog();
            ASSERT_NE (box, nullptr);
            press (*box, "OK");
            EXPECT_EQ (folderListing (folder), listing);
        }

        // The preset renamed to its own name in the first spelling rewrites its one file.
        const auto own = controller->listedPresets[static_cast<std::size_t> (indexOf (c.otherCase))];
        ASSERT_TRUE (controller->renamePreset (own, juce::String::fromUTF8 (c.saved.c_str())).ok());
        // Still two files, the preset and Drums; the rename back to the first spelling rewrote the
        // existing file.
        EXPECT_EQ (folderListing (folder).size(), 2u);
        EXPECT_EQ (headerName (file), c.saved);
    }

    // Long names that really differ, in what follows the cut, stay two presets.
    std::filesystem::remove_all (folder);
    // These two names share their first 120 bytes and differ only in their last three letters, so
    // they must stay two presets.
    ASSERT_TRUE (controller->savePreset (juce::String::fromUTF8 ((repeated (e, 60) + "Mix").c_str()), false).ok());
    ASSERT_TRUE (controller->savePreset (juce::String::fromUTF8 ((repeated (e, 60) + "Max").c_str()), false).ok());
    EXPECT_EQ (controller->getStore().listPresets().size(), 2u);

    // A long-name file whose header cannot be read is nobody's: saving a name that shares the
    // part before the hash writes a file of its own and leaves the unreadable one as it was.
    std::filesystem::remove_all (folder);
    // This file's name is kept, and its contents are then replaced with text that is not a preset.
    ASSERT_TRUE (controller->savePreset (juce::String::fromUTF8 ((repeated (e, 60) + "Mix").c_str()), false).ok());
    const auto unreadable = folderListing (folder).begin()->first;
    {
        std::ofstream out (folder / unreadable, std::ios::binary | std::ios::trunc);
        out << "not a preset";
    }

    // MAX shares the long start with the damaged file. With that file's header unreadable, no name
    // match can be found there, so the save writes a new file.
    EXPECT_TRUE (controller->savePreset (juce::String::fromUTF8 ((repeated (e, 60) + "MAX").c_str()), false).ok());
    const auto listing = folderListing (folder);
    EXPECT_EQ (listing.size(), 2u);
    // The damaged file must still hold exactly what was written into it.
    EXPECT_EQ (listing.at (unreadable), "not a preset");
}

//==============================================================================
TEST_F (PresetControllerTest, DeleteAsksFirstAndClearsTheCurrentNameOnlyForItsOwnPreset)
{
    writePreset ("Keep", "Keep.tspreset");
    writePreset ("Drop", "Drop.tspreset");
    listAll();
    controller->currentName = "Keep";

    controller->showDeleteDialog (controller->listedPresets[static_cast<std::size_t> (indexOf ("Drop"))]);
    auto* confirm = onlyDialog();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->getName(), "Delete preset?");
    EXPECT_EQ (messageOf (*confirm), "Delete \"Drop\"? This cannot be undone.");
    // The file is still there while the question is open; only the Delete answer removes it.
    EXPECT_TRUE (std::filesystem::exists (folder / "Drop.tspreset"));
    press (*confirm, "Delete");

    EXPECT_FALSE (std::filesystem::exists (folder / "Drop.tspreset"));
    // Deleting a preset other than the current one leaves currentName alone.
    EXPECT_EQ (controller->currentName, "Keep");

    EXPECT_TRUE (controller->deletePreset (controller->listedPresets[static_cast<std::size_t> (indexOf ("Keep"))]).ok());
    EXPECT_TRUE (folderListing (folder).empty());
    // Deleting the current preset clears currentName.
    EXPECT_TRUE (controller->currentName.isEmpty());
    // Each deletion counted one preset-list change.
    EXPECT_EQ (presetsChanged, 2);
}

TEST_F (PresetControllerTest, DeletingWhatIsNotAPresetOfTheStoreIsRefused)
{
    writePreset ("Stay", "Stay.tspreset");
    listAll();
    controller->currentName = "Stay";
    auto entry = controller->listedPresets[0];
    const auto listing = folderListing (folder);

    // The first path reaches through ".."; the second names a file that does not exist. Both must
    // be refused with code 6 and nothing deleted.
    const std::string paths[] = { (folder / ".." / "Onyx Summing" / "Stay.tspreset").string(),
                                  (folder / "Missing.tspreset").string() };

    for (const auto& path : paths)
    {
        entry.path = path;
        const auto result = controller->deletePreset (entry);

        EXPECT_EQ (result.code, 6);
        EXPECT_EQ (result.message, "That is not one of this plugin's presets.");
        auto* box = onlyDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Could not delete preset");
        press (*box, "OK");
    }

    EXPECT_EQ (folderListing (folder), listing);
    EXPECT_EQ (controller->currentName, "Stay");
}

//==============================================================================
// The configuration keeps the name of the preset the settings came from, so that a controller
// made later (a view built again, a session reopened) can name it.
TEST_F (PresetControllerTest, TheConfigurationKeepsTheCurrentPresetsNameThroughEveryChange)
{
    std::vector<std::optional<std::string>> kept;
    // The hook's calls are recorded in order; the check at the end shows which operations pass a
    // name on.
    controller->config.storeCurrentName = [&kept] (const std::optional<std::string>& name) { kept.push_back (name); };
    writePreset ("Alpha", "Alpha.tspreset");
    writePreset ("Other", "Other.tspreset");
    listAll();
    // Lists again before each lookup, because the renames and deletions change the files.
    const auto entry = [this] (const std::string& name) {
        listAll();
        return controller->listedPresets[static_cast<std::size_t> (indexOf (name))];
    };

    ASSERT_TRUE (controller->loadListedPreset (indexOf ("Alpha")).ok());
    ASSERT_TRUE (controller->savePreset (" Beta ", false).ok());
    ASSERT_TRUE (controller->renamePreset (entry ("Beta"), "Gamma").ok());
    ASSERT_TRUE (controller->renamePreset (entry ("Other"), "Another").ok()); // not the current one
    ASSERT_TRUE (controller->deletePreset (entry ("Another")).ok());
    ASSERT_TRUE (controller->deletePreset (entry ("Gamma")).ok());
    controller->clearCurrentPreset();

    // Failures change nothing, the kept name included.
    EXPECT_FALSE (controller->savePreset ("   ", false).ok());
    controller->listedPresets.push_back ({ "Elsewhere", (root.path / "Elsewhere.tspreset").string() });
    EXPECT_FALSE (controller->loadListedPreset (static_cast<int> (controller->listedPresets.size()) - 1).ok());
    onyx::test::dispatchPendingMessages();

    for (auto* dialog : controller->getOpenDialogs())
        press (*dialog, "OK");

    // The load, save and rename of the current preset each keep the new name. The rename and
    // delete of Other keep nothing. Deleting the current Gamma keeps an empty string,
    // clearCurrentPreset keeps nullopt, and the two failures keep nothing.
    const std::vector<std::optional<std::string>> expected { "Alpha", "Beta", "Gamma", "", std::nullopt };
    EXPECT_EQ (kept, expected);
}

// A kept name may have come from a saved state: it is taken only when a preset could have it.
TEST_F (PresetControllerTest, ARecalledNameIsTakenOnlyWhenAPresetCouldHaveIt)
{
    struct Case
    {
        std::optional<std::string> kept;
        bool fromPreset;
        std::string name;
    };
    // 64 x's are taken and 65 are refused, which puts the limit at 64. A leading space, a line
    // break and a name of only dots are refused, while slashes and colons are taken.
    const Case cases[] = {
        { std::nullopt, false, "" },
        { "Night Drive", true, "Night Drive" },
        { "Drums/Bus: v1", true, "Drums/Bus: v1" },
        { "\xe5\xa4\x9c\xe3\x81\xae Mix", true, "\xe5\xa4\x9c\xe3\x81\xae Mix" },
        { std::string (64, 'x'), true, std::string (64, 'x') },
        { "", true, "" },
        { std::string (65, 'x'), true, "" },
        { " Padded", true, "" },
        { "Two\nLines", true, "" },
        { "Left\xe2\x80\x8fRight", true, "" },
        { "Bad \xc3\x28", true, "" },
        { "...", true, "" },
    };

    for (const auto& c : cases)
    {
        controller->currentName = "Before";
        controller->config.recallCurrentName = [&c] { return c.kept; };

        // The return value tells whether the hook gave any value. A value that no preset could
        // have still returns true, but it leaves currentName empty.
        EXPECT_EQ (controller->recallCurrentName(), c.fromPreset) << c.kept.value_or ("(none)");
        EXPECT_EQ (controller->currentName.toStdString(), c.name) << c.kept.value_or ("(none)");
    }

    controller->currentName = "Before";
    controller->config.recallCurrentName = nullptr;
    // With no hook there is nothing to recall: the call returns false and clears the earlier name.
    EXPECT_FALSE (controller->recallCurrentName());
    EXPECT_TRUE (controller->currentName.isEmpty());
}

//==============================================================================
TEST_F (PresetControllerTest, ThePromptTakesAtMost64CharactersAndEscapeCancelsWithoutTheHandler)
{
    int calls = 0;
    controller->showTextPrompt ("Title", "Message", "", "OK", [&] (const juce::String&) { ++calls; });
    auto* prompt = onlyDialog();
    ASSERT_NE (prompt, nullptr);
    auto* field = prompt->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    const auto accented = juce::String::fromUTF8 ("\xc3\xa9"); // one character, two bytes
    // 64 two-byte characters fill the field, 128 bytes in all, so the limit counts characters and
    // not bytes.
    field->insertTextAtCaret (juce::String::repeatedString (accented, 64));
    EXPECT_EQ (field->getText().length(), 64);
    field->insertTextAtCaret ("x");
    // The 65th character is dropped and the text stays as it was.
    EXPECT_EQ (field->getText(), juce::String::repeatedString (accented, 64));

    EXPECT_TRUE (static_cast<juce::Component&> (*prompt).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Closing is finished only after pending messages have been dispatched.
    onyx::test::dispatchPendingMessages();

    EXPECT_TRUE (controller->getOpenDialogs().empty());
    EXPECT_EQ (calls, 0);
}

TEST_F (PresetControllerTest, ReturnConfirmsAPromptWithItsText)
{
    juce::String received;
    controller->showTextPrompt ("Title", "Message", "Start", "OK", [&] (const juce::String& text) { received = text; });
    auto* prompt = onlyDialog();
    ASSERT_NE (prompt, nullptr);

    // Return confirms the text as it stands, here the unchanged starting text.
    EXPECT_TRUE (static_cast<juce::Component&> (*prompt).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    onyx::test::dispatchPendingMessages();

    EXPECT_EQ (received, "Start");
}

// The prompts of a real window take what the user types: the name field has the keyboard focus
// as soon as a prompt shows, with its text selected, so typing replaces it and Return confirms.
TEST_F (PresetControllerTest, PromptsInAWindowTakeTheTypedNameAndReturn)
{
    // Real focus and key routing need a display connection; without one the test is skipped.
    if (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == 0)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::Component window;
    window.setSize (400, 300);
    // Putting the window on the desktop gives it a peer, which dialogs owned by it can use.
    window.addToDesktop (0);
    window.setVisible (true);
    // Dialogs opened from now on belong to this window.
    controller->owner = &window;

    // Keys go in as the window system hands them over: to the peer of the window in front,
    // which gives them to the focused component.
    const auto type = [] (juce::Component& dialog, const juce::String& keys) {
        // Keys go to the dialog's own peer, as the window system would deliver them.
        auto* peer = dialog.getPeer();
        ASSERT_NE (peer, nullptr);

        for (const auto character : keys)
            peer->handleKeyPress (juce::KeyPress ((int) character, {}, character));

        // The final Return confirms the prompt, and the dispatch runs whatever the confirmation
        // queues.
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        onyx::test::dispatchPendingMessages();
    };

    const struct
    {
        const char* label;
        const char* current;
        const char* renamed; // the preset the prompt renames, or null for the save prompt
        const char* typed;
        const char* expectedFile;
        const char* goneFile;
    } cases[] = {
        { "save with no current preset", "", nullptr, "My Glue", "My Glue.tspreset", nullptr },
        { "save over the current name", "My Glue", nullptr, "Second", "Second.tspreset", nullptr },
        { "rename", "", "Second", "Third", "Third.tspreset", "Second.tspreset" },
        { "rename of the current preset", "Third", "Third", "Fourth", "Fourth.tspreset", "Third.tspreset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        controller->currentName = c.current;
        // The text the prompt should open with: the current name for a save, the preset's own name
        // for a rename.
        juce::String shown = c.current;

        if (c.renamed == nullptr)
        {
            controller->showSaveDialog();
        }
        else
        {
            listAll();
            const auto index = indexOf (c.renamed);
            ASSERT_GE (index, 0);
            controller->showRenameDialog (controller->listedPresets[static_cast<std::size_t> (index)]);
            shown = c.renamed;
        }

        onyx::test::dispatchPendingMessages(); // the prompt is up before anyone types
        auto* prompt = onlyDialog();
        ASSERT_NE (prompt, nullptr);
        auto* field = prompt->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (prompt->isShowing());
        // The name field must hold keyboard focus as soon as the prompt shows.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), field);
        EXPECT_EQ (field->getText(), shown);
        // All of the text is selected, so the first typed key replaces it.
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, shown.length()));

        type (*prompt, c.typed);

        for (auto* left : controller->getOpenDialogs()) // a prompt still open, or a failure's message
            ADD_FAILURE() << "still open: " << left->getName() << ": " << messageOf (*left);

        EXPECT_TRUE (std::filesystem::exists (folder / c.expectedFile));

        if (c.goneFile != nullptr)
        {
            EXPECT_FALSE (std::filesystem::exists (folder / c.goneFile));
        }

        // Any dialog left open is closed, so the next case starts with none.
        for (auto* left : controller->getOpenDialogs())
            left->exitModalState (0);

        onyx::test::dispatchPendingMessages();
    }

    // Cleared because window is destroyed at the end of the test, while the controller lives on in
    // the fixture.
    controller->owner = nullptr;
}

TEST_F (PresetControllerTest, DestroyingTheControllerDismissesItsDialogsAndLateAnswersDoNothing)
{
    writePreset ("Target", "Target.tspreset");
    listAll();
    int calls = 0;

    controller->showTextPrompt ("One", "", "", "OK", [&] (const juce::String&) { ++calls; });
    controller->showConfirm ("Two", "", "OK", [&] { ++calls; });
    // Three dialogs are open at once: a prompt, a confirmation and a delete question for Target.
    controller->showDeleteDialog (controller->listedPresets[0]);
    const auto dialogs = controller->getOpenDialogs();
    ASSERT_EQ (dialogs.size(), 3u);

    // The user has already answered the delete confirmation, but its result arrives only after
    // the controller is gone.
    dialogs[2]->exitModalState (1);
    std::vector<juce::Component::SafePointer<juce::Component>> windows (dialogs.begin(), dialogs.end());
    // exitModalState takes the delete question off the modal stack at once, which leaves two.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);

    // Destroying the controller dismisses the two open dialogs.
    controller.reset();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    onyx::test::dispatchPendingMessages();

    // No handler runs, the late delete answer included, so Target survives.
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (std::filesystem::exists (folder / "Target.tspreset"));

    // SafePointers become null once their components are deleted, which shows every dialog was
    // freed.
    for (const auto& window : windows)
        EXPECT_EQ (window.getComponent(), nullptr); // deleted once dismissed
}

//==============================================================================
TEST_F (PresetControllerTest, ShowPresetFolderOpensTheFirstExistingFolderAndCreatesOneWhenNoneExists)
{
    const auto first = root.path / "first";
    const auto second = root.path / "second";
    std::filesystem::create_directories (second);
    controller->config.folders = { first.string(), second.string() };

    // first does not exist and second does, so second is the one opened.
    controller->showPresetFolder();
    ASSERT_EQ (openedFolders.size(), 1u);
    EXPECT_EQ (openedFolders[0].getFullPathName().toStdString(), second.string());

    std::filesystem::remove (second);
    // With neither folder existing, the first one is created and then opened.
    controller->showPresetFolder();
    ASSERT_EQ (openedFolders.size(), 2u);
    EXPECT_EQ (openedFolders[1].getFullPathName().toStdString(), first.string());
    EXPECT_TRUE (std::filesystem::is_directory (first));

    // Nothing to show: no folders at all, or a folder that cannot be made.
    controller->config.folders.clear();
    controller->config.productName = "bad/name";
    controller->showPresetFolder();
    tessel::test::writeBytes (root.path / "file", "x");
    controller->config.folders = { (root.path / "file" / "below").string() };
    controller->showPresetFolder();
    // Neither call opens anything: a slashed product name gives no folder, and a folder under a
    // regular file cannot be made.
    EXPECT_EQ (openedFolders.size(), 2u);
}

TEST (FolderLauncher, HandsThePathOverAsOneArgumentThatNoShellSees)
{
    TempFolder root;
    // Quotes, a command substitution, a semicolon and a glob: a shell would run or split these.
    const auto hostile = root.path / "a \"b\" $(touch pwned) ; `touch pwned2` *.tspreset";

    // The arguments go over as a list, so touch receives the whole path as its single argument.
    ASSERT_TRUE (tessel::files::launchDetached ({ "touch", hostile.string() }));

    // The program runs detached; wait (bounded) for it to have done its one step.
    for (int i = 0; i < 500 && ! std::filesystem::exists (hostile); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_TRUE (std::filesystem::exists (hostile));
    // A single entry in the folder shows the name was neither split nor glob-expanded into other
    // files.
    EXPECT_EQ (folderListing (root.path).size(), 1u);
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::current_path() / "pwned"));

    // A missing program and an empty argument list both report failure.
    EXPECT_FALSE (tessel::files::launchDetached ({ "no-such-program-anywhere" }));
    EXPECT_FALSE (tessel::files::launchDetached ({}));
    // A path starting with "-" and an empty path are both refused.
    EXPECT_FALSE (tessel::files::openFolderInFileBrowser ("-relative"));
    EXPECT_FALSE (tessel::files::openFolderInFileBrowser (""));
}

TEST_F (PresetControllerTest, DialogsBelongToTheOwnerAndTakeItsLook)
{
    juce::LookAndFeel_V4 ownersLook;
    juce::Component owner;
    owner.setLookAndFeel (&ownersLook);
    controller->owner = &owner;

    controller->showMessage ("Title", "Caf\xc3\xa9 message");
    auto* box = onlyDialog();
    ASSERT_NE (box, nullptr);
    // The box uses the owner's look-and-feel object itself, not one of its own.
    EXPECT_EQ (&box->getLookAndFeel(), &ownersLook);
    // UTF-8 text in the message reaches the box intact.
    EXPECT_EQ (messageOf (*box), juce::String::fromUTF8 ("Caf\xc3\xa9 message"));
    EXPECT_EQ (box->getNumButtons(), 1);
    press (*box, "OK");

    EXPECT_TRUE (controller->getOpenDialogs().empty());
    owner.setLookAndFeel (nullptr);
}
