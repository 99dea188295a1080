#include "PropertiesXml.h"

#include "CheckedXml.h"
#include "FileReading.h"
#include "FileSystemCalls.h"
#include "KeptAside.h"
#include "XmlGate.h"
#include "XmlOneLine.h"

#include <cerrno>

namespace tessel::files
{

namespace
{
    // The framework's properties file hands a value to its XML reader (when a caller asks for
    // it as XML, and at every save, to decide whether to write it as an element), and that
    // reader finds an element only after white space, comments and processing instructions:
    // a text that begins otherwise never gets past its first look.
    bool frameworkReadsAsXml (const juce::String& value)
    {
        return value.trimStart().startsWithChar ('<');
    }

    // A value the framework's reader would parse: the gate must take it, and what the reader
    // makes of it the framework must be able to write on one line, as it does when it reads the
    // file back.
    bool isSafeAsXml (const juce::String& value)
    {
        const auto text = value.toStdString();

        if (! isAcceptedXml (text))
            return false;

        const auto element = parseCheckedXml (text);
        return element == nullptr || frameworkWritesOnOneLine (*element);
    }

    // The document the framework's properties file writes for these values: each value that its
    // reader takes as XML as the element, the others as a "val" attribute, in its usual layout.
    juce::XmlElement writtenByFramework (const juce::StringPairArray& values)
    {
        juce::XmlElement document ("PROPERTIES");

        for (int i = 0; i < values.size(); ++i)
        {
            auto* entry = document.createNewChildElement ("VALUE");
            entry->setAttribute ("name", values.getAllKeys()[i]);
            const auto& value = values.getAllValues()[i];

            if (auto element = frameworkReadsAsXml (value) ? parseCheckedXml (value.toStdString()) : nullptr)
                entry->addChildElement (element.release());
            else
                entry->setAttribute ("val", value);
        }

        return document;
    }

    void addElementsOf (const juce::XmlElement& element, XmlDocumentSize& size)
    {
        if (element.isTextElement())
            return;

        ++size.elements;

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            ++size.attributes;
            size.references += escapedAttributeSize (element.getAttributeValue (i)).references;
        }

        for (const auto* child : element.getChildIterator())
            addElementsOf (*child, size);
    }

    // The document of the values other than the program's own, with room for those: theirs as
    // read, or the room kept for them where that is larger.
    bool leavesRoomFor (const OwnSettingsValues& own, const juce::StringPairArray& values)
    {
        juce::StringPairArray others (false), ownValues (false);

        for (int i = 0; i < values.size(); ++i)
            (own.keys.contains (values.getAllKeys()[i]) ? ownValues : others).set (values.getAllKeys()[i], values.getAllValues()[i]);

        const auto rest = sizeWrittenByFramework (others);
        const auto theirs = sizeWrittenByFramework (ownValues);

        return rest.bytes + std::max (theirs.bytes, own.room.bytes) <= kMaxXmlDocumentBytes
               && rest.elements + std::max (theirs.elements, own.room.elements) <= kMaxXmlElements
               && rest.attributes + std::max (theirs.attributes, own.room.attributes) <= kMaxXmlAttributes
               && rest.references + std::max (theirs.references, own.room.references) <= kMaxXmlReferences;
    }

    // A check that ends before anything is moved.
    SettingsFileCheck ended (FrameworkSettingsFile outcome, SettingsFileProblem problem = SettingsFileProblem::none, int readError = 0)
    {
        SettingsFileCheck check;
        check.outcome = outcome;
        check.problem = problem;
        check.readError = readError;
        return check;
    }

    // The framework's properties file first reads this much of the file, to find the root's name
    // (XmlDocument::getDocumentElement (true)), and reads no value of a file whose root's start
    // tag it cannot read to its end there.
    constexpr std::size_t frameworksFirstLookBytes = 8192;

    // Where the root's start tag ends, in a document the gate took: after the declaration (which
    // holds no "<" or ">") and white space, the first ">" outside quotes.
    std::size_t endOfRootStartTag (std::string_view text)
    {
        std::size_t position = text.substr (0, 5) == "<?xml" ? text.find ("?>") + 2 : 0;
        char quote = 0;

        for (position = text.find ('<', position); position < text.size(); ++position)
        {
            const auto c = text[position];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                return position + 1;
            }
        }

        return text.size();
    }
}

XmlDocumentSize sizeWrittenByFramework (const juce::StringPairArray& values)
{
    const auto document = writtenByFramework (values);
    XmlDocumentSize size;
    size.bytes = document.toString().getNumBytesAsUTF8();
    addElementsOf (document, size);
    return size;
}

std::unique_ptr<juce::XmlElement> parsePropertiesXml (std::string_view bytes)
{
    auto document = parseCheckedXml (bytes);

    if (document == nullptr || document->getTagName() != "PROPERTIES")
        return {};

    return document;
}

juce::StringPairArray propertiesValues (const juce::XmlElement& document)
{
    juce::StringPairArray values (false);

    for (const auto* entry : document.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = entry->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        if (const auto* element = entry->getFirstChildElement())
            values.set (name, toOneLineXml (*element));
        else
            values.set (name, entry->getStringAttribute ("val"));
    }

    return values;
}

std::optional<juce::StringPairArray> valuesReadableByFramework (std::string_view bytes, const OwnSettingsValues& own)
{
    const auto document = parsePropertiesXml (bytes);

    if (document == nullptr || endOfRootStartTag (bytes) > frameworksFirstLookBytes)
        return std::nullopt;

    for (const auto* entry : document->getChildWithTagNameIterator ("VALUE"))
        if (const auto* element = entry->getFirstChildElement(); element != nullptr && ! frameworkWritesOnOneLine (*element))
            return std::nullopt;

    auto values = propertiesValues (*document);

    for (const auto& value : values.getAllValues())
        if (frameworkReadsAsXml (value) && ! isSafeAsXml (value))
            return std::nullopt;

    // Its own writer escapes what a file may hold as it is, so the file it saves can be longer
    // and hold more references than the one it read.
    if (! isAcceptedXml (writtenByFramework (values).toString().toStdString()))
        return std::nullopt;

    // The program adds its own values when it saves; the file it then writes must be taken too.
    if (! own.keys.isEmpty() && ! leavesRoomFor (own, values))
        return std::nullopt;

    return values;
}

SettingsFileCheck keepAsideWhatTheFrameworkCannotRead (const std::filesystem::path& settingsFile, const SettingsFileNeeds& needs)
{
    // Another start of the program may read the same file and move it away first; the path is
    // then looked at again, and holds nothing or what that start wrote since. A path that keeps
    // changing under us this often is left alone.
    constexpr int maxLooks = 8;
    SettingsFileCheck check;

    for (int look = 0; look < maxLooks; ++look)
    {
        std::string bytes;
        const auto status = readRegularFile (settingsFile, kMaxXmlDocumentBytes, bytes, kMaxXmlDocumentBytes);
        const auto readError = errno;
        check = {};

        switch (status)
        {
            case ReadStatus::missing:
                return ended (FrameworkSettingsFile::absent);
            case ReadStatus::ok:
                if (const auto values = valuesReadableByFramework (bytes, needs.own);
                    values && (! needs.valuesAreUsable || needs.valuesAreUsable (*values)))
                    return ended (FrameworkSettingsFile::readable);

                check.problem = SettingsFileProblem::damaged;
                break;
            case ReadStatus::tooLarge:
                check.problem = SettingsFileProblem::tooLarge;
                break;
            case ReadStatus::notRegularFile:
                return ended (FrameworkSettingsFile::mustNotRead, SettingsFileProblem::notRegularFile);
            case ReadStatus::failed:
                // Not opened, so its kind is not known yet: only a regular file is moved.
                if (! isRegularFile (settingsFile))
                {
                    std::error_code error;
                    const auto type = std::filesystem::status (settingsFile, error).type();

                    if (type == std::filesystem::file_type::not_found)
                        continue; // gone meanwhile

                    // Not even its kind can be had (a folder on the way that may not be searched).
                    const auto unknown = type == std::filesystem::file_type::none || type == std::filesystem::file_type::unknown;
                    return ended (FrameworkSettingsFile::mustNotRead,
                                  unknown ? SettingsFileProblem::unreadable : SettingsFileProblem::notRegularFile, readError);
                }

                check.problem = SettingsFileProblem::unreadable;
                check.readError = readError;
                break;
        }

        check.keptAs = moveAside (settingsFile);

        if (! check.keptAs.empty())
        {
            check.outcome = FrameworkSettingsFile::keptAside;
            return check;
        }

        if (errno != ENOENT)
        {
            check.outcome = FrameworkSettingsFile::mustNotRead;
            check.moveError = errno;
            return check;
        }
    }

    check.outcome = FrameworkSettingsFile::mustNotRead;
    return check;
}

} // namespace tessel::files
