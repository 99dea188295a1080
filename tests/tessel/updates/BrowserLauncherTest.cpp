// The desktop launcher gets the address as one argument and no shell ever reads it. The test puts
// a stand-in "xdg-open" first on PATH that only records its arguments, so nothing is opened.

#include "UpdatesTestSupport.h"

#include "tessel/updates/UpdatePlatform.h"

using tessel::test::ScopedEnvironment;

namespace
{
struct FakeLauncher
{
    FakeLauncher()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessel-launcher", {}, false);
        folder.createDirectory();

        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/arguments.tmp\"\n"
                                "mv \"$(dirname \"$0\")/arguments.tmp\" \"$(dirname \"$0\")/arguments\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    ~FakeLauncher() { folder.deleteRecursively(); }

    // The recorded argument count and first argument, once the launcher has run (bounded wait).
    juce::StringArray arguments() const
    {
        const auto file = folder.getChildFile ("arguments");

        for (int i = 0; i < 500 && ! file.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder;
};
} // namespace

TEST (BrowserLauncher, HandsTheAddressOverAsOneArgumentWithoutAShell)
{
    struct Case
    {
        const char* what;
        juce::String address;
    };

    // The launcher does not check; even these must arrive as they are, one argument, unread.
    const Case cases[] = {
        { "a safe address", "https://updates.example.com/downloads?a=1&b=2" },
        { "command substitution", "https://x.example/$(touch PWNED)" },
        { "backticks and quotes", "https://x.example/`touch PWNED`\"'; touch PWNED" },
        { "spaces", "https://x.example/a b c" },
    };

    for (const auto& c : cases)
    {
        FakeLauncher launcher;
        const ScopedEnvironment path ("PATH", launcher.folder.getFullPathName().toStdString() + ":/usr/bin:/bin");
        const auto previousFolder = juce::File::getCurrentWorkingDirectory();
        launcher.folder.setAsCurrentWorkingDirectory();

        ASSERT_TRUE (tessel::updates::platform::openInDefaultBrowser (c.address)) << c.what;
        const auto arguments = launcher.arguments();
        previousFolder.setAsCurrentWorkingDirectory();

        ASSERT_EQ (arguments.size(), 2) << c.what;
        EXPECT_EQ (arguments[0], "1") << c.what;
        EXPECT_EQ (arguments[1], c.address) << c.what;
        EXPECT_FALSE (launcher.folder.getChildFile ("PWNED").exists()) << c.what;
    }
}
