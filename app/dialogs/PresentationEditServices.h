#pragma once
// What the presentation editors ask of the user beyond their own controls: a file to
// open, a coordinate pair, one category node, a message. The program answers with its
// dialogs; tests put a scripted double in its place.

#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <functional>

class TPresentationEditServices {
public:
    virtual ~TPresentationEditServices() = default;
    // The first chosen file, or empty on Cancel.
    virtual QString OpenFile(const QString& Title, const QString& Filter) = 0;
    // Latitude and Longitude in and out (not-a-number when not set); false on Cancel.
    virtual bool EditCoords(const QString& Title, double& Latitude, double& Longitude) = 0;
    // One node of Categories (the selection dialog's category bits); false on Cancel.
    virtual bool SelectCategory(const QString& Caption, IOrvelaDatabase* Album, uint8_t Categories,
                                const TCategoryNodeData* Preselect, TCategoryNodeData& Chosen) = 0;
    // A one-button message.
    virtual void Message(const QString& Text) = 0;
};

// The coordinate dialog as the editors reach it: "Edit Coordinates" until another runner is
// installed; none installs it again. Answers the previous runner.
using TEditCoordDlgRunner = std::function<bool(const QString& Title, double& Latitude, double& Longitude)>;
TEditCoordDlgRunner SetEditCoordDlgRunner(TEditCoordDlgRunner Runner);

// The program's own answers.
TPresentationEditServices& ProgramEditServices();

// "Latitude: 48,13743°\nLongitude: 11,57549°", or "[No coordinates assigned]".
QString CoordinatesText(const Variant& Latitude, const Variant& Longitude);
bool HasCoordinates(const Variant& Latitude, const Variant& Longitude);
// A number, or Null for not-a-number.
Variant CoordinateValue(double Value);
double CoordinateNumber(const Variant& Value);

// The open-file filter of the audio player: the formats of the codec definition file in
// the program folder, or a plain list when that cannot be read.
QString AudioFileFilter();
