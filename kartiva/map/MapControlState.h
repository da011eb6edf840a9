#pragma once
// What the map control saves after a small block of its own: the fourteen values in the
// tagged value format, and the process-wide lists by which navigators and controls find
// each other. Identifiers come from a counter, so two controls of one process never share
// one, also when both were loaded from the same saved state.

#include "common/base/XClasses.h"

#include <cstdint>
#include <optional>

class IKorMapControl;
class IKorMapNavigator;

struct TMapControlState {
    int32_t Version = 1;
    int32_t Scale = 1000000;
    double MapPosX = 0, MapPosY = 0;
    bool ShowMaps = true;
    int32_t MaxLastViews = 100;
    int32_t GPSMode = 0;
    int32_t GPSUpdateInterval = 1000;
    bool GPSTracking = false;
    bool ShowGPSTrace = false;
    bool ShowNavZones = false;
    bool ShowWaitMessage = true;
    bool CanZoomByMouse = true;
    int32_t MapControlID = 0;
    int32_t Width = 0, Height = 0; // the window size of the own block
};

// The own block (a list of the window size), then the fourteen values.
void WriteMapControlState(TStream& Stream, const TMapControlState& State);

// The values read, each set as it is read; reading stops silently at the first value
// that is missing or of another kind. Answers how many of the fourteen were read.
int ReadMapControlState(TStream& Stream, TMapControlState& State);

namespace kartivamap {

// The list of map controls: Add hands out a fresh identifier.
int32_t AddMapControl(IKorMapControl* Control);
void RemoveMapControl(IKorMapControl* Control);
// The identifier a loaded control takes: Wanted, unless another control holds it, then
// a fresh one. Later fresh identifiers stay above every one taken.
int32_t ClaimMapControlID(IKorMapControl* Control, int32_t Wanted);
IKorMapControl* FindMapControl(int32_t Id);

// The list of navigators, each with the identifier of the control it is bound to.
void AddMapNavigator(IKorMapNavigator* Navigator);
void RemoveMapNavigator(IKorMapNavigator* Navigator);
IKorMapNavigator* FindMapNavigator(int32_t MapControlId);

} // namespace kartivamap
