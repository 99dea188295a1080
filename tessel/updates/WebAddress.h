#pragma once

#include <juce_core/juce_core.h>

namespace tessel::updates
{

/** The longest address the checker requests or hands to the desktop, in bytes. */
constexpr int maxAddressBytes = 2048;

/** True for an address of the form https://host[:port]/path[?query] made only of the strict
    character set below, at most maxAddressBytes long. Such an address can be handed to the
    desktop's browser launcher whatever that does with it (some pass it through a shell):

    - the scheme is exactly "https";
    - the host is dot-separated labels of ASCII letters, digits and inner hyphens (1 to 63
      bytes each, at most 253 in all); no user name, no bracketed address;
    - an optional port of 1 to 65535;
    - a path that starts with "/", made of letters, digits, "-", ".", "_", "~", "/" and "%"
      followed by two hex digits; an optional query after one "?" that may also hold "=", "&"
      and "+"; nothing else (no spaces, quotes, backticks, "$", parentheses, ";", "|", "<", ">",
      backslashes, "#", control or non-ASCII characters).

    Pure; any thread.
*/
bool isSafeBrowserAddress (const juce::String& address);

/** True for an update service address: as isSafeBrowserAddress, except that plain "http" is
    also allowed when the host is a loopback address (127.x.y.z or "localhost"), which only a
    test's own server on this machine uses. Pure; any thread.
*/
bool isAllowedServiceAddress (const juce::String& address);

/** True when a request to serviceAddress may follow a redirect to target: target is an allowed
    service address with the same scheme as serviceAddress, so a redirect never leaves https, and
    reaches plain http on this machine only from a service address that is itself loopback http.
    Pure; any thread.
*/
bool isAllowedRedirect (const juce::String& serviceAddress, const juce::String& target);

/** The maker's downloads page on the host of a service address: "https://" + its host and port
    + "/downloads"; empty when the service address is not allowed. Pure; any thread.
*/
juce::String downloadsPageFor (const juce::String& serviceAddress);

} // namespace tessel::updates
