// The editor's update notice: the real overlay above the view in both modes, announcing a cached
// newer version from the first frame, and PNGs of the window with the chip and the open card in
// <build>/gallery/editor.

#include "editor/EditorTestSupport.h"

#include "helpers/PngFiles.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/SharedSettingsFile.h"

namespace
{
using kestrel7::ui::detail::SharedSettingsFile;

bool writePng (const juce::Image& image, const juce::String& name)
{
    return onyx::test::writePng (image, juce::File (ONYX_EDITOR_GALLERY_DIR).getChildFile (name));
}

class EditorUpdateNotice : public onyx::test::EditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (SharedSettingsFile::getInstance()->setValue ("updates.Onx1.latest", "1.4.0"));
    }

    void TearDown() override
    {
        SharedSettingsFile::makeOptions().getDefaultFile().deleteFile();
    }
};
} // namespace

TEST_F (EditorUpdateNotice, AnnouncesACachedNewerVersionInBothModes)
{
    ASSERT_TRUE (juce::File (ONYX_EDITOR_GALLERY_DIR).createDirectory());

    for (const auto mode : { 0, 1 })
    {
        processor.setMode (mode);
        auto editor = makeEditor();
        runFrames (*editor, 2000.0f); // past the view's entrance
        auto* overlay = editor->getStatusOverlay();
        ASSERT_NE (overlay, nullptr);

        const auto& chip = overlay->getChip();
        EXPECT_EQ (chip.label, "UPDATE 1.4.0") << mode;
        EXPECT_EQ (chip.accent, kestrel7::glass::Palette::amber) << mode;
        EXPECT_TRUE (overlay->chipArea.contains (chip.getBounds())) << mode;
        EXPECT_FALSE (chip.getBounds().isEmpty()) << mode;

        const auto name = juce::String (mode == 1 ? "bus" : "channel") + "-update";
        EXPECT_TRUE (writePng (kestrel7::test::renderComponent (*editor), name + ".png"));

        overlay->setCardOpen (true);
        EXPECT_TRUE (writePng (kestrel7::test::renderComponent (*editor), name + "-card.png"));
        EXPECT_TRUE (overlay->getCard().getBounds().getBottom() < editor->getHeight()) << mode;
    }
}
