#pragma once

#include "editor/StandInView.h"

class OnyxSummingAudioProcessor;

/** The window of a track instance. For now it shows the Channel's backdrop and header. */
class ChannelView : public onyx::StandInView
{
public:
    explicit ChannelView (OnyxSummingAudioProcessor& processor);

private:
    OnyxSummingAudioProcessor& processor;
};
