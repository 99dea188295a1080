#include "editor/ChannelView.h"

#include "editor/ModeTable.h"

ChannelView::ChannelView (OnyxSummingAudioProcessor& p)
    : StandInView (onyx::modeRow (0).accent, { 0.32f, 0.18f }, "CHANNEL"), processor (p)
{
}
