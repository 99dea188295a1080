#pragma once

#include "KeptAside.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tessel::files
{

/** A settings document in the framework's XML properties layout (a "PROPERTIES" root holding
    "VALUE" elements), or null when the XML gate refuses the bytes or the root is another
    element. Any thread.
*/
std::unique_ptr<juce::XmlElement> parsePropertiesXml (std::string_view bytes);

/** The values of such a document, keyed by name (case counts), as the framework's properties
    file reads them: for each VALUE with a name, the element it holds as one line of text
    (toOneLineXml), or else its "val" attribute; a later VALUE of a name replaces an earlier one.
    Any thread.
*/
juce::StringPairArray propertiesValues (const juce::XmlElement& document);

/** The values of these bytes (as propertiesValues reads them) when the framework's own
    properties file may read them: it then reads them, reads any value as XML, and writes them
    again, without hanging or crashing, and what it writes is taken here again. That is: the gate
    takes the document and its root is "PROPERTIES"; every value held as an element is one the
    framework's one-line writer writes; every value the framework's XML reader would parse (one
    that begins with "<" after white space), the gate takes and that writer writes too; and the
    gate takes the document the framework writes of them. Nothing otherwise. Any thread.
*/
std::optional<juce::StringPairArray> valuesReadableByFramework (std::string_view bytes);

/** What a settings file came to before the framework's properties file reads it. */
enum class FrameworkSettingsFile
{
    absent,      // nothing there: the framework starts with defaults and creates the file
    readable,    // left as it is, for the framework to read
    keptAside,   // moved to keptAsidePath: the framework starts with defaults
    mustNotRead, // neither readable nor moved (a folder, a FIFO, no permission, a failed move):
                 // the framework's properties file must not be given this path at all
};

/** Checks the file at `settingsFile` before the framework's properties file reads it, and moves
    a file it may not read to keptAsidePath, replacing an earlier copy there: one larger than the
    XML gate reads, one valuesReadableByFramework refuses, or one whose values the caller's
    `valuesAreUsable` (when given) refuses, for what its own readers of them need. Never blocks
    on a FIFO or a device. Any thread.
*/
FrameworkSettingsFile keepAsideWhatTheFrameworkCannotRead (const std::filesystem::path& settingsFile,
                                                           const std::function<bool (const juce::StringPairArray&)>& valuesAreUsable = {});

} // namespace tessel::files
