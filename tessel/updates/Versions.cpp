#include "Versions.h"

namespace tessel::updates
{

namespace
{
    bool isDigitRun (const juce::String& part)
    {
        return part.isNotEmpty() && part.containsOnly ("0123456789");
    }

    // Numbers as long as the service cares to send: no conversion, so nothing can overflow.
    int compareDigitRuns (juce::String x, juce::String y)
    {
        x = x.trimCharactersAtStart ("0");
        y = y.trimCharactersAtStart ("0");

        if (x.length() != y.length())
            return x.length() < y.length() ? -1 : 1;

        const auto order = x.compare (y); // same length, digits only: text order is number order
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
} // namespace

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens (a.trim(), ".", "");
    partsB.addTokens (b.trim(), ".", "");

    const auto count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        const auto x = i < partsA.size() ? partsA[i].trim() : juce::String ("0");
        const auto y = i < partsB.size() ? partsB[i].trim() : juce::String ("0");

        if (isDigitRun (x) && isDigitRun (y))
        {
            if (const auto order = compareDigitRuns (x, y); order != 0)
                return order;
        }
        else if (x != y)
        {
            const auto order = x.compare (y);
            return order < 0 ? -1 : 1;
        }
    }

    return 0;
}

} // namespace tessel::updates
