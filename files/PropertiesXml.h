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

/** The bounds of the XML gate a document takes up, as the gate counts them. */
struct XmlDocumentSize
{
    std::size_t bytes = 0;
    int elements = 0;
    int attributes = 0;
    int references = 0; // in attribute values
};

/** The size of the document the framework's properties file writes of these values. Any thread. */
XmlDocumentSize sizeWrittenByFramework (const juce::StringPairArray& values);

/** The values a program writes into its settings file of its own at each save, replacing any of
    the file's values of these names, and the most that they take of the document written. */
struct OwnSettingsValues
{
    juce::StringArray keys; // case counts
    XmlDocumentSize room;
};

/** The values of these bytes (as propertiesValues reads them) when the framework's own
    properties file may read them: it then reads from them exactly these values, reads any value
    as XML, and writes them again, without hanging or crashing, and what it writes is taken here
    again, also once the program has added its `own` values. That is: the gate takes the document
    and its root is "PROPERTIES", whose start tag ends within the part the framework first reads
    to find the root; every value held as an element is one the framework's one-line writer
    writes; every value the framework's XML reader would parse (one that begins with "<" after
    white space), the gate takes and that writer writes too; the gate takes the document the
    framework writes of them; and that document, with the room of the `own` values in place of
    theirs (or theirs, where larger), stays within the gate's bounds. Nothing otherwise.
    Any thread.
*/
std::optional<juce::StringPairArray> valuesReadableByFramework (std::string_view bytes, const OwnSettingsValues& own = {});

/** What a settings file came to before the framework's properties file reads it. */
enum class FrameworkSettingsFile
{
    absent,      // nothing there: the framework starts with defaults and creates the file
    readable,    // left as it is, for the framework to read
    keptAside,   // moved to a kept-aside name: the framework starts with defaults
    mustNotRead, // neither readable nor moved (a folder, a FIFO, a device, a failed move): the
                 // framework's properties file must not be given this path at all
};

/** Why a settings file was not left for the framework to read. */
enum class SettingsFileProblem
{
    none,
    damaged,        // read, and refused by the checks
    tooLarge,       // larger than the XML gate reads
    unreadable,     // a regular file that could not be read (no permission, a read error)
    notRegularFile, // a folder, a FIFO, a device or a socket
};

/** The outcome of the check, with what a user is to be told of it. */
struct SettingsFileCheck
{
    FrameworkSettingsFile outcome = FrameworkSettingsFile::absent;
    SettingsFileProblem problem = SettingsFileProblem::none;
    std::filesystem::path keptAs; // where the file is now, when kept aside
    int readError = 0;            // errno of a read that failed
    int moveError = 0;            // errno of a move that failed
};

/** What a program that hands its settings file to the framework's properties file needs of the
    file beyond what the framework needs. */
struct SettingsFileNeeds
{
    OwnSettingsValues own;

    /** Whether the program's own readers of the values can take them; refuses the file when
        false. May be empty. */
    std::function<bool (const juce::StringPairArray&)> valuesAreUsable;
};

/** Checks the file at `settingsFile` before the framework's properties file reads it, and moves
    a file it may not read to the first free kept-aside name beside it (an earlier kept copy
    stays): one that cannot be read, one larger than the XML gate reads, one
    valuesReadableByFramework refuses (with the program's own values), or one whose values the
    program's `valuesAreUsable` refuses, for what its own readers of them need. A file that
    another start moves away meanwhile is looked at again. Never blocks on a FIFO or a device.
    Any thread.
*/
SettingsFileCheck keepAsideWhatTheFrameworkCannotRead (const std::filesystem::path& settingsFile, const SettingsFileNeeds& needs = {});

} // namespace tessel::files
