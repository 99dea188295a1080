// The update notice in an editor-like parent: what the chip and the card show from the checker's
// answer, what "Later" stores, when checks start, and PNGs of chip and card in <build>/gallery.

#include "LocalHttpServer.h"
#include "UpdatesTestSupport.h"

#include "tessel/updates/UpdateStatusOverlay.h"

#include "helpers/PngFiles.h"
#include "helpers/WindowState.h"
#include "kestrel7/glass/Palette.h"

#include <cstdlib>
#include <functional>

using tessel::test::AllowChecks;
using tessel::test::LocalHttpServer;
using tessel::updates::UpdateStatusOverlay;

namespace
{
// The accent passed to every Host; the chip must carry this colour when it is highlighted.
const juce::Colour amber = kestrel7::glass::Palette::amber;

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    // An unset or empty DISPLAY counts as no display; the tests that put a window on screen skip
    // without one.
    return display != nullptr && *display != 0;
}

// A stand-in for the editor: a dark window with the overlay over all of it.
struct Host : juce::Component
{
    // 1.3.12 is the running version that each announced version is compared with. Onx1 matches the
    // middle part of the updates.Onx1 settings keys the tests write.
    explicit Host (juce::String version = "1.3.12") : overlay ("Onx1", version, amber)
    {
        addAndMakeVisible (overlay);
        setSize (560, 260);
    }

    void paint (juce::Graphics& g) override { g.fillAll (kestrel7::glass::Palette::backdrop); }

    // The chip area is set only after the overlay has its bounds, and resized is called again so
    // the chip is laid out inside it. On the 560-pixel width the chip area spans x 242 to 402.
    void resized() override
    {
        overlay.setBounds (getLocalBounds());
        overlay.chipArea = { getWidth() - 318, 12, 160, 20 };
        overlay.resized();
    }

    UpdateStatusOverlay overlay;
};

class UpdateNoticeTest : public tessel::test::UpdatesFixture
{
protected:
    static void announce (const juce::String& latest)
    {
        // This is the cached answer a Host reads when it is built, so the value must be stored
        // before the Host is made.
        storeSetting ("updates.Onx1.latest", latest);
    }

    // A new answer as the checker would broadcast it.
    static void answerArrives (UpdateStatusOverlay& overlay, const juce::String& latest)
    {
        // The steps run in order: store the answer, have the checker reload it, broadcast the
        // change, and then dispatch messages so the overlay's listener runs before the caller's
        // checks.
        announce (latest);
        overlay.getChecker().loadCachedInfo();
        overlay.getChecker().sendChangeMessage();
        onyx::test::dispatchPendingMessages();
    }
};

juce::File galleryFolder()
{
    // The build defines this folder; the picture test creates it before writing.
    return juce::File (UPDATES_GALLERY_DIR);
}

bool writePng (const juce::Image& image, const juce::String& name)
{
    return onyx::test::writePng (image, galleryFolder().getChildFile (name));
}

juce::Image render (juce::Component& c, float scale)
{
    // The image is the component's size times scale, rounded, and starts cleared; at scale 2 the
    // 560 by 260 host gives 1120 by 520.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    // With the scale applied, the component paints in its own coordinates and the image holds it
    // at the higher resolution.
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_F (UpdateNoticeTest, ACachedNewerVersionShowsAtOnce)
{
    // Nothing is fetched here: the cached answer alone lights the chip and readies the card, which
    // stays closed.
    announce ("1.4.0");
    Host host;
    auto& chip = host.overlay.getChip();

    EXPECT_EQ (chip.label, "UPDATE 1.4.0");
    EXPECT_TRUE (chip.highlighted);
    EXPECT_EQ (chip.accent, amber);
    EXPECT_FALSE (chip.getBounds().isEmpty());
    EXPECT_TRUE (host.overlay.chipArea.contains (chip.getBounds()));
    EXPECT_TRUE (host.overlay.getCard().showUpdate);
    EXPECT_EQ (host.overlay.getCard().downloadButton.getButtonText(), "Download 1.4.0");
    EXPECT_FALSE (host.overlay.isCardOpen());
}

TEST_F (UpdateNoticeTest, NoNewerVersionMeansAnIdleChipAndNoBanner)
{
    // The list covers empty, equal, equal with an extra zero part, older and blank answers; none
    // of them counts as newer than 1.3.12.
    for (const auto* latest : { "", "1.3.12", "1.3.12.0", "1.2.99", "   " })
    {
        announce (latest);
        Host host;
        EXPECT_EQ (host.overlay.getChip().label, UpdateStatusOverlay::idleLabel) << latest;
        EXPECT_FALSE (host.overlay.getChip().highlighted) << latest;
        EXPECT_FALSE (host.overlay.getCard().showUpdate) << latest;
        EXPECT_FALSE (host.overlay.getCard().downloadButton.isVisible()) << latest;
        EXPECT_FALSE (host.overlay.getCard().laterButton.isVisible()) << latest;
    }
}

TEST_F (UpdateNoticeTest, ClicksPassThroughEverywhereButTheChipAndTheOpenCard)
{
    Host idle;
    // The overlay covers the whole window but claims no click away from the chip and the open
    // card.
    EXPECT_FALSE (idle.overlay.hitTest (idle.getWidth() / 2, idle.getHeight() / 2));
    // An idle chip does not take clicks either.
    EXPECT_FALSE (idle.overlay.hitTest (idle.overlay.chipArea.getCentreX(), idle.overlay.chipArea.getCentreY()));

    announce ("1.4.0");
    Host host;
    const auto chipCentre = host.overlay.getChip().getBounds().getCentre();
    EXPECT_TRUE (host.overlay.hitTest (chipCentre.x, chipCentre.y));
    EXPECT_FALSE (host.overlay.hitTest (20, host.getHeight() - 20));

    // Calling onClick directly stands in for a user clicking the chip.
    host.overlay.getChip().onClick();
    ASSERT_TRUE (host.overlay.isCardOpen());
    const auto cardCentre = host.overlay.getCard().getBounds().getCentre();
    EXPECT_TRUE (host.overlay.hitTest (cardCentre.x, cardCentre.y));

    host.overlay.getCard().closeButton.onClick();
    EXPECT_FALSE (host.overlay.isCardOpen());
}

TEST_F (UpdateNoticeTest, LaterHidesThatVersionOnlyAndANewerOneShowsAgain)
{
    announce ("1.4.0");
    Host host;
    auto& overlay = host.overlay;
    overlay.setCardOpen (true);

    // Later stores the version it dismissed, so the dismissal is per version and outlasts the
    // Host.
    overlay.getCard().laterButton.onClick();

    EXPECT_EQ (storedSetting ("updates.Onx1.dismissed"), "1.4.0");
    EXPECT_EQ (overlay.getChip().label, UpdateStatusOverlay::idleLabel);
    EXPECT_FALSE (overlay.getChip().highlighted);
    EXPECT_TRUE (overlay.getCard().showUpdate); // the card keeps its banner for that version
    EXPECT_TRUE (overlay.getCard().laterButton.isVisible());

    // A later session still has it dismissed.
    {
        // A fresh Host reads the dismissal from the settings and starts idle.
        Host another;
        EXPECT_EQ (another.overlay.getChip().label, UpdateStatusOverlay::idleLabel);
    }

    // Only an announced version different from the dismissed one lights the chip again.
    answerArrives (overlay, "1.5.0");
    EXPECT_EQ (overlay.getChip().label, "UPDATE 1.5.0");
    EXPECT_TRUE (overlay.getChip().highlighted);
}

TEST_F (UpdateNoticeTest, ARefreshWithNothingChangedTouchesNothing)
{
    announce ("1.4.0");
    Host host;
    auto& overlay = host.overlay;

    // These counters go up whenever the display or chip is updated; taking a snapshot shows
    // whether the loop below changed anything.
    const auto changes = overlay.getDisplayChanges();
    const auto chipUpdates = overlay.getChip().updates;

    for (int i = 0; i < 5; ++i)
    {
        overlay.refresh();
        overlay.timerCallback(); // not on screen: refresh only
    }

    EXPECT_EQ (overlay.getDisplayChanges(), changes);
    EXPECT_EQ (overlay.getChip().updates, chipUpdates);

    // The same answer arriving again is a forced refresh: it is shown once more.
    answerArrives (overlay, "1.4.0");
    EXPECT_EQ (overlay.getDisplayChanges(), changes + 1);
}

TEST_F (UpdateNoticeTest, ChecksStartOnlyWhileOnScreen)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (xvfb-run)";

    // Checks are switched off for the test binary, so this object turns them on and clears proxy
    // variables for this test only.
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, R"({"latest":"1.6.0"})") });
    // The endpoint points at the local server, so the request can be counted.
    storeSetting ("updates.Onx1.endpoint", juce::String (server.base()) + "/api/updates");

    Host host;
    auto& overlay = host.overlay;

    // Off screen, timer ticks neither start the checker nor send a request.
    for (int i = 0; i < 3; ++i)
        overlay.timerCallback();

    EXPECT_FALSE (overlay.getChecker().isRunning());
    EXPECT_TRUE (server.requests().empty());

    host.setVisible (true);
    // Adding the host to the desktop gives it a window, which makes isShowing true; the next tick
    // is what starts the check.
    host.addToDesktop (0);
    ASSERT_TRUE (overlay.isShowing());

    overlay.timerCallback();
    ASSERT_TRUE (server.waitForRequests (1));
    // The request arriving is not enough: the job must finish, and dispatching delivers its change
    // message to the overlay.
    overlay.getChecker().waitForJob();
    onyx::test::dispatchPendingMessages();

    EXPECT_EQ (overlay.getChip().label, "UPDATE 1.6.0");

    // Hidden again: the next day's check waits for the window.
    host.setVisible (false);
    // The wall clock moves two days (86400000 ms a day) ahead, so a new check is due; it still
    // must not start while the window is hidden.
    overlay.getChecker().setClocks ({}, [] { return juce::Time::currentTimeMillis() + 2 * 86400000LL; });
    overlay.timerCallback();
    EXPECT_FALSE (overlay.getChecker().isRunning());
    EXPECT_EQ (server.requests().size(), 1u);

    host.removeFromDesktop();
}

// A due check waits while the window is minimised by its window manager, hidden, or off screen
// by its owner's word (the editor knows when its host hides it), however often the timer ticks;
// shown again, the next tick sends the request.
TEST_F (UpdateNoticeTest, AMinimisedOrHiddenWindowStartsNoCheckUntilShownAgain)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (xvfb-run)";

    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, R"({"latest":"1.6.0"})") });
    storeSetting ("updates.Onx1.endpoint", juce::String (server.base()) + "/api/updates");

    Host host;
    auto& overlay = host.overlay;
    host.setVisible (true);
    host.addToDesktop (0);
    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);

    struct Row
    {
        const char* what;
        std::function<void (bool hidden)> hide;
    };

    // Each row hides the window in a different way: through the window manager, through
    // visibility, and through the overlay's isWindowOnScreen callback.
    const Row rows[] = {
        { "minimised", [peer] (bool hidden) { ASSERT_TRUE (onyx::test::WindowState::markMinimised (*peer, hidden)); } },
        { "hidden", [&host] (bool hidden) { host.setVisible (! hidden); } },
        { "off screen by its owner's word", [&overlay] (bool hidden) { overlay.isWindowOnScreen = [hidden] { return ! hidden; }; } },
    };

    // days builds up, so each row's clock is two more days past the previous row's check, and sent
    // counts the requests expected so far.
    juce::int64 days = 0;
    std::size_t sent = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        // Each row's check is due: the wall clock is two days past the last one's.
        days += 2;
        overlay.getChecker().setClocks ({}, [days] { return juce::Time::currentTimeMillis() + days * 86400000LL; });

        row.hide (true);

        for (int i = 0; i < 3; ++i)
            overlay.timerCallback();

        EXPECT_FALSE (overlay.getChecker().isRunning());
        EXPECT_EQ (server.requests().size(), sent) << "a request went out while off screen";

        row.hide (false);
        overlay.timerCallback();
        // Each row must add exactly one request, and only after it is shown again.
        ASSERT_TRUE (server.waitForRequests (++sent));
        overlay.getChecker().waitForJob();
        onyx::test::dispatchPendingMessages();
        EXPECT_EQ (overlay.getChip().label, "UPDATE 1.6.0");
    }

    host.removeFromDesktop();
}

TEST_F (UpdateNoticeTest, AnEndpointSettingThatIsNotAllowedIsIgnored)
{
    // A plain http address, a text with a placeholder and a file address are all refused, and the
    // card keeps its default download page.
    for (const auto* stored : { "http://example.com/api/updates", "https://x/$(id)", "file:///tmp/x" })
    {
        storeSetting ("updates.Onx1.endpoint", stored);
        Host host;
        EXPECT_EQ (host.overlay.getCard().fallbackPage, "https://updates.tesselaudio.com/downloads") << stored;
    }

    storeSetting ("updates.Onx1.endpoint", "https://mirror.example.org/api/updates");
    Host host;
    // An allowed endpoint sets the fallback page to the same host with a downloads path.
    EXPECT_EQ (host.overlay.getCard().fallbackPage, "https://mirror.example.org/downloads");
}

TEST_F (UpdateNoticeTest, PicturesOfChipAndCard)
{
    ASSERT_TRUE (galleryFolder().createDirectory());

    for (auto scale : { 1.0f, 2.0f })
    {
        // The scale-2 pictures get an @2x name next to the scale-1 ones.
        const auto suffix = scale > 1.5f ? juce::String ("@2x.png") : juce::String (".png");

        {
            announce ("1.4.0");
            Host host;
            const auto closed = render (host, scale);
            EXPECT_TRUE (writePng (closed, "update-chip" + suffix));

            // The chip is lit in the accent.
            const auto centre = (host.overlay.getChip().getBounds().getCentre().toFloat() * scale).toInt();
            // The pixel sampled is 20 logical pixels left of the chip's centre, scaled to the
            // image.
            const auto lit = closed.getPixelAt (centre.x - juce::roundToInt (20 * scale), centre.y);
            // The red channel must be strong and well above blue, so the chip is drawn in the
            // amber accent rather than a neutral colour.
            EXPECT_GT (lit.getRed(), 200) << suffix;
            EXPECT_GT (lit.getRed(), lit.getBlue() + 80) << suffix;

            host.overlay.setCardOpen (true);
            EXPECT_TRUE (writePng (render (host, scale), "update-card" + suffix));

            host.overlay.getCard().laterButton.onClick();
            EXPECT_TRUE (writePng (render (host, scale), "update-card-dismissed" + suffix));
        }

        // Removing the settings file clears the cached answer and the dismissal, so the next Host
        // shows the no-update card.
        removeSettingsFile();

        {
            Host host;
            host.overlay.setCardOpen (true);
            EXPECT_TRUE (writePng (render (host, scale), "update-card-none" + suffix));
        }

        {
            // A long pre-release name shows how the card lays out text that may not fit.
            announce ("1.4.0-with-a-very-long-pre-release-name.12345678901234567890");
            Host host;
            host.overlay.setCardOpen (true);
            EXPECT_TRUE (writePng (render (host, scale), "update-card-long" + suffix));
        }

        removeSettingsFile();
    }
}
