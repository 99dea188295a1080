#include "editor/EditorTestSupport.h"

#include "editor/views/BusView.h"

#include "helpers/FontProbe.h"
#include "helpers/MessagePump.h"
#include "helpers/PngFiles.h"

#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"

#include <functional>
#include <vector>

using kestrel7::glass::Palette;
using onyx::test::EditorFixture;

namespace
{
// The framework's own dialog background, which none of ours may show.
const juce::Colour frameworkSlate { 0xff263238 };

int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).withAlpha ((juce::uint8) 255) == colour ? 1 : 0;

    return count;
}
} // namespace

// Writes each dialog into <build>/gallery/editor, for looking at.
TEST_F (EditorFixture, PresetDialogsOpenedFromTheBusTakeTheEditorsGlassLook)
{
    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    processor.setMode (1);
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto* bus = dynamic_cast<BusView*> (editor->getView());
    ASSERT_NE (bus, nullptr);
    auto& presets = bus->presetController;
    const tessel::presets::PresetStore::Entry entry { "Late Night", "/nowhere/Late Night.tspreset" };

    struct Dialog
    {
        const char* name;
        bool hasField;
        std::function<void()> open;
    };

    const Dialog dialogs[] = {
        { "save", true, [&presets] { presets.showSaveDialog(); } },
        { "rename", true, [&presets, entry] { presets.showRenameDialog (entry); } },
        { "delete", false, [&presets, entry] { presets.showDeleteDialog (entry); } },
        { "error", false, [&presets] { presets.showMessage ("Could not save preset", "Could not write the preset. Check the presets folder and free space."); } },
    };

    for (const auto& dialog : dialogs)
    {
        dialog.open();
        const auto open = presets.getOpenDialogs();
        ASSERT_EQ (open.size(), 1u) << dialog.name;
        auto& window = *open.front();

        EXPECT_EQ (&window.getLookAndFeel(), &editor->getOnyxLookAndFeel()) << dialog.name;
        EXPECT_EQ (window.findColour (juce::AlertWindow::backgroundColourId), Palette::surface) << dialog.name;
        EXPECT_EQ (window.findColour (juce::AlertWindow::textColourId), Palette::text) << dialog.name;
        EXPECT_EQ (window.findColour (juce::AlertWindow::outlineColourId), Palette::edge) << dialog.name;

        const auto shot = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        ASSERT_TRUE (onyx::test::writePng (shot, folder.getChildFile ("bus-" + juce::String (dialog.name) + "-dialog.png")));

        // The margin left of everything is the glass surface from top to bottom, the edge is the
        // glass outline, and nothing anywhere is the framework's slate.
        const auto h = shot.getHeight();
        const juce::Rectangle<int> margin (6, 8, 4, h - 16);
        EXPECT_EQ (pixelsOf (shot, margin, Palette::surface), margin.getWidth() * margin.getHeight()) << dialog.name;
        EXPECT_EQ (shot.getPixelAt (0, h / 2).withAlpha ((juce::uint8) 255), Palette::edge) << dialog.name;
        EXPECT_EQ (pixelsOf (shot, shot.getBounds(), frameworkSlate), 0) << dialog.name;

        // The title and message are written in the glass text colour (bold strokes cover whole
        // pixels), never in the framework's white.
        EXPECT_GT (pixelsOf (shot, { 0, 0, shot.getWidth(), 70 }, Palette::text), 20) << dialog.name;
        EXPECT_EQ (pixelsOf (shot, shot.getBounds(), juce::Colours::white), 0) << dialog.name;

        // A name field is the glass field, outlined, its text bright.
        if (auto* field = window.getTextEditor ("name"); dialog.hasField)
        {
            ASSERT_NE (field, nullptr) << dialog.name;
            const auto area = field->getBounds();
            EXPECT_EQ (shot.getPixelAt (area.getRight() - 6, area.getCentreY()).withAlpha ((juce::uint8) 255), Palette::field) << dialog.name;
            EXPECT_GT (pixelsOf (shot, area.expanded (1), Palette::edge), area.getWidth()) << dialog.name;
            EXPECT_EQ (field->findColour (juce::TextEditor::textColourId), Palette::textBright) << dialog.name;
        }

        window.exitModalState (0);
        onyx::test::dispatchPendingMessages();
        EXPECT_TRUE (presets.getOpenDialogs().empty()) << dialog.name;
    }

    editor->removeFromDesktop();
}

// A name in a script the kit's font lacks, typed into the Save prompt or quoted by the Delete
// prompt, draws each character from an installed font that has it, at either display scale:
// the user reads what they type and what they are about to delete.
TEST_F (EditorFixture, PresetDialogsDrawNamesInOtherScriptsNotAsBoxes)
{
    const auto name = juce::String::fromUTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0\xe3\x81\xae\xe9\x9f\xb3 2"); // "ドラムの音 2"

    if (! onyx::test::someInstalledFontDraws (name))
        GTEST_SKIP() << "no installed font the framework can draw has Japanese characters, so a machine like this one shows such names as boxes";

    const juce::File folder (ONYX_EDITOR_GALLERY_DIR);
    ASSERT_TRUE (folder.createDirectory());

    processor.setMode (1);
    const auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto* bus = dynamic_cast<BusView*> (editor->getView());
    ASSERT_NE (bus, nullptr);
    auto& presets = bus->presetController;

    const auto onlyDialog = [&presets]() -> juce::AlertWindow* {
        const auto open = presets.getOpenDialogs();
        return open.size() == 1 ? open.front() : nullptr;
    };
    const auto close = [&presets] (juce::AlertWindow& window) {
        window.exitModalState (0);
        onyx::test::dispatchPendingMessages();
        EXPECT_TRUE (presets.getOpenDialogs().empty());
    };

    struct Dialog
    {
        const char* name;
        std::function<juce::Image (const juce::String& text, float scale)> picture;
    };

    // The Save prompt stays open while each text is typed into its empty field; the Delete prompt
    // is opened for a preset of each name.
    presets.showSaveDialog();
    auto* save = onlyDialog();
    ASSERT_NE (save, nullptr);
    auto* field = save->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    const Dialog dialogs[] = {
        { "save",
          [save, field] (const juce::String& text, float scale) {
              field->clear();
              field->insertTextAtCaret (text);
              return save->createComponentSnapshot (save->getLocalBounds(), true, scale);
          } },
        { "delete",
          [&presets, &onlyDialog, &close] (const juce::String& text, float scale) {
              presets.showDeleteDialog ({ text.toStdString(), "/nowhere/preset.tspreset" });
              auto* window = onlyDialog();

              if (window == nullptr)
                  return juce::Image();

              const auto picture = window->createComponentSnapshot (window->getLocalBounds(), true, scale);
              close (*window);
              return picture;
          } },
    };

    for (const auto& dialog : dialogs)
    {
        // The Delete prompt opens over nothing but the editor.
        if (juce::String (dialog.name) == "delete")
            close (*save);

        for (const auto scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (dialog.name) + " at scale " + juce::String (scale));
            const auto shown = dialog.picture (name, scale);
            ASSERT_TRUE (shown.isValid());
            EXPECT_TRUE (onyx::test::writePng (shown, folder.getChildFile ("bus-" + juce::String (dialog.name) + "-dialog-japanese"
                                                                           + (scale > 1.0f ? "@2x.png" : ".png"))));

            // Each character, put in the place of one no font has, changes the picture: none of
            // them is drawn as that empty box.
            for (int i = 0; i < name.length(); ++i)
            {
                if (juce::CharacterFunctions::isWhitespace (name[i]))
                    continue;

                EXPECT_FALSE (kestrel7::test::samePixels (shown, dialog.picture (onyx::test::unmappedAt (name, i), scale)))
                    << "U+" << juce::String::toHexString ((int) name[i]) << " is drawn as an empty box";
            }
        }
    }
}
