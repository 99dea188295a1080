#pragma once

#include "engine/group/InstanceHooks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace onyx::test
{

/** Stands in for a processor instance behind a registry slot.

    It records every call the registry makes into it, in order, so a test can see that a peer
    request never reached a dead instance and that every begun trim gesture was ended exactly
    once. Two extra powers let a test put a call "in flight":
    - `whileInCall` runs inside beginTrimGesture, setTrimDb and endTrimGesture (the calls the
      registry makes without holding its mutex), so a test can re-enter the registry from the
      middle of a call, the way a second peer on the same thread would.
    - `holdNext` parks the next call of one kind until `letGo`, so another thread can act
      while the call is running.

    Framework-free: it is shared with the ThreadSanitizer binary. */
class FakeHooks final : public group::InstanceHooks
{
public:
    enum class Call
    {
        getTrim,
        begin,
        setTrim,
        end,
        label
    };

    explicit FakeHooks (float initialTrimDb = 0.0f, std::string hostTrackName = {})
        : trim (initialTrimDb), hostName (std::move (hostTrackName))
    {
    }

    //==============================================================================
    void beginTrimGesture() override { enter (Call::begin); }

    void setTrimDb (float db) override
    {
        trim.store (db);
        {
            std::lock_guard<std::mutex> lock (logMutex);
            trimsSet.push_back (db);
        }
        enter (Call::setTrim);
    }

    void endTrimGesture() override { enter (Call::end); }

    float getTrimDb() override
    {
        record (Call::getTrim);
        return trim.load();
    }

    // Like the processor: keeps the text as the user label and shows it, or the host's track
    // name while the user label is empty. Tests keep labels ASCII, so a plain byte cut is whole
    // characters.
    void setLabel (const char* utf8, char* out64) override
    {
        record (Call::label);
        std::lock_guard<std::mutex> lock (logMutex);
        lastLabelWasNull = utf8 == nullptr;
        userLabel = utf8 != nullptr ? utf8 : "";
        const auto& shown = userLabel.empty() ? hostName : userLabel;
        const auto n = std::min<std::size_t> (shown.size(), 63);
        std::memcpy (out64, shown.data(), n);
        out64[n] = 0;
    }

    //==============================================================================
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock (logMutex);
        return log;
    }

    int count (Call c) const
    {
        std::lock_guard<std::mutex> lock (logMutex);
        return (int) std::count (log.begin(), log.end(), c);
    }

    std::vector<float> trimValues() const
    {
        std::lock_guard<std::mutex> lock (logMutex);
        return trimsSet;
    }

    std::string label() const
    {
        std::lock_guard<std::mutex> lock (logMutex);
        return userLabel;
    }

    bool labelWasNull() const
    {
        std::lock_guard<std::mutex> lock (logMutex);
        return lastLabelWasNull;
    }

    /** From now on the instance counts as destroyed: any call is a late call. */
    void retire() { retired.store (true); }
    int lateCalls() const { return late.load(); }

    //==============================================================================
    /** The next call of kind `c` stops inside the instance until letGo(). */
    void holdNext (Call c)
    {
        std::lock_guard<std::mutex> lock (gateMutex);
        heldCall = c;
        armed = true;
        held = false;
        released = false;
    }

    /** Returns once the held call has started. */
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock (gateMutex);
        gate.wait (lock, [this] { return held; });
    }

    void letGo()
    {
        {
            std::lock_guard<std::mutex> lock (gateMutex);
            released = true;
        }
        gate.notify_all();
    }

    /** Runs inside begin, setTrim and end calls. Set it before the registry can call in. */
    std::function<void (Call)> whileInCall;

private:
    void record (Call c)
    {
        if (retired.load())
            ++late;

        std::lock_guard<std::mutex> lock (logMutex);
        log.push_back (c);
    }

    void enter (Call c)
    {
        record (c);

        if (whileInCall)
            whileInCall (c);

        std::unique_lock<std::mutex> lock (gateMutex);

        if (armed && heldCall == c)
        {
            armed = false;
            held = true;
            gate.notify_all();
            gate.wait (lock, [this] { return released; });
        }
    }

    std::atomic<float> trim;
    const std::string hostName;

    mutable std::mutex logMutex;
    std::vector<Call> log;
    std::vector<float> trimsSet;
    std::string userLabel;
    bool lastLabelWasNull = false;

    std::atomic<bool> retired { false };
    std::atomic<int> late { 0 };

    std::mutex gateMutex;
    std::condition_variable gate;
    Call heldCall = Call::getTrim;
    bool armed = false, held = false, released = false;
};

} // namespace onyx::test
