/*
 * Runs an update check at most once a day on a background job and keeps the answer. startIfDue
 * creates a JobThread that runs runJob, which calls fetchLatest for the network exchange and then
 * recordOutcome for the back-off. fetchLatest follows redirects by hand, reads a bounded body and
 * passes it to parseResponse, whose answer replaces info and is written to the shared settings.
 * Two locks split the state. stateLock guards the product, version, address, answer and back-off.
 * streamLock guards the job pointers and the stream in flight, so cancel can reach a request from
 * any thread. Call configure before checking; it also reloads the cached answer.
 */
#include "Checker.h"

#include "StrictJson.h"
#include "UpdatePlatform.h"
#include "WebAddress.h"
#include "WebJobWatchdog.h"

#include "files/Environment.h"
#include "files/Utf8.h"

#include <chrono>
#include <cstring>
#include <string_view>

namespace tessel::updates
{

namespace
{
    constexpr int connectionTimeoutMs = 5000;
    constexpr int readChunkBytes = 1024;
    constexpr int maxFailureCount = 16;
    // The back-off starts at one minute and doubles once per earlier failure, at most maxDoublings
    // times, and is capped at maxRetryDelayMs; see recordOutcome.
    constexpr juce::int64 firstRetryDelayMs = 60000;
    constexpr int maxDoublings = 9;
    constexpr juce::int64 maxRetryDelayMs = 21600000; // 6 hours

    // Only texts and numbers carry meaning in the answer: the framework would turn an object or an
    // array into a text like "Object 0x..." and a boolean into "1".
    juce::String memberText (const juce::var& value)
    {
        if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
            return value.toString();

        return {};
    }

    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // A redirect's target: absolute, or a path on the same scheme, host and port.
    juce::String resolveLocation (const juce::URL& from, const juce::String& location)
    {
        const auto target = location.trim();

        if (target.startsWithChar ('/') && ! target.startsWith ("//"))
        {
            const auto base = from.toString (false);
            const auto authorityEnd = base.indexOf (base.indexOf ("://") + 3, "/");
            return (authorityEnd < 0 ? base : base.substring (0, authorityEnd)) + target;
        }

        return target;
    }

    // A version the notice may show and the settings may keep: letters, digits, ".", "-" and
    // "+", at most Checker::maxVersionBytes.
    bool isStrictVersion (const juce::String& text)
    {
        // Every allowed character is one byte in UTF-8, so the byte limit here is also a character
        // limit.
        if (text.isEmpty() || (int) text.getNumBytesAsUTF8() > Checker::maxVersionBytes)
            return false;

        for (auto c : text)
            if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'))
                return false;

        return true;
    }

    // Everything kept is cached, shown and possibly opened: a loose version or an address the
    // browser rule refuses makes the whole answer one without a version.
    void keepOnlyASafeAnswer (UpdateInfo& answer)
    {
        const auto safeOrEmpty = [] (const juce::String& address) { return address.isEmpty() || isSafeBrowserAddress (address); };

        if (! isStrictVersion (answer.latestVersion) || ! safeOrEmpty (answer.pageUrl) || ! safeOrEmpty (answer.downloadUrl))
        {
            answer.latestVersion = {};
            answer.pageUrl = {};
            answer.downloadUrl = {};
        }
    }

    // A strict decimal reading of a stored time: anything else counts as never.
    juce::int64 parseStoredTime (const juce::String& text)
    {
        const auto trimmed = text.trim();

        // Allowing at most 18 digits keeps getLargeIntValue inside int64. A stored "-5" or "12abc"
        // reads as 0, which isDue treats as never checked.
        if (trimmed.isEmpty() || trimmed.length() > 18 || ! trimmed.containsOnly ("0123456789"))
            return 0;

        return trimmed.getLargeIntValue();
    }

} // namespace

//==============================================================================
// The request's listener: the framework asks it whether to go on while it sends.
class Checker::ExitListener : public juce::WebInputStream::Listener
{
public:
    explicit ExitListener (const JobThread& jobToWatch) : watched (jobToWatch) {}

    bool postDataSendProgress (juce::WebInputStream&, int, int) override
    {
        // Returning false tells the framework to give up on the request once a stop has been asked
        // for.
        return ! watched.stopRequested.load();
    }

private:
    const JobThread& watched;
};

//==============================================================================
std::shared_ptr<Checker> Checker::getShared()
{
    // Holding only a weak pointer lets the Checker die with its last holder, and the next call
    // then builds a new one. The spin lock makes two first calls on different threads share one
    // instance.
    static juce::SpinLock lock;
    static std::weak_ptr<Checker> current;

    const juce::SpinLock::ScopedLockType hold (lock);

    if (auto existing = current.lock())
        return existing;

    auto created = std::make_shared<Checker> (kestrel7::ui::detail::SharedSettingsFile::getInstance());
    current = created;
    return created;
}

Checker::Checker (std::shared_ptr<kestrel7::ui::detail::SharedSettingsFile> settingsToUse)
    : settings (std::move (settingsToUse))
{
}

Checker::~Checker()
{
    // The request is cancelled first so the join below does not wait out a network timeout.
    cancel();
    waitForJob();
    job.reset();
}

//==============================================================================
void Checker::configure (const juce::String& productCode, const juce::String& runningVersion, const juce::String& serviceAddress)
{
    const juce::ScopedLock lock (stateLock);
    product = productCode;
    version = runningVersion;
    endpoint = serviceAddress;
    loadCachedInfo();
}

void Checker::loadCachedInfo()
{
    // stateLock is a reentrant CriticalSection, so taking it here while configure already holds
    // it, and again inside settingsKey, does not deadlock.
    const juce::ScopedLock lock (stateLock);

    // Without a settings file every name reads as its fallback, so "checkedAt" reads as "0" and
    // the check counts as never done.
    auto read = [this] (const char* name, const juce::String& fallback) {
        return settings != nullptr ? settings->getValue (settingsKey (name), fallback) : fallback;
    };

    info.product = product;
    info.currentVersion = version;
    info.latestVersion = read ("latest", {});
    info.pageUrl = read ("page", {});
    info.downloadUrl = read ("download", {});
    info.checkedAtMs = parseStoredTime (read ("checkedAt", "0"));

    // A settings file written by an older build, or by hand, is held to the same rule.
    keepOnlyASafeAnswer (info);
}

bool Checker::isDue() const
{
    if (files::readEnvironmentVariable (disableVariable).has_value())
        return false;

    if (settings != nullptr && ! settings->getBoolValue (kestrel7::ui::detail::SharedSettingsFile::checkForUpdatesKey, true))
        return false;

    if (running.load())
        return false;

    const juce::ScopedLock lock (stateLock);

    if (product.isEmpty() || version.isEmpty())
        return false;

    // A last check in the future means the clock was set back: due, not "never again".
    const auto wall = wallClockMs();
    const auto checkedAt = info.checkedAtMs;
    // For example, with checkedAt 1000 and wall 500 the check is due at once; with checkedAt 1000
    // it is next due at wall 86401000.
    const auto dueByDay = checkedAt <= 0 || wall < checkedAt || wall - checkedAt >= checkIntervalMs;
    // The back-off runs on the monotonic clock, so changing the wall clock neither hastens nor
    // delays a retry.
    const auto dueByBackOff = nextAttemptMs <= 0 || nowMs() >= nextAttemptMs;

    return dueByDay && dueByBackOff;
}

bool Checker::startIfDue()
{
    if (! isDue())
        return false;

    // The previous job has already cleared running, but its thread may still be ending. Joining
    // here keeps that wait outside streamLock, under which the replacement below destroys the old
    // JobThread.
    waitForJob();

    {
        const juce::ScopedLock lock (streamLock);
        // The job is replaced under streamLock because cancel reads job under that same lock.
        job = std::make_unique<JobThread> (jobName);
    }

    running = true;

    if (job->start ([this] { runJob(); }))
        return true;

    running = false;
    // A thread that cannot be created counts as a failed attempt, so the back-off still spaces out
    // the retries.
    recordOutcome (false);
    return false;
}

UpdateInfo Checker::getInfo() const
{
    const juce::ScopedLock lock (stateLock);
    return info;
}

juce::String Checker::settingsKey (const juce::String& name) const
{
    const juce::ScopedLock lock (stateLock);
    return keyPrefix + product + "." + name;
}

void Checker::cancel()
{
    const juce::ScopedLock lock (streamLock);
    auto* target = requestJob != nullptr ? requestJob : job.get();

    // A repeated cancel does nothing, so the stream of a job is cancelled at most once.
    if (target == nullptr || target->stopRequested.load())
        return;

    if (activeStream != nullptr)
        activeStream->cancel();

    target->stopRequested = true;
}

void Checker::waitForJob()
{
    if (job != nullptr)
        job->join();
}

//==============================================================================
void Checker::runJob()
{
    platform::setCurrentThreadToLowestPriority();

    auto success = false;

    // Any exception becomes a failure here, because an exception leaving the thread's body would
    // end the process, and running must still be cleared.
    try
    {
        success = fetchLatest();
    }
    catch (...)
    {
        success = false;
    }

    // recordOutcome runs before running is cleared, so isDue never sees a finished job whose
    // back-off is not yet set.
    recordOutcome (success);
    running = false;
}

bool Checker::publishStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock lock (streamLock);

    // A stop that arrived before this stream existed had no stream to cancel, so the new stream is
    // refused and that stop is not lost. Clearing with nullptr is always allowed.
    if (stream != nullptr && requestJob != nullptr && requestJob->stopRequested.load())
        return false;

    activeStream = stream;
    return true;
}

bool Checker::fetchLatest()
{
    // The configuration is copied under stateLock so the network exchange below runs without
    // holding that lock.
    juce::String productCopy, versionCopy, endpointCopy;

    {
        const juce::ScopedLock lock (stateLock);
        productCopy = product;
        versionCopy = version;
        endpointCopy = endpoint;
    }

    if (productCopy.isEmpty() || versionCopy.isEmpty() || ! isAllowedServiceAddress (endpointCopy))
        return false;

    const juce::String token (platform::platformToken());

    auto target = juce::URL (endpointCopy)
                      .withParameter ("product", productCopy)
                      .withParameter ("platform", token)
                      .withParameter ("version", versionCopy);

    // A job of its own when called outside one (tests), so cancel and the listener still work.
    JobThread standIn ("");
    JobThread* current = nullptr;

    {
        const juce::ScopedLock lock (streamLock);
        current = (job != nullptr && running.load()) ? job.get() : &standIn;
        requestJob = current;
    }

    auto stopped = [current] { return current->stopRequested.load(); };

    ExitListener listener (*current);
    // On timeout the watchdog cancels the request through the same path an outside cancel uses.
    WebJobWatchdog watchdog (watchdogMs, [this] {
        ++watchdogFirings;
        cancel();
    });

    juce::MemoryBlock body;
    auto ok = false;

    // hop 0 is the first request. With maxRedirects 2, at most three connections are made; a
    // redirect at hop 2 is not followed, falls through to the status check and fails.
    for (int hop = 0; hop <= maxRedirects && ! stopped(); ++hop)
    {
        juce::WebInputStream stream (target, false);
        stream.withExtraHeaders ("Accept: application/json")
            .withConnectionTimeout (connectionTimeoutMs)
            .withNumRedirectsToFollow (0);

        if (! publishStream (&stream))
            break;

        const auto connected = stream.connect (&listener);
        const auto status = stream.getStatusCode();

        if (connected && isRedirect (status) && hop < maxRedirects)
        {
            // The stream is unpublished before the redirect is judged, because the next hop builds
            // a new stream.
            const auto next = resolveLocation (target, stream.getResponseHeaders()["Location"]);
            publishStream (nullptr);

            if (! isAllowedRedirect (endpointCopy, next))
                break;

            target = juce::URL (next);
            continue;
        }

        if (connected && status == 200)
        {
            char chunk[readChunkBytes];

            while (! stopped() && body.getSize() < (size_t) maxBodyBytes)
            {
                const auto got = stream.read (chunk, readChunkBytes);

                if (got <= 0)
                    break;

                body.append (chunk, (size_t) got);
            }

            // A stop during the read throws away a body that may be partial.
            ok = ! stopped() && body.getSize() > 0;
        }

        publishStream (nullptr);
        break;
    }

    watchdog.stop();

    {
        const juce::ScopedLock lock (streamLock);
        activeStream = nullptr;
        requestJob = nullptr;
    }

    if (! ok)
        return false;

    const std::string_view bytes (static_cast<const char*> (body.getData()), body.getSize());

    // A NUL is refused because parseResponse measures the text with strlen, which would stop at
    // the NUL and read only the part before it.
    if (! files::isValidUtf8 (bytes) || bytes.find ('\0') != std::string_view::npos)
        return false;

    auto answer = parseResponse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), productCopy, versionCopy, token);

    // An empty version means the answer was unreadable or unsafe. The cached answer and checkedAt
    // stay as they were, and the attempt counts as a failure.
    if (answer.latestVersion.isEmpty())
        return false;

    answer.checkedAtMs = wallClockMs();

    {
        const juce::ScopedLock lock (stateLock);
        // info is replaced before the settings are written, so getInfo shows the new answer even
        // if storing it fails.
        info = answer;
    }

    storeSetting ("latest", answer.latestVersion);
    storeSetting ("page", answer.pageUrl);
    storeSetting ("download", answer.downloadUrl);
    storeSetting ("checkedAt", juce::String (answer.checkedAtMs));

    sendChangeMessage();
    return true;
}

UpdateInfo Checker::parseResponse (const juce::String& body, const juce::String& productCode,
                                   const juce::String& runningVersion, const juce::String& platform)
{
    UpdateInfo result;
    result.product = productCode;
    result.currentVersion = runningVersion;

    // The text as it arrived: invalid UTF-8 is kept in it, for the reader to refuse.
    const auto* raw = body.toRawUTF8();
    const auto parsed = readStrictJson (std::string_view (raw, std::strlen (raw)), maxJsonDepth);

    if (! parsed.has_value())
        return result;

    auto* object = parsed->getDynamicObject();

    if (object == nullptr)
        return result;

    // For example, a body {"winVersion": "2.1.0"} with token "win" yields "2.1.0" because "latest"
    // is absent. A "latest" of true reads as empty and falls through in the same way.
    auto versionText = memberText (object->getProperty ("latest"));

    if (versionText.isEmpty())
        versionText = memberText (object->getProperty (platform + "Version"));

    if (versionText.isEmpty())
        versionText = memberText (object->getProperty ("version"));

    result.latestVersion = versionText.trim();
    result.pageUrl = memberText (object->getProperty ("page")).trim();

    // A download member that is not an object, or that has no member for this platform, leaves
    // downloadUrl empty.
    if (auto* download = object->getProperty ("download").getDynamicObject())
        result.downloadUrl = memberText (download->getProperty (juce::Identifier (platform))).trim();

    keepOnlyASafeAnswer (result);
    return result;
}

void Checker::recordOutcome (bool success)
{
    if (success)
    {
        const juce::ScopedLock lock (stateLock);
        failureCount = 0;
        nextAttemptMs = 0;
        return;
    }

    // Drawn before the lock: seeding reads the system's entropy.
    juce::Random random;
    random.setSeedRandomly();

    const juce::ScopedLock lock (stateLock);
    const auto earlier = failureCount;
    // The count stops at maxFailureCount, and the shift below stops at maxDoublings, so
    // firstRetryDelayMs shifted left stays far from int64 overflow.
    failureCount = juce::jmin (earlier + 1, maxFailureCount);

    // With no earlier failure the delay is 60000 ms. After three failures it is 480000 ms. From
    // nine on, 60000 << 9 is 30720000 ms, which is held to 21600000.
    const auto delay = juce::jmin (firstRetryDelayMs << juce::jmin (earlier, maxDoublings), maxRetryDelayMs);
    // nextInt (n) returns 0 to n - 1, so the jitter is at most a quarter of the delay: for
    // example, 0 to 15000 ms after a delay of 60000.
    const auto jitter = (juce::int64) random.nextInt ((int) (delay / 4 + 1));
    nextAttemptMs = nowMs() + delay + jitter;
}

juce::int64 Checker::nowMs() const
{
    if (monotonicClock)
        return monotonicClock();

    // steady_clock keeps counting across wall clock changes, but its zero has no meaning outside
    // this run. That is why the stored checkedAt uses the wall clock instead.
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

juce::int64 Checker::wallClockMs() const
{
    return wallClock ? wallClock() : juce::Time::currentTimeMillis();
}

void Checker::setClocks (Clock monotonic, Clock wall)
{
    monotonicClock = std::move (monotonic);
    wallClock = std::move (wall);
}

int Checker::getFailureCount() const
{
    const juce::ScopedLock lock (stateLock);
    return failureCount;
}

juce::int64 Checker::getNextAttemptMs() const
{
    const juce::ScopedLock lock (stateLock);
    return nextAttemptMs;
}

bool Checker::storeSetting (const juce::String& name, const juce::String& value)
{
    return settings != nullptr && settings->setValue (settingsKey (name), value);
}

} // namespace tessel::updates
