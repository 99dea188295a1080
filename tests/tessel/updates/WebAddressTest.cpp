/*
 * Tests the checks that decide which web addresses may be opened in the desktop browser, requested
 * by the update service, or followed as redirects. One shared table of addresses, each with its
 * two expected verdicts, drives both the direct checks and the UpdateCard test. That test confirms
 * the card opens the page itself only when the browser check accepts it, and the fallback page
 * otherwise. The card's opener is replaced by a lambda that records each address, so no browser is
 * launched and the tests can count exactly what would have been opened.
 */
#include "helpers/MessagePump.h"

#include "tessel/updates/UpdateCard.h"
#include "tessel/updates/WebAddress.h"

#include <gtest/gtest.h>

using namespace tessel::updates;

namespace
{
// One row of the shared table; what is streamed into every failure message so the failing row can
// be identified.
struct AddressCase
{
    const char* what;
    juce::String address;
    bool browser; // may be handed to the desktop
    bool service; // may be requested
};

// Pads a fixed https prefix with 'a' up to the requested total length; the prefix is 20
// characters, so 2048 appends 2028 letters. Everything is ASCII, so characters and bytes agree.
juce::String longAddress (int bytes)
{
    const juce::String start ("https://example.com/");
    return start + juce::String::repeatedString ("a", bytes - start.length());
}

const AddressCase addressCases[] = {
    { "https with path", "https://example.com/downloads", true, true },
    { "https with port", "https://example.com:8443/a/b-c_d.e~f", true, true },
    { "query and escapes", "https://example.com/p?x=1&y=a+b%20c", true, true },
    { "root path", "https://example.com/", true, true },
    { "no path", "https://example.com", false, false },
    { "http", "http://example.com/downloads", false, false },
    { "http on loopback is only for the service", "http://127.0.0.1:8080/api/updates", false, true },
    { "http on localhost", "http://localhost:1/api/updates", false, true },
    { "http on a host named like loopback", "http://127.0.0.1.example.com/x", false, false },
    { "upper-case scheme", "HTTPS://example.com/", false, false },
    { "javascript", "javascript:alert(1)", false, false },
    { "javascript with slashes", "javascript://example.com/%0Aalert(1)", false, false },
    { "file", "file:///etc/passwd", false, false },
    { "space", "https://example.com/a b", false, false },
    { "double quote", "https://example.com/a\"b", false, false },
    { "single quote", "https://example.com/a'b", false, false },
    { "backtick", "https://example.com/`id`", false, false },
    { "command substitution", "https://example.com/$(id)", false, false },
    { "dollar", "https://example.com/$HOME", false, false },
    { "semicolon", "https://example.com/a;id", false, false },
    { "pipe", "https://example.com/a|id", false, false },
    { "ampersand in the path", "https://example.com/a&id", false, false },
    { "newline", "https://example.com/a\nb", false, false },
    { "carriage return", "https://example.com/a\rb", false, false },
    { "tab", "https://example.com/a\tb", false, false },
    { "backslash", "https://example.com/a\\b", false, false },
    { "fragment", "https://example.com/a#b", false, false },
    { "user name", "https://user@example.com/", false, false },
    { "bad escape", "https://example.com/%zz", false, false },
    { "cut escape", "https://example.com/%4", false, false },
    { "port zero", "https://example.com:0/", false, false },
    { "port too large", "https://example.com:65536/", false, false },
    { "empty port", "https://example.com:/", false, false },
    { "empty label", "https://example..com/", false, false },
    { "hyphen at label start", "https://-example.com/", false, false },
    { "bracketed address", "https://[::1]/", false, false },
    { "non-ASCII host", juce::String::fromUTF8 ("https://ex\xc3\xa4mple.com/"), false, false },
    { "non-ASCII path", juce::String::fromUTF8 ("https://example.com/\xc3\xa4"), false, false },
    { "2048 bytes", longAddress (2048), true, true },
    { "2049 bytes", longAddress (2049), false, false },
    { "empty", "", false, false },
};
} // namespace

TEST (WebAddress, OnlyStrictAddressesPass)
{
    for (const auto& c : addressCases)
    {
        EXPECT_EQ (isSafeBrowserAddress (c.address), c.browser) << c.what;
        EXPECT_EQ (isAllowedServiceAddress (c.address), c.service) << c.what;
    }
}

TEST (WebAddress, RedirectsKeepTheServiceScheme)
{
    struct Case
    {
        const char* what;
        juce::String from, to;
        bool followed;
    };

    // A redirect is followed only when the source is an allowed service address, the target is
    // too, and both use the same scheme. So an https service can never be redirected onto loopback
    // http, and loopback http cannot move to https.
    const Case cases[] = {
        { "https to https", "https://updates.example.com/api/updates", "https://cdn.example.net/api/v2", true },
        { "https to http on loopback", "https://updates.example.com/api/updates", "http://127.0.0.1:8080/admin", false },
        { "https to http on localhost", "https://updates.example.com/api/updates", "http://localhost:631/jobs", false },
        { "https to http elsewhere", "https://updates.example.com/api/updates", "http://example.com/api", false },
        { "loopback http to loopback http", "http://127.0.0.1:40000/api/updates", "http://127.0.0.1:40001/moved", true },
        { "loopback http to localhost http", "http://127.0.0.1:40000/api/updates", "http://localhost:40000/moved", true },
        { "loopback http to https", "http://127.0.0.1:40000/api/updates", "https://updates.example.com/api", false },
        { "loopback http to http elsewhere", "http://127.0.0.1:40000/api/updates", "http://example.com/api", false },
        { "to an unsafe address", "https://updates.example.com/api/updates", "https://example.com/$(id)", false },
        { "from an address that is not allowed", "http://example.com/api/updates", "http://example.com/moved", false },
        { "from an unsafe https address", "https://example.com/$(id)", "https://example.com/moved", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAllowedRedirect (c.from, c.to), c.followed) << c.what;
}

TEST (WebAddress, DownloadsPageIsOnTheServiceHostOverHttps)
{
    EXPECT_EQ (downloadsPageFor ("https://updates.example.com/api/updates"), "https://updates.example.com/downloads");
    // A loopback http service still yields an https downloads page, keeping its host and port.
    EXPECT_EQ (downloadsPageFor ("http://127.0.0.1:4000/api/updates"), "https://127.0.0.1:4000/downloads");
    // A service address that fails the service check yields an empty string rather than a page.
    EXPECT_EQ (downloadsPageFor ("http://example.com/api/updates"), "");
}

TEST (UpdateCardOpener, OpensOnlySafePagesAndFallsBackOtherwise)
{
    const juce::String fallback ("https://updates.example.com/downloads");

    for (const auto& c : addressCases)
    {
        // A fresh card for each row keeps clicks from earlier rows out of the recorded list.
        UpdateCard card (juce::Colours::orange);
        card.fallbackPage = fallback;

        juce::StringArray opened;
        // Returning true reports that the open succeeded.
        card.opener = [&opened] (const juce::String& address) {
            opened.add (address);
            return true;
        };

        UpdateInfo info;
        info.latestVersion = "2.0";
        info.currentVersion = "1.3.12";
        info.pageUrl = c.address;
        card.setInfo (info, true);
        card.downloadButton.triggerClick();
        // Runs any work the click posted to the message loop before the assertions read the
        // recorded list.
        onyx::test::dispatchPendingMessages();

        // ASSERT stops this row before opened[0] is read from an empty list.
        ASSERT_EQ (opened.size(), 1) << c.what;
        EXPECT_EQ (opened[0], c.browser ? c.address : fallback) << c.what;
    }
}

TEST (UpdateCardOpener, EmptyPageOpensTheDownloadsPageAndAnUnsafeFallbackNothing)
{
    UpdateCard card (juce::Colours::orange);
    juce::StringArray opened;
    card.opener = [&opened] (const juce::String& address) {
        opened.add (address);
        return true;
    };

    card.fallbackPage = "https://updates.example.com/downloads";
    // The page address was never set, so the fallback is what gets opened.
    card.openDownloadPage();
    EXPECT_EQ (opened, juce::StringArray ({ "https://updates.example.com/downloads" }));

    // A fallback that fails the safety check is not opened at all, so the list keeps only its
    // earlier entry.
    card.fallbackPage = "https://x/$(id)";
    card.openDownloadPage();
    EXPECT_EQ (opened.size(), 1);
}
