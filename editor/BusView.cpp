#include "editor/BusView.h"

#include "editor/ModeTable.h"

BusView::BusView (OnyxSummingAudioProcessor& p)
    : StandInView (onyx::modeRow (1).accent, { 0.5f, 0.22f }, "BUS"), processor (p)
{
}
