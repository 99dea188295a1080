#pragma once

#include "editor/StandInView.h"

class OnyxSummingAudioProcessor;

/** The window of the master instance. For now it shows the Bus's backdrop and header. */
class BusView : public onyx::StandInView
{
public:
    explicit BusView (OnyxSummingAudioProcessor& processor);

private:
    OnyxSummingAudioProcessor& processor;
};
