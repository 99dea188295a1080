#pragma once

#include <juce_core/juce_core.h>

namespace tessel::updates
{

/** What is known about the product's latest version: the last answer of the update service,
    or the copy cached in the per-user settings. A plain value; copied between threads under the
    checker's lock.
*/
struct UpdateInfo
{
    juce::String product;        ///< product code the answer is for
    juce::String currentVersion; ///< version of the running product
    juce::String latestVersion;  ///< latest version the service named; empty when none is known
    juce::String pageUrl;        ///< page the notice opens (checked again before opening); may be empty
    juce::String downloadUrl;    ///< download address for this platform; cached, never opened
    juce::int64 checkedAtMs = 0; ///< wall-clock ms since 1970 of the last successful check; 0 = never
};

} // namespace tessel::updates
