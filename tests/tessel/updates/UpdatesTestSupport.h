#pragma once

#include "helpers/MessagePump.h"

#include "tessel/updates/Checker.h"

#include "helpers/ScopedEnvironment.h"
#include "kestrel7/ui/SharedSettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

namespace tessel::test
{
/** Sets (or, with nullopt, unsets) an environment variable for one scope. */
using onyx::test::ScopedEnvironment;

/** Each test starts and ends with no settings file and no shared checker or settings alive. The
    test binary's main switches update checks off; tests that talk to their own server switch
    them on with allowChecks.
*/
class UpdatesFixture : public ::testing::Test
{
protected:
    using SharedSettingsFile = kestrel7::ui::detail::SharedSettingsFile;

    void SetUp() override { removeSettingsFile(); }

    void TearDown() override
    {
        onyx::test::dispatchPendingMessages();
        removeSettingsFile();
    }

    static void removeSettingsFile()
    {
        SharedSettingsFile::makeOptions().getDefaultFile().deleteFile();
    }

    /** Stores a value in the per-user settings, as another session would have. */
    static void storeSetting (const juce::String& key, const juce::String& value)
    {
        auto settings = SharedSettingsFile::getInstance();
        ASSERT_TRUE (settings->setValue (key, value));
    }

    static juce::String storedSetting (const juce::String& key)
    {
        return SharedSettingsFile::getInstance()->getValue (key);
    }
};

/** Runs body on a thread of its own with a small stack and waits for it; false when no such
    thread could be made. Hosts give their threads far less stack than a test's main thread has,
    so a reader that recursed once per bracket would crash here where it might pass there.
*/
inline bool runOnSmallStack (const std::function<void()>& body, std::size_t stackBytes = 256 * 1024)
{
    pthread_attr_t attributes;

    if (pthread_attr_init (&attributes) != 0)
        return false;

    pthread_t thread {};
    auto created = pthread_attr_setstacksize (&attributes, stackBytes) == 0;

    if (created)
    {
        auto* context = const_cast<std::function<void()>*> (&body);
        created = pthread_create (
                      &thread, &attributes, [] (void* arg) -> void* {
                          (*static_cast<std::function<void()>*> (arg))();
                          return nullptr;
                      },
                      context)
                  == 0;
    }

    pthread_attr_destroy (&attributes);

    if (created)
        pthread_join (thread, nullptr);

    return created;
}

/** Update checks on, and no proxy between the checker and the test's own server. */
struct AllowChecks
{
    ScopedEnvironment checks { updates::Checker::disableVariable, std::nullopt };
    std::vector<ScopedEnvironment> proxies = [] {
        std::vector<ScopedEnvironment> unset;
        unset.reserve (8);

        for (const auto* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            unset.emplace_back (name, std::nullopt);

        return unset;
    }();
};
} // namespace tessel::test
