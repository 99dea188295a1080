#include "PropertiesXml.h"

#include "CheckedXml.h"
#include "FileReading.h"
#include "FileSystemCalls.h"
#include "XmlGate.h"
#include "XmlOneLine.h"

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
    juce::String writtenByFramework (const juce::StringPairArray& values)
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

        return document.toString();
    }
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

std::optional<juce::StringPairArray> valuesReadableByFramework (std::string_view bytes)
{
    const auto document = parsePropertiesXml (bytes);

    if (document == nullptr)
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
    if (! isAcceptedXml (writtenByFramework (values).toStdString()))
        return std::nullopt;

    return values;
}

FrameworkSettingsFile keepAsideWhatTheFrameworkCannotRead (const std::filesystem::path& settingsFile,
                                                           const std::function<bool (const juce::StringPairArray&)>& valuesAreUsable)
{
    std::string bytes;
    const auto status = readRegularFile (settingsFile, kMaxXmlDocumentBytes, bytes, kMaxXmlDocumentBytes);

    switch (status)
    {
        case ReadStatus::missing:
            return FrameworkSettingsFile::absent;
        case ReadStatus::ok:
            if (const auto values = valuesReadableByFramework (bytes); values && (! valuesAreUsable || valuesAreUsable (*values)))
                return FrameworkSettingsFile::readable;

            break;
        case ReadStatus::tooLarge:
            break;
        case ReadStatus::notRegularFile:
        case ReadStatus::failed:
            return FrameworkSettingsFile::mustNotRead;
    }

    const auto aside = keptAsidePath (settingsFile);

    if (activeFileCalls().renameFile (settingsFile.c_str(), aside.c_str()) != 0)
        return FrameworkSettingsFile::mustNotRead;

    return FrameworkSettingsFile::keptAside;
}

} // namespace tessel::files
