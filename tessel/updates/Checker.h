#pragma once

#include "JobThread.h"
#include "UpdateInfo.h"

#include "kestrel7/ui/SharedSettingsFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tessel::updates
{

/** Asks the maker's update service, at most once a day and only while some editor drives it, for
    the latest version of a product; keeps the answer in memory and in the per-user settings, and
    broadcasts a change (asynchronously, on the message thread) when a new answer has arrived.

    One Checker per loaded module, shared through getShared by every open update notice. The
    request runs on a job thread of its own at the lowest priority, cancelled by a watchdog after
    watchdogTimeoutMs. Failed attempts back off exponentially with jitter.

    Everything the service sends is untrusted: the body is bounded and read by a strict JSON
    reader (standard JSON only, limited nesting, no recursion), members other than texts and
    numbers read as empty, and an answer is kept only with a strict version and safe
    addresses. Redirects are followed by the checker itself, only to addresses the service
    address rule allows and on the service address's own scheme.
*/
class Checker : public juce::ChangeBroadcaster
{
public:
    /** A clock in milliseconds; tests pass their own. */
    using Clock = std::function<juce::int64()>;

    /** Default time limit of one whole request, ms. */
    static constexpr int watchdogTimeoutMs = 12000;

    /** Longest body read; the read that crosses it is the last. */
    static constexpr int maxBodyBytes = 16384;

    /** Deepest nesting of JSON objects and arrays read in an answer. */
    static constexpr int maxJsonDepth = 64;

    /** Longest version kept from an answer, in bytes. */
    static constexpr int maxVersionBytes = 64;

    /** Redirects followed per request. */
    static constexpr int maxRedirects = 2;

    /** Time between successful checks, ms. */
    static constexpr juce::int64 checkIntervalMs = 86400000;

    /** Name of the job's thread (fits Linux's 15 bytes). */
    static constexpr const char* jobName = "Tessel updates";

    /** The environment variable that, when set at all (even empty), turns every check off. */
    static constexpr const char* disableVariable = "TESSEL_NO_UPDATE_CHECK";

    /** The module's Checker; creates one when none is alive. Any thread. */
    static std::shared_ptr<Checker> getShared();

    explicit Checker (std::shared_ptr<kestrel7::ui::detail::SharedSettingsFile> settingsToUse);

    /** Cancels a request in flight and waits for the job to end. */
    ~Checker() override;

    //==============================================================================
    /** Sets the product code and running version sent to the service and the service address,
        then reloads the cached answer. An address that isAllowedServiceAddress refuses is
        stored but never requested. Message thread.
    */
    void configure (const juce::String& productCode, const juce::String& runningVersion, const juce::String& serviceAddress);

    /** Fills the information from the settings' cached answer. Message thread. */
    void loadCachedInfo();

    /** Starts a check when one is allowed (no disabling variable, "checkForUpdates" on, none
        running, configured) and due (a day after the last success by the wall clock, or the
        last success lies in the future; the back-off time reached). True when a job started.
        Message thread.
    */
    bool startIfDue();

    /** True when startIfDue would start a check now. Message thread. */
    bool isDue() const;

    /** A copy of what is known. Any thread. */
    UpdateInfo getInfo() const;

    /** The settings key of a name: "updates." + product + "." + name. Any thread. */
    juce::String settingsKey (const juce::String& name) const;

    /** Stops the job and cancels its request. Any thread. */
    void cancel();

    /** True from the start of a job until its very end. Any thread. */
    bool isRunning() const noexcept { return running.load(); }

    /** Waits until the current job, if any, has ended. Message thread. */
    void waitForJob();

    /** The shared settings this checker reads and writes (may hold no open file). */
    kestrel7::ui::detail::SharedSettingsFile* getSettings() const noexcept { return settings.get(); }

    //==============================================================================
    /** One request and its processing; true when a new answer was stored. Job thread (tests
        may call it on their own thread while no job runs).
    */
    bool fetchLatest();

    /** Reads the service's answer for a platform token ("win", "mac", "linux"). An empty result
        (latestVersion empty) unless the body is one JSON object that readStrictJson reads,
        nested at most maxJsonDepth deep. The version comes from
        "latest", else token + "Version", else "version", trimmed; the page from "page"; the
        download from member token of the object "download". Members that are neither texts
        nor numbers read as empty. The result is empty too unless the version is strict
        (letters, digits, ".", "-", "+", at most maxVersionBytes) and the page and download are
        each empty or accepted by isSafeBrowserAddress. Pure; any thread.
    */
    static UpdateInfo parseResponse (const juce::String& body, const juce::String& productCode,
                                     const juce::String& runningVersion, const juce::String& platform);

    /** Updates the back-off after an attempt. Any thread. */
    void recordOutcome (bool success);

    /** The monotonic clock now, ms. Any thread. */
    juce::int64 nowMs() const;

    //==============================================================================
    /** Replaces the monotonic and the wall clock (empty: the system's). Before any job runs. */
    void setClocks (Clock monotonic, Clock wall);

    /** Replaces the request time limit. Before any job runs. */
    void setWatchdogTimeout (int milliseconds) noexcept { watchdogMs = milliseconds; }

    /** Consecutive failures so far (at most 16), and the monotonic time before which no attempt
        starts (0 = none). Any thread.
    */
    int getFailureCount() const;
    juce::int64 getNextAttemptMs() const;

    /** How many times the watchdog has cancelled a request. Any thread. */
    int getWatchdogFirings() const noexcept { return watchdogFirings.load(); }

private:
    class ExitListener;

    void runJob();
    juce::int64 wallClockMs() const;
    bool storeSetting (const juce::String& name, const juce::String& value);
    bool publishStream (juce::WebInputStream* stream);

    juce::CriticalSection stateLock;
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
    JobThread* requestJob = nullptr; // the job whose request is in flight (under streamLock)
    juce::String product;
    juce::String version;
    juce::String endpoint;
    const juce::String keyPrefix { "updates." };
    juce::int64 nextAttemptMs = 0;
    int failureCount = 0;
    UpdateInfo info;
    std::shared_ptr<kestrel7::ui::detail::SharedSettingsFile> settings;
    std::atomic<bool> running { false };
    std::unique_ptr<JobThread> job;

    Clock monotonicClock, wallClock;
    int watchdogMs = watchdogTimeoutMs;
    std::atomic<int> watchdogFirings { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Checker)
};

} // namespace tessel::updates
