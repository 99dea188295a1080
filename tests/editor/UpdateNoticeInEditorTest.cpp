// The editor's update notice: the real overlay above the view in both modes, announcing a cached
// newer version from the first frame, and PNGs of the window with the chip and the open card in
// <build>/gallery/editor.

#include "editor/EditorTestSupport.h"
#include "editor/ModeTable.h"
#include "editor/views/BusView.h"

#include "helpers/PngFiles.h"
#include "helpers/WindowState.h"
#include "kestrel7/Rendering.h"
#include "kestrel7/glass/Palette.h"
#include "kestrel7/ui/SharedSettingsFile.h"
#include "tessel/updates/LocalHttpServer.h"
#include "tessel/updates/UpdatesTestSupport.h"

#include <functional>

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

// With an update to announce and a second Bus in the group, the chip and the warning each show
// in a place of their own: the warning's pixels (what changes when the second Bus leaves, the
// chip hidden meanwhile) never reach the chip's. Either alone goes back to the middle of the
// row. Writes the header at each width into <build>/gallery/editor, for looking at.
TEST_F (EditorUpdateNotice, OnTheBusTheChipAndTheTwoBusWarningNeverMeet)
{
    processor.setMode (1);
    OnyxSummingAudioProcessor secondBus { registry };
    secondBus.setMode (1);

    auto editor = makeEditor();
    runFrames (*editor, 2000.0f); // past the view's entrance
    auto* bus = dynamic_cast<BusView*> (editor->getView());
    ASSERT_NE (bus, nullptr);
    ASSERT_TRUE (bus->isWarningOfTwoBuses());
    auto* overlay = editor->getStatusOverlay();
    auto& chip = overlay->getChip();
    ASSERT_EQ (chip.label, "UPDATE 1.4.0");

    const auto& limits = onyx::modeRow (1);

    for (const auto width : { limits.minWidth, limits.width, 1087, 1088, 1300, limits.maxWidth })
    {
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto what = std::to_string (width) + " px at scale " + std::to_string (scale);
            editor->setSize (width, limits.height);
            runFrames (*editor, 100.0f);
            ASSERT_TRUE (bus->isWarningOfTwoBuses()) << what;
            ASSERT_TRUE (bus->isUpdateChipShown()) << what;
            EXPECT_EQ (overlay->chipArea, onyx::statusChipArea (1, width, true)) << what;
            const auto chipArea = (chip.getBounds().toFloat() * scale).getSmallestIntegerContainer();
            ASSERT_FALSE (chipArea.isEmpty()) << what;

            const auto header = (juce::Rectangle<float> (0.0f, 0.0f, (float) width, 44.0f) * scale).toNearestInt();
            const auto both = kestrel7::test::renderComponent (*editor, scale);
            EXPECT_TRUE (writePng (both.getClippedImage (header), "bus-header-update-and-warning-" + juce::String (width) + "@"
                                                                      + juce::String ((int) scale) + "x.png"));

            chip.setVisible (false);
            const auto withWarning = kestrel7::test::renderComponent (*editor, scale);
            const auto warningArea = bus->getWarningArea();
            secondBus.setGroup (2);
            runFrames (*editor, 100.0f);
            ASSERT_FALSE (bus->isWarningOfTwoBuses()) << what;
            EXPECT_EQ (overlay->chipArea, onyx::statusChipArea (1, width, false)) << what << ": alone, in the row's middle";
            const auto withoutWarning = kestrel7::test::renderComponent (*editor, scale);
            chip.setVisible (true);
            secondBus.setGroup (1);
            runFrames (*editor, 100.0f);

            juce::Rectangle<int> warning;

            for (int y = header.getY(); y < header.getBottom(); ++y)
                for (int x = header.getX(); x < header.getRight(); ++x)
                    if (withWarning.getPixelAt (x, y) != withoutWarning.getPixelAt (x, y))
                        warning = warning.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : warning.getUnion ({ x, y, 1, 1 });

            ASSERT_FALSE (warning.isEmpty()) << what;
            EXPECT_FALSE (warning.intersects (chipArea)) << what << ": warning " << warning.toString() << ", chip " << chipArea.toString();
            EXPECT_TRUE ((warningArea * scale).getSmallestIntegerContainer().expanded (1).contains (warning)) << what;
        }
    }
}

// The daily check waits while the window is minimised by its window manager, unmapped by its host
// (a plug-in window inside a minimised or hidden host window) or hidden, however often the
// overlay's timer ticks; shown again, the next tick sends the request.
TEST_F (EditorUpdateNotice, NoCheckStartsWhileTheWindowIsMinimisedOrHidden)
{
    tessel::test::AllowChecks checks;
    tessel::test::LocalHttpServer server ({ tessel::test::LocalHttpServer::reply (200, R"({"latest":"1.6.0"})") });
    ASSERT_TRUE (SharedSettingsFile::getInstance()->setValue ("updates.Onx1.endpoint", juce::String (server.base()) + "/api/updates"));

    auto editor = makeEditor();

    if (! showOnScreen (*editor))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto* peer = editor->getPeer();
    auto* overlay = editor->getStatusOverlay();
    ASSERT_NE (overlay, nullptr);

    using onyx::test::WindowState;

    struct Row
    {
        const char* what;
        std::function<void (bool hidden)> hide;
    };

    const Row rows[] = {
        { "minimised", [peer] (bool hidden) { ASSERT_TRUE (WindowState::markMinimised (*peer, hidden)); } },
        { "unmapped by its host", [peer] (bool hidden) { ASSERT_TRUE (WindowState::setMapped (*peer, ! hidden)); } },
        { "hidden", [&editor] (bool hidden) { editor->setVisible (! hidden); } },
    };

    juce::int64 days = 0;
    std::size_t sent = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        // Each row's check is due: the wall clock is two days past the last one's.
        days += 2;
        overlay->getChecker().setClocks ({}, [days] { return juce::Time::currentTimeMillis() + days * 86400000LL; });

        row.hide (true);

        for (int tick = 0; tick < 3; ++tick)
        {
            now += 1.0; // the window is looked at again
            overlay->timerCallback();
        }

        EXPECT_FALSE (overlay->getChecker().isRunning());
        EXPECT_EQ (server.requests().size(), sent) << "a request went out while off screen";

        row.hide (false);
        now += 1.0;
        overlay->timerCallback();
        ASSERT_TRUE (server.waitForRequests (++sent));
        overlay->getChecker().waitForJob();
        onyx::test::dispatchPendingMessages();
    }

    editor->removeFromDesktop();
}
