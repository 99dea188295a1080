/*
 * Unit tests for the kestrel7 UI helpers: decimal parsing of environment values and their on/off
 * reading, reading environment variables with unset kept apart from empty, choosing a rendering
 * engine from a peer's offered names and two switches, editor sizing limits and accessible text.
 * The renderer tests read switches from the environment, then apply a choice to a live component
 * only once it has a window peer. Environment values are set per case through
 * ScopedEnvironmentVariable.
 */
#include "kestrel7/ui/EditorServices.h"
#include "kestrel7/ui/Platform.h"
#include "kestrel7/ui/RendererChoice.h"

#include "helpers/ScopedEnvironment.h"
#include "helpers/StubProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

using kestrel7::ui::RendererChoice;

namespace
{
// The smallest processor an editor can be made for.
using onyx::test::StubProcessor;

// Minimal concrete editor so setEditorSize can run on a real AudioProcessorEditor built around the
// stub processor.
class StubEditor : public juce::AudioProcessorEditor
{
public:
    explicit StubEditor (juce::AudioProcessor& p) : AudioProcessorEditor (p) {}
};

using ScopedEnvironmentVariable = onyx::test::ScopedEnvironment;

// True only when DISPLAY is set and non-empty, which the window-peer test needs before it calls
// addToDesktop.
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

TEST (Environment, SwitchValuesParseLikeStrtol)
{
    struct Case
    {
        // Optional, so an unset variable (nullopt) can be checked apart from an empty string.
        std::optional<std::string> value;
        long parsed;
        bool on;
    };
    // Parsing is decimal only: "0x10" stops at the 'x' and gives 0, and overflow clamps, so
    // "99999999999999999999999" gives LONG_MAX. A switch is on only when the parsed value is
    // non-zero, so "12abc" is on, while "yes", "" and " -0" are off.
    const Case cases[] = {
        { "1", 1, true },
        { " 2", 2, true },
        { "+1", 1, true },
        { "-1", -1, true },
        { "\t3", 3, true },
        { "12abc", 12, true },
        { "99999999999999999999999", LONG_MAX, true },
        { "0", 0, false },
        { "", 0, false },
        { "yes", 0, false },
        { std::nullopt, 0, false },
        { " -0", 0, false },
        { "abc12", 0, false },
        { "0x10", 0, false },
        { "+", 0, false },
    };

    for (const auto& c : cases)
    {
        // Label for failure output, with quotes so leading spaces and empty strings stay visible.
        const auto shown = c.value ? "'" + *c.value + "'" : std::string ("unset");
        EXPECT_EQ (kestrel7::ui::platform::parseEnvironmentInteger (c.value), c.parsed) << shown;
        EXPECT_EQ (kestrel7::ui::platform::isSwitchOn (c.value), c.on) << shown;
    }
}

TEST (Environment, UnsetAndEmptyStayApart)
{
    // The three blocks set this name to unset, to empty and to " 2" in turn, and each check runs
    // within its own block.
    constexpr const char* name = "KESTREL7_TEST_PROBE_VARIABLE";

    {
        ScopedEnvironmentVariable unset (name, nullptr);
        EXPECT_FALSE (kestrel7::ui::platform::readEnvironmentVariable (name).has_value());
    }
    {
        ScopedEnvironmentVariable empty (name, "");
        const auto value = kestrel7::ui::platform::readEnvironmentVariable (name);
        ASSERT_TRUE (value.has_value());
        EXPECT_TRUE (value->empty());
    }
    {
        ScopedEnvironmentVariable set (name, " 2");
        EXPECT_EQ (kestrel7::ui::platform::readEnvironmentVariable (name), std::optional<std::string> (" 2"));
    }

    // A null name yields no value rather than an empty one.
    EXPECT_FALSE (kestrel7::ui::platform::readEnvironmentVariable (nullptr).has_value());
}

TEST (RendererChoice, ChoosesAnEngineFromOfferAndSwitches)
{
    const juce::StringArray linuxEngines { "Software Renderer" };
    const juce::StringArray windowsEngines { "Software Renderer", "Direct2D" };
    const juce::StringArray macEngines { "Software Renderer", "CoreGraphics Renderer" };
    const juce::StringArray bothNative { "CoreGraphics Renderer", "Direct2D" };
    const juce::StringArray wrongCase { "software renderer", "direct2d" };
    const juce::StringArray none;

    struct Case
    {
        const char* what;
        // Binds to the named arrays above, which live for the whole test.
        const juce::StringArray& offered;
        bool native;
        bool force;
        int expected;
    };
    // Forcing software wins over native and picks the index of "Software Renderer". Asking for
    // native picks a native name, otherwise -1. Names match exactly, so lowercase offers never
    // match.
    const Case cases[] = {
        { "linux, default", linuxEngines, false, false, 0 },
        { "linux, native asked: none offered", linuxEngines, true, false, -1 },
        { "linux, forced", linuxEngines, false, true, 0 },
        { "linux, both", linuxEngines, true, true, 0 },
        { "windows, default", windowsEngines, false, false, 0 },
        { "windows, native", windowsEngines, true, false, 1 },
        { "windows, forced", windowsEngines, false, true, 0 },
        { "windows, forcing wins", windowsEngines, true, true, 0 },
        { "mac, native", macEngines, true, false, 1 },
        { "mac, default", macEngines, false, false, 0 },
        { "Direct2D preferred", bothNative, true, false, 1 },
        { "no software engine offered", bothNative, false, false, -1 },
        { "names match case-sensitively", wrongCase, true, false, -1 },
        { "names match case-sensitively, default", wrongCase, false, false, -1 },
        { "nothing offered", none, true, false, -1 },
        { "nothing offered, default", none, false, true, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RendererChoice::chooseEngine (c.offered, { c.native, c.force }), c.expected) << c.what;
}

TEST (RendererChoice, ReadsBothSwitchesFromTheEnvironment)
{
    struct Case
    {
        const char* native;
        const char* force;
        bool nativeOn;
        bool forceOn;
    };
    // " -2" turns the force switch on, since any non-zero value counts, while an empty native
    // value stays off.
    const Case cases[] = {
        { nullptr, nullptr, false, false },
        { "1", nullptr, true, false },
        { "yes", nullptr, false, false },
        { "1", "1", true, true },
        { "", " -2", false, true },
        { "0", "0", false, false },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironmentVariable native ("KESTREL7_ENABLE_NATIVE_RENDERER", c.native);
        ScopedEnvironmentVariable force ("KESTREL7_FORCE_SOFTWARE_RENDERER", c.force);
        const auto switches = RendererChoice::readSwitches();
        EXPECT_EQ (switches.enableNative, c.nativeOn) << (c.native ? c.native : "unset");
        EXPECT_EQ (switches.forceSoftware, c.forceOn) << (c.force ? c.force : "unset");
    }
}

TEST (RendererChoice, WaitsForAWindowAndDecidesOnce)
{
    juce::Component editor;
    editor.setSize (100, 80);
    RendererChoice choice;

    // Without a window peer there is nothing to apply to, so apply fails and no choice is
    // recorded.
    EXPECT_FALSE (choice.apply (editor)) << "no native window yet";
    EXPECT_FALSE (choice.isApplied());

    // The no-peer checks above run even without a display; only the peer part is skipped.
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    editor.addToDesktop (0);

    if (editor.getPeer() == nullptr)
        GTEST_SKIP() << "no window peer could be created";

    // Linux peers offer only the software renderer: asking for a native one finds none, leaves
    // the engine alone and still counts as the choice.
    EXPECT_TRUE (choice.apply (editor, { true, false }));
    // Once applied, the choice is final.
    EXPECT_TRUE (choice.isApplied());
    EXPECT_EQ (editor.getPeer()->getCurrentRenderingEngine(), 0);
    // Later calls return false whatever switches they pass.
    EXPECT_FALSE (choice.apply (editor));
    EXPECT_FALSE (choice.apply (editor, { false, true }));

    // Detach the window before the component goes out of scope.
    editor.removeFromDesktop();
}

TEST (EditorServices, EqualLimitsMakeTheEditorFixedSizeForTheHost)
{
    StubProcessor processor;

    struct Case
    {
        int minW, minH, maxW, maxH;
        bool hostResizable;
        int expectedMinW, expectedMaxW;
    };
    // Fixed size needs both dimensions equal: in the third case only the widths match, so the
    // editor stays resizable, yet the constrainer still pins the width to 500.
    const Case cases[] = {
        { 400, 300, 1200, 900, true, 400, 1200 },
        { 600, 400, 600, 400, false, 600, 600 },
        { 500, 300, 500, 700, true, 500, 500 },
    };

    for (const auto& c : cases)
    {
        // A fresh editor per case, so no size or constrainer state carries over.
        StubEditor editor (processor);
        kestrel7::ui::setEditorSize (editor, 640, 420, c.minW, c.minH, c.maxW, c.maxH);

        EXPECT_EQ (editor.getWidth(), 640);
        EXPECT_EQ (editor.getHeight(), 420);
        EXPECT_EQ (editor.isResizable(), c.hostResizable) << c.minW << "x" << c.minH;
        ASSERT_NE (editor.getConstrainer(), nullptr);
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), c.expectedMinW);
        EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), c.expectedMaxW);
    }
}

TEST (EditorServices, AnEmptyDescriptionKeepsTheOldOne)
{
    juce::Component component;

    kestrel7::ui::setAccessibleText (component, "Knob", "Turns things");
    EXPECT_EQ (component.getTitle(), "Knob");
    EXPECT_EQ (component.getDescription(), "Turns things");

    // The title is replaced, but an empty description leaves the earlier one in place.
    kestrel7::ui::setAccessibleText (component, "Dial", {});
    EXPECT_EQ (component.getTitle(), "Dial");
    EXPECT_EQ (component.getDescription(), "Turns things");
}
