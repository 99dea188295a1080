#pragma once

namespace juce
{
// JUCE's own step of its message loop; tests call it to deliver posted messages (async updates,
// callAsync) on the test's message thread without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace onyx::test
{
/** Delivers every message already posted to this process's JUCE message queue. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace onyx::test
