/*
 * Drives a Checker end to end against a LocalHttpServer on loopback with hand-set clocks. The
 * tests assert on the exact request it sends, on which answers, redirects and stored settings it
 * accepts, and on its daily schedule, failure back-off, watchdog and job thread. Each test builds
 * its own checker through makeChecker, which binds both clocks to fixture fields, so a test moves
 * time just by assigning monotonicNow or wallNow. Failing cases seed a previous answer with
 * storePreviousAnswer, then use expectPreviousAnswer to check that neither the in-memory info nor
 * the settings file changed. Looping tests reset the checker and remove the settings file after
 * each pass, so no case sees another's state.
 */
#include "LocalHttpServer.h"
#include "UpdatesTestSupport.h"

#include "tessel/updates/JobThread.h"
#include "tessel/updates/UpdatePlatform.h"
#include "tessel/updates/WebJobWatchdog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

using tessel::test::AllowChecks;
using tessel::test::LocalHttpServer;
using tessel::test::ScopedEnvironment;
using tessel::updates::Checker;

namespace
{
// Both constants are in milliseconds, the unit of both clocks and of checkedAtMs: 60,000 ms per
// minute and 86,400,000 ms per day.
constexpr juce::int64 minute = 60000;
constexpr juce::int64 day = 86400000;

// A well-formed answer. The tests expect the linux entry to be picked from the download object
// because the request names platform=linux.
const std::string goodAnswer = R"({"latest":"1.4.0","page":"https://tesselaudio.example/onyx","download":{"linux":"https://tesselaudio.example/onyx.tar.gz","win":"https://tesselaudio.example/onyx.exe"}})";

// A checker of its own (not the module's), configured for a server, on hand-set clocks.
class CheckerTest : public tessel::test::UpdatesFixture
{
protected:
    // Builds a checker on the shared settings file. The clock lambdas capture this and read the
    // fields on every call, so later assignments to monotonicNow and wallNow take effect without
    // rebuilding it. The checker must therefore not outlive the fixture.
    std::shared_ptr<Checker> makeChecker (const std::string& serviceAddress)
    {
        auto checker = std::make_shared<Checker> (SharedSettingsFile::getInstance());
        checker->setClocks ([this] { return monotonicNow; }, [this] { return wallNow; });
        // Onx1 and 1.3.12 come back as the product and version query parameters, and Onx1 also
        // forms the updates.Onx1.* settings keys the tests read.
        checker->configure ("Onx1", "1.3.12", juce::String (serviceAddress));
        return checker;
    }

    // Waits (bounded) for a job to end.
    static bool waitUntilIdle (const Checker& checker)
    {
        // Sleeps at most 1000 times for 10 ms, about 10 s in all. The final check reports whether
        // the job really ended, not merely that the loop ran out.
        for (int i = 0; i < 1000 && checker.isRunning(); ++i)
            juce::Thread::sleep (10);

        return ! checker.isRunning();
    }

    // The cached answer of an earlier check (due again today), which a failed check leaves as
    // it is, in memory and in the settings.
    void storePreviousAnswer()
    {
        // Writes the four keys that a successful check produces. checkedAt is decimal text of a
        // wall time two days back, so by the daily rule a new check is already due.
        storeSetting ("updates.Onx1.latest", previousLatest);
        storeSetting ("updates.Onx1.page", previousPage);
        storeSetting ("updates.Onx1.download", previousDownload);
        storeSetting ("updates.Onx1.checkedAt", juce::String (previousCheck));
    }

    void expectPreviousAnswer (const Checker& checker, const std::string& what) const
    {
        // Compares both the in-memory info and the persisted values. A checker that kept the old
        // answer in memory but rewrote the file, or the reverse, still fails.
        const auto info = checker.getInfo();
        EXPECT_EQ (info.latestVersion, previousLatest) << what;
        EXPECT_EQ (info.pageUrl, previousPage) << what;
        EXPECT_EQ (info.downloadUrl, previousDownload) << what;
        EXPECT_EQ (info.checkedAtMs, previousCheck) << what;

        EXPECT_EQ (storedSetting ("updates.Onx1.latest"), previousLatest) << what;
        EXPECT_EQ (storedSetting ("updates.Onx1.page"), previousPage) << what;
        EXPECT_EQ (storedSetting ("updates.Onx1.download"), previousDownload) << what;
        EXPECT_EQ (storedSetting ("updates.Onx1.checkedAt"), juce::String (previousCheck)) << what;
    }

    // Five days in, so the monotonic clock starts well above zero. Back-off deadlines from
    // getNextAttemptMs are measured against this value.
    juce::int64 monotonicNow = 5 * day;
    juce::int64 wallNow = 1800000000000; // 2027

    const juce::String previousLatest { "1.3.99" };
    const juce::String previousPage { "https://tesselaudio.example/previous" };
    const juce::String previousDownload { "https://tesselaudio.example/previous.tar.gz" };
    // Two days before wallNow, more than the one day after which a check is due. A cached answer
    // seeded with this time therefore does not hold startIfDue back.
    const juce::int64 previousCheck = wallNow - 2 * day;
};

using UpdateJob = CheckerTest;

// The ids of this process's threads with the given name (threads the job starts inherit it).
std::vector<pid_t> threadsNamed (const std::string& name)
{
    std::vector<pid_t> found;

    // Each entry under /proc/self/task is one thread of this process, named by its id, and its
    // comm file holds the thread name on its first line.
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string taskName;

        // A thread that exits between the listing and the open leaves comm unreadable. getline
        // then fails and the entry is skipped instead of being counted.
        if (std::getline (comm, taskName) && taskName == name)
            found.push_back ((pid_t) std::stol (task.path().filename().string()));
    }

    return found;
}

// Counts change broadcasts. These arrive through the message loop, so the count only rises once
// pending messages are dispatched.
struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};
} // namespace

//==============================================================================
TEST_F (CheckerTest, SendsTheQueryAndAcceptHeaderAndStoresTheAnswer)
{
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });
    // Port 0 means the server failed to bind or listen, so no request could reach it.
    ASSERT_NE (server.port, 0);

    auto checker = makeChecker (server.base() + "/api/updates");
    CountingListener listener;
    checker->addChangeListener (&listener);

    // fetchLatest finishes the request before returning, so the server's record and the stored
    // settings can be read straight after.
    ASSERT_TRUE (checker->fetchLatest());

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    // Compares only the request line, cut at the first CRLF: the path of the service address plus
    // the product, platform and version query parameters.
    EXPECT_EQ (requests[0].substr (0, requests[0].find ("\r\n")), "GET /api/updates?product=Onx1&platform=linux&version=1.3.12 HTTP/1.1");
    EXPECT_NE (requests[0].find ("\r\nAccept: application/json\r\n"), std::string::npos) << requests[0];

    const auto info = checker->getInfo();
    EXPECT_EQ (info.latestVersion, "1.4.0");
    EXPECT_EQ (info.pageUrl, "https://tesselaudio.example/onyx");
    EXPECT_EQ (info.downloadUrl, "https://tesselaudio.example/onyx.tar.gz");
    EXPECT_EQ (info.checkedAtMs, wallNow);

    EXPECT_EQ (storedSetting ("updates.Onx1.latest"), "1.4.0");
    EXPECT_EQ (storedSetting ("updates.Onx1.page"), "https://tesselaudio.example/onyx");
    EXPECT_EQ (storedSetting ("updates.Onx1.download"), "https://tesselaudio.example/onyx.tar.gz");
    EXPECT_EQ (storedSetting ("updates.Onx1.checkedAt"), juce::String (wallNow));

    // One successful fetch must give exactly one change notification once the message queue is
    // drained.
    onyx::test::dispatchPendingMessages();
    EXPECT_EQ (listener.changes, 1);
    checker->removeChangeListener (&listener);
}

TEST_F (CheckerTest, EveryBadAnswerFailsAndKeepsThePreviousAnswer)
{
    AllowChecks checks;

    // A body padded with 20,000 bytes, expected to be cut at maxBodyBytes and so to fail as
    // incomplete JSON.
    std::string oversize = R"({"latest":"9.9","pad":")" + std::string (20000, 'x') + "\"}";
    std::string exactlyAtLimit = R"({"latest":"1.5","pad":")";
    // Pads so the whole body is exactly maxBodyBytes: the prefix, the padding, and 2 closing bytes
    // (quote and brace). The prefix is 23 bytes, so a limit of L takes L - 25 x's.
    exactlyAtLimit += std::string ((std::size_t) Checker::maxBodyBytes - exactlyAtLimit.size() - 2, 'x') + "\"}";

    struct Case
    {
        const char* what;
        std::vector<LocalHttpServer::Answer> script;
        bool succeeds;
        const char* latest;
        std::size_t requests;
    };

    // Each case gives a server script (its last answer repeats for later connections), whether
    // fetchLatest should succeed, the latest version then expected, and how many requests the
    // server sees. Two redirects are followed and a third is refused. Since the one scripted 302
    // repeats, three requests arrive before that failure. Redirects refused by their target make
    // only the first request.
    const Case cases[] = {
        { "200 with JSON", { LocalHttpServer::reply (200, goodAnswer) }, true, "1.4.0", 1 },
        { "a body of exactly the limit", { LocalHttpServer::reply (200, exactlyAtLimit) }, true, "1.5", 1 },
        { "404", { LocalHttpServer::reply (404, goodAnswer) }, false, "", 1 },
        { "500", { LocalHttpServer::reply (500, "") }, false, "", 1 },
        { "empty body", { LocalHttpServer::reply (200, "") }, false, "", 1 },
        { "oversize body is cut", { LocalHttpServer::reply (200, oversize) }, false, "", 1 },
        { "not JSON", { LocalHttpServer::reply (200, "<html>1.4.0</html>", "Content-Type: text/html\r\n") }, false, "", 1 },
        { "JSON without a version", { LocalHttpServer::reply (200, R"({"page":"https://x.example/"})") }, false, "", 1 },
        { "invalid UTF-8", { LocalHttpServer::reply (200, "{\"latest\":\"1.4\xff\"}") }, false, "", 1 },
        { "a zero byte", { LocalHttpServer::reply (200, std::string ("{\"latest\":\"1.4\"}\0x", 18)) }, false, "", 1 },
        { "redirect on the same server", { LocalHttpServer::reply (302, "", "Location: /api/updates/moved?x=1\r\n"), LocalHttpServer::reply (200, goodAnswer) }, true, "1.4.0", 2 },
        { "two redirects", { LocalHttpServer::reply (301, "", "Location: /a\r\n"), LocalHttpServer::reply (307, "", "Location: /b\r\n"), LocalHttpServer::reply (200, goodAnswer) }, true, "1.4.0", 3 },
        { "three redirects are too many", { LocalHttpServer::reply (302, "", "Location: /a\r\n") }, false, "", 3 },
        { "redirect to plain http elsewhere is not followed", { LocalHttpServer::reply (302, "", "Location: http://example.com/api\r\n") }, false, "", 1 },
        { "redirect to a shell-looking address is not followed", { LocalHttpServer::reply (302, "", "Location: /$(id)\r\n") }, false, "", 1 },
    };

    // The stored answer must be there to be kept.
    storePreviousAnswer();
    // Confirms that storeSetting really wrote the file before the loop relies on it, then removes
    // the file so the first case starts clean.
    ASSERT_EQ (storedSetting ("updates.Onx1.latest"), previousLatest);
    removeSettingsFile();

    for (const auto& c : cases)
    {
        LocalHttpServer server (c.script);
        ASSERT_NE (server.port, 0);
        // Seeded for every case, including the ones that succeed, so a success is seen to
        // overwrite the previous answer and a failure to keep it.
        storePreviousAnswer();
        auto checker = makeChecker (server.base() + "/api/updates");

        EXPECT_EQ (checker->fetchLatest(), c.succeeds) << c.what;
        EXPECT_EQ (server.requests().size(), c.requests) << c.what;

        if (c.succeeds)
        {
            EXPECT_EQ (checker->getInfo().latestVersion, juce::String (c.latest)) << c.what;
            EXPECT_EQ (storedSetting ("updates.Onx1.latest"), juce::String (c.latest)) << c.what;
            EXPECT_EQ (storedSetting ("updates.Onx1.checkedAt"), juce::String (wallNow)) << c.what;
        }
        else
        {
            expectPreviousAnswer (*checker, c.what);
        }

        // Releases the checker before removing its settings file, so the next case's checker reads
        // only what storePreviousAnswer writes.
        checker.reset();
        removeSettingsFile();
    }
}

TEST_F (CheckerTest, TheWatchdogCancelsAStalledRequest)
{
    AllowChecks checks;
    // The server sends headers and then trickles spaces for up to 10 s, so within the test only
    // the 200 ms watchdog can end this request.
    LocalHttpServer server ({ LocalHttpServer::stallAfterHeaders() });
    storePreviousAnswer();
    auto checker = makeChecker (server.base() + "/api/updates");
    checker->setWatchdogTimeout (200);

    EXPECT_FALSE (checker->fetchLatest());
    // Exactly one firing shows that the watchdog ended the request, not the server's stall limit.
    EXPECT_EQ (checker->getWatchdogFirings(), 1);
    expectPreviousAnswer (*checker, "stalled");
}

TEST_F (CheckerTest, AnAnswerWithMarkupOrLooseTextFailsAndKeepsThePreviousAnswer)
{
    AllowChecks checks;

    // A recursive entity: a value that reached an XML parser would never come back from it.
    const std::string recursiveEntity = R"(<!DOCTYPE x [<!ENTITY a \"&&a;\">]><x>&a;</x>)";

    struct Case
    {
        std::string what, body;
    };

    // Each body is valid JSON carrying one value the checker must refuse: markup, an entity
    // declaration, a space in the version, a page that is not https, or a quote in the download
    // address. The whole answer fails, not just that field.
    const Case cases[] = {
        { "entity in latest", R"({"latest":")" + recursiveEntity + R"("})" },
        { "entity in page", R"({"latest":"1.5.0","page":")" + recursiveEntity + R"("})" },
        { "entity in download", R"({"latest":"1.5.0","download":{"linux":")" + recursiveEntity + R"("}})" },
        { "markup in latest", R"({"latest":"<p   a='1'>x</p>"})" },
        { "markup in page", R"({"latest":"1.5.0","page":"<p   a='1'>x</p>"})" },
        { "a version with a space", R"({"latest":"1.5 beta"})" },
        { "a page that is not https", R"({"latest":"1.5.0","page":"http://tesselaudio.example/onyx"})" },
        { "a download with a quote", R"({"latest":"1.5.0","download":{"linux":"https://tesselaudio.example/a'b"}})" },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server ({ LocalHttpServer::reply (200, c.body) });
        ASSERT_NE (server.port, 0);
        storePreviousAnswer();
        auto checker = makeChecker (server.base() + "/api/updates");

        EXPECT_FALSE (checker->fetchLatest()) << c.what;
        EXPECT_EQ (server.requests().size(), 1u) << c.what;
        expectPreviousAnswer (*checker, c.what);

        // A fresh store reads the same file back.
        checker.reset();
        // Drains pending messages after releasing the checker and before reading the file back, so
        // anything posted through the message loop has run first.
        onyx::test::dispatchPendingMessages();
        EXPECT_EQ (storedSetting ("updates.Onx1.latest"), previousLatest) << c.what;
        removeSettingsFile();
    }
}

TEST_F (CheckerTest, ANestedAnswerBehindASingleQuoteFailsOnASmallStackAndKeepsThePreviousAnswer)
{
    AllowChecks checks;

    // Fits the body limit, so all of it reaches the reader.
    const auto body = R"({"latest":"9.9.9","a":'"',"b":)" + std::string (16000, '[');
    // The prefix plus 16,000 openers stays under maxBodyBytes, so the reader gets the whole
    // unbalanced body rather than a cut one.
    ASSERT_LT (body.size(), (std::size_t) Checker::maxBodyBytes);

    LocalHttpServer server ({ LocalHttpServer::reply (200, body) });
    ASSERT_NE (server.port, 0);
    storePreviousAnswer();
    auto checker = makeChecker (server.base() + "/api/updates");

    auto fetched = true;
    // Runs the fetch on a reduced stack. The single-quoted value puts a lone double quote in the
    // text ahead of the 16,000 brackets, and ASSERT_TRUE requires runOnSmallStack to report that
    // the fetch got through them.
    ASSERT_TRUE (tessel::test::runOnSmallStack ([&] { fetched = checker->fetchLatest(); }));

    EXPECT_FALSE (fetched);
    EXPECT_EQ (server.requests().size(), 1u);
    expectPreviousAnswer (*checker, "nested answer");
}

TEST_F (CheckerTest, ARedirectKeepsTheServiceScheme)
{
    AllowChecks checks;
    // A second server that redirects may point to. Its request count shows whether the checker
    // followed.
    LocalHttpServer other ({ LocalHttpServer::reply (200, goodAnswer) });

    struct Case
    {
        std::string what, location;
        bool followed;
    };

    // Both on this machine: plain http may go on to plain http here, but not over to https.
    const Case cases[] = {
        { "loopback http to loopback http", other.base() + "/api/updates", true },
        { "loopback http to https", "https://127.0.0.1:" + std::to_string (other.port) + "/api/updates", false },
    };

    for (const auto& c : cases)
    {
        // The 302 repeats for every connection to this server, but each case expects at most one
        // request to the other server.
        LocalHttpServer server ({ LocalHttpServer::reply (302, "", "Location: " + c.location + "\r\n") });
        // Counted before each case because other lives across all cases and the first case adds a
        // request to it.
        const auto before = other.requests().size();
        storePreviousAnswer();
        auto checker = makeChecker (server.base() + "/api/updates");

        EXPECT_EQ (checker->fetchLatest(), c.followed) << c.what;
        // The https case points at the plain-http server's own port, and the test expects no
        // request there: the scheme change is refused before any connection.
        EXPECT_EQ (other.requests().size() - before, c.followed ? 1u : 0u) << c.what;

        if (! c.followed)
            expectPreviousAnswer (*checker, c.what);

        checker.reset();
        removeSettingsFile();
    }
}

TEST_F (CheckerTest, AServiceAddressThatIsNotAllowedIsNeverRequested)
{
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });

    // Plain http to a host that is not this machine: refused before any connection.
    auto checker = makeChecker ("http://example.invalid/api/updates");
    // The refusal shows as false from fetchLatest, and the local server, which nothing here points
    // at, confirms no stray request was sent.
    EXPECT_FALSE (checker->fetchLatest());
    EXPECT_TRUE (server.requests().empty());
}

//==============================================================================
TEST_F (CheckerTest, ChecksOnceADayAndAgainWhenTheClockWasSetBack)
{
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });
    auto checker = makeChecker (server.base() + "/api/updates");

    // startIfDue returns whether it launched a job. The job runs off this thread, so waitUntilIdle
    // must come before the result is read.
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    EXPECT_EQ (checker->getInfo().latestVersion, "1.4.0");
    EXPECT_EQ (server.requests().size(), 1u);

    const auto firstCheck = wallNow;

    // One millisecond short of a day after the first check is not due. Exactly a day later is, so
    // the rule is elapsed >= day.
    wallNow = firstCheck + day - 1;
    EXPECT_FALSE (checker->startIfDue());

    wallNow = firstCheck + day;
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    EXPECT_EQ (checker->getInfo().checkedAtMs, firstCheck + day);

    // The clock goes back a minute: the last check now lies in the future and must not block
    // every check from here on.
    wallNow = firstCheck + day - minute;
    // wallNow now lies a minute before the stored checkedAt. A negative elapsed time counts as
    // due, and the earlier clock value becomes the new check time.
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    EXPECT_EQ (checker->getInfo().checkedAtMs, firstCheck + day - minute);

    EXPECT_EQ (server.requests().size(), 3u);
}

TEST_F (CheckerTest, ACachedFutureCheckTimeCountsAsDue)
{
    AllowChecks checks;
    // A check time a year ahead of the clock. The cached latest is still loaded at construction,
    // yet the check counts as due.
    storeSetting ("updates.Onx1.checkedAt", juce::String (wallNow + 365 * day));
    storeSetting ("updates.Onx1.latest", "1.3.99");
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });
    auto checker = makeChecker (server.base() + "/api/updates");

    EXPECT_EQ (checker->getInfo().latestVersion, "1.3.99");
    EXPECT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    EXPECT_EQ (checker->getInfo().latestVersion, "1.4.0");
}

TEST_F (CheckerTest, ACachedAnswerIsHeldToTheSameRuleAsAFreshOne)
{
    struct Case
    {
        const char* latest;
        const char* page;
        bool kept;
    };

    // A settings file from an older build, or edited by hand.
    const Case cases[] = {
        { "1.3.99", "https://tesselaudio.example/onyx", true },
        { "<x>&a;</x>", "", false },
        { "1.3.99", "javascript:alert(1)", false },
        { "1.3.99", "file:///etc/passwd", false },
    };

    // Settings written before the checker is built are read at construction. A cached latest or
    // page that breaks the rule for fresh answers blanks both fields, so a bad page also discards
    // a valid cached latest.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latest + std::string (" ") + c.page);
        storeSetting ("updates.Onx1.latest", c.latest);
        storeSetting ("updates.Onx1.page", c.page);
        // No request is made here: only the cached values read at construction are checked.
        auto checker = makeChecker ("https://127.0.0.1:9/api/updates");

        const auto info = checker->getInfo();
        EXPECT_EQ (info.latestVersion, c.kept ? juce::String (c.latest) : juce::String());
        EXPECT_EQ (info.pageUrl, c.kept ? juce::String (c.page) : juce::String());
    }
}

TEST_F (CheckerTest, AStoredCheckTimeIsReadStrictly)
{
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });

    struct Case
    {
        juce::String stored;
        bool due;
    };

    // The file is the user's to edit: anything but a plain decimal time counts as never checked.
    const Case cases[] = {
        { juce::String (1800000000000 - 1000), false },
        { juce::String (1800000000000 - day), true },
        { "garbage", true },
        { "1800000000000abc", true },
        { "-1800000000000", true },
        { "99999999999999999999999", true },
        { "", true },
    };

    // Each stored value is written as raw text. Only the value one second before wallNow, less
    // than a day old, blocks the check. Trailing letters, a sign, a number too large for 64 bits
    // and an empty value all count as never checked.
    for (const auto& c : cases)
    {
        storeSetting ("updates.Onx1.checkedAt", c.stored);
        auto checker = makeChecker (server.base() + "/api/updates");
        EXPECT_EQ (checker->startIfDue(), c.due) << c.stored;
        // Waits even when nothing started, so a job from a due case has ended before the checker
        // is released and the file removed.
        ASSERT_TRUE (waitUntilIdle (*checker));
        checker.reset();
        removeSettingsFile();
    }
}

TEST_F (CheckerTest, SwitchesThatTurnTheCheckOff)
{
    LocalHttpServer server ({ LocalHttpServer::reply (200, goodAnswer) });

    {
        // Set to an empty value: still off.
        AllowChecks checks;
        // The variable being set at all, even to an empty string, disables checking.
        const ScopedEnvironment off (Checker::disableVariable, std::string());
        auto checker = makeChecker (server.base() + "/api/updates");
        EXPECT_FALSE (checker->startIfDue());
    }

    {
        AllowChecks checks;
        // A stored 0 under the shared checkForUpdatesKey turns checks off. The same checker later
        // sees the stored 1 without being rebuilt, so the switch is read on each startIfDue call.
        storeSetting (SharedSettingsFile::checkForUpdatesKey, "0");
        auto checker = makeChecker (server.base() + "/api/updates");
        EXPECT_FALSE (checker->startIfDue());
        EXPECT_FALSE (checker->isRunning());
        EXPECT_TRUE (server.requests().empty());

        // Switched back on: the next tick starts the check.
        storeSetting (SharedSettingsFile::checkForUpdatesKey, "1");
        EXPECT_TRUE (checker->startIfDue());
        ASSERT_TRUE (waitUntilIdle (*checker));
        EXPECT_EQ (server.requests().size(), 1u);
    }

    {
        // Not configured: nothing to ask for.
        AllowChecks checks;
        removeSettingsFile();
        // Built without makeChecker, so configure is never called and there is no service address
        // to ask.
        auto checker = std::make_shared<Checker> (SharedSettingsFile::getInstance());
        EXPECT_FALSE (checker->startIfDue());
    }
}

TEST_F (CheckerTest, ReleasingTheLastHolderCancelsTheRequestAndWaitsForTheJob)
{
    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::stallAfterHeaders() });
    auto checker = makeChecker (server.base() + "/api/updates");

    ASSERT_TRUE (checker->startIfDue());
    // Waits until the request has reached the server, so the job is inside its stalled request
    // when the last holder is dropped.
    ASSERT_TRUE (server.waitForRequests (1));

    const std::weak_ptr<Checker> watch (checker);
    checker.reset(); // the default 12 s watchdog is far away: only the cancel can end the request

    // Expired as soon as reset returns, so the running job holds no shared reference to the
    // checker. The loop then allows about 2 s for the server to see the client hang up.
    EXPECT_TRUE (watch.expired());
    for (int i = 0; i < 200 && ! server.clientLeftStall; ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (server.clientLeftStall);
}

//==============================================================================
TEST_F (CheckerTest, FailuresBackOffExponentiallyWithBoundedJitterAndOneSuccessResets)
{
    // No request is made: recordOutcome and getNextAttemptMs are driven directly against the fixed
    // monotonicNow.
    auto checker = makeChecker ("https://updates.example.com/api/updates");

    // Base delays double from one minute per failure and are capped at 360 minutes from the tenth
    // failure on.
    const juce::int64 expectedMinutes[] = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 360, 360, 360 };
    int failures = 0;

    for (auto minutes : expectedMinutes)
    {
        const auto delay = minutes * minute;

        // Many draws per step: every jitter lies within a quarter of the delay.
        juce::int64 smallest = std::numeric_limits<juce::int64>::max(), largest = 0;

        // Each draw rebuilds the same state: one success resets the count, then failures + 1
        // failures set the step being measured. The 40 draws give the smallest and largest drawn
        // jitter.
        for (int draw = 0; draw < 40; ++draw)
        {
            checker->recordOutcome (true);
            for (int i = 0; i < failures; ++i)
                checker->recordOutcome (false);

            checker->recordOutcome (false);
            const auto wait = checker->getNextAttemptMs() - monotonicNow;
            smallest = juce::jmin (smallest, wait);
            largest = juce::jmax (largest, wait);
        }

        // The wait lies between delay and delay * 1.25. For the 8-minute step that is 480,000 to
        // 600,000 ms.
        EXPECT_GE (smallest, delay) << minutes;
        EXPECT_LE (largest, delay + delay / 4) << minutes;
        EXPECT_GT (largest, smallest) << minutes; // the jitter is drawn, not fixed
        // The reported count stops at 16, although the delay stopped growing at the tenth failure.
        EXPECT_EQ (checker->getFailureCount(), juce::jmin (failures + 1, 16));
        ++failures;
    }

    for (int i = 0; i < 10; ++i)
        checker->recordOutcome (false);
    EXPECT_EQ (checker->getFailureCount(), 16);

    // One success clears both the count and the next-attempt time, so the next startIfDue is not
    // held back.
    checker->recordOutcome (true);
    EXPECT_EQ (checker->getFailureCount(), 0);
    EXPECT_EQ (checker->getNextAttemptMs(), 0);
}

TEST_F (CheckerTest, AFailedCheckWaitsForItsBackOff)
{
    AllowChecks checks;
    // The first connection gets a 404 and every later one the good answer.
    LocalHttpServer server ({ LocalHttpServer::reply (404, ""), LocalHttpServer::reply (200, goodAnswer) });
    auto checker = makeChecker (server.base() + "/api/updates");

    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    EXPECT_EQ (checker->getFailureCount(), 1);

    const auto retryAt = checker->getNextAttemptMs();
    // The first failure's back-off is at least a minute from now on the monotonic clock.
    EXPECT_GE (retryAt - monotonicNow, minute);

    // Back-off is judged on the monotonic clock, with wallNow left unchanged. One millisecond
    // early is refused and no second request is made.
    monotonicNow = retryAt - 1;
    EXPECT_FALSE (checker->startIfDue());
    EXPECT_EQ (server.requests().size(), 1u);

    monotonicNow = retryAt;
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (waitUntilIdle (*checker));
    // The success resets the failure count to 0.
    EXPECT_EQ (checker->getFailureCount(), 0);
    EXPECT_EQ (checker->getInfo().latestVersion, "1.4.0");
}

//==============================================================================
TEST_F (UpdateJob, ThreadNameFitsLinuxAndPriorityIsPerThread)
{
    // The job's name must fit JobThread's limit, or the full name could not be matched against
    // each thread's comm.
    ASSERT_LE (std::strlen (Checker::jobName), (std::size_t) tessel::JobThread::maxNameBytes);

    AllowChecks checks;
    LocalHttpServer server ({ LocalHttpServer::stallAfterHeaders() });
    auto checker = makeChecker (server.base() + "/api/updates");

    // A job of an earlier test may still be leaving the task list after its join: only threads
    // that were not there before count.
    const auto before = threadsNamed (Checker::jobName);

    // The checker's own job, looked at from outside while it waits inside its request.
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (server.waitForRequests (1));

    auto jobThreads = threadsNamed (Checker::jobName);
    jobThreads.erase (std::remove_if (jobThreads.begin(), jobThreads.end(),
                                      [&] (pid_t t) { return std::find (before.begin(), before.end(), t) != before.end(); }),
                      jobThreads.end());
    ASSERT_FALSE (jobThreads.empty());

    for (const auto thread : jobThreads)
    {
        // Each new thread must differ from the test's own thread and run under SCHED_IDLE.
        EXPECT_NE (thread, (pid_t)::syscall (SYS_gettid));
        EXPECT_EQ (sched_getscheduler (thread), SCHED_IDLE) << thread;
    }

    // Policy query 0 means the calling thread, which must keep its scheduling, so only the job
    // thread was switched to idle.
    EXPECT_NE (sched_getscheduler (0), SCHED_IDLE); // the caller's thread keeps its own

    // Dropping the last holder cancels the stalled request and waits for the job, as the release
    // test shows.
    checker.reset();

    // A job starts at most once.
    tessel::JobThread job ("");
    ASSERT_TRUE (job.start ([] {}));
    EXPECT_FALSE (job.start ([] {}));
}

TEST_F (UpdateJob, WatchdogFiresOnceAfterItsTimeAndNeverAfterStop)
{
    std::atomic<int> fired { 0 };

    {
        // A zero timeout fires promptly. The loop waits up to about 1 s for it, and leaving the
        // scope destroys the watchdog.
        tessel::WebJobWatchdog watchdog (0, [&] { ++fired; });
        for (int i = 0; i < 500 && fired.load() == 0; ++i)
            juce::Thread::sleep (2);
    }
    // Still 1 after destruction, so the callback ran exactly once.
    EXPECT_EQ (fired.load(), 1);

    {
        // Stopped long before its time. Neither stop nor the destruction that follows may fire the
        // callback.
        tessel::WebJobWatchdog watchdog (std::numeric_limits<int>::max(), [&] { ++fired; });
        watchdog.stop();
    }
    EXPECT_EQ (fired.load(), 1);
}
