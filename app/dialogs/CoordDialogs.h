#pragma once
// "Coordinate System" (the user's display system and degree format) and "Edit Coordinates"
// (one position typed in any preset system, converted to WGS84), each a logic class over
// the shared coordinate converter with a thin Qt form; and the WGS84 position in the middle
// of a map control. Positions are always kept as WGS84 degrees; not-a-number marks a
// position that is not set.

#include "model/KartivaGPSIntf.h"
#include "model/KartivaMapIntf.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TUserSettings;

extern const char* const SCoordSystemTitle;   // "Coordinate System"
extern const char* const SEditCoordTitle;     // "Edit Coordinates"
extern const char* const SCoordDisplayNote;   // "Please note: The settings of the coordinate system ..."
extern const char* const SInvalidCoordinates; // "Invalid coordinates.\r\nValues for latitude must be ..."
constexpr int CoordSystemHelpContext = 92;
constexpr int EditCoordHelpContext = 34;

// The items of cbWgsFormat: decimal degrees, degrees and decimal minutes, degrees, minutes
// and seconds.
QStringList DegreeFormatItems();

// The edit texts of the degree formats and of projected values, in the user's locale:
// "#00.00000°" of degrees, "#00°00.000'" and "#00°00'00.0\"" of the packed values the
// converter gives, "######0.00m" of metres.
QString FormatDecimalDegrees(double Degrees);
QString FormatPackedMinutes(double Packed);
QString FormatPackedSeconds(double Packed);
QString FormatMetres(double Metres);

// The system choice both dialogs share: "WGS 1984" with a degree format, or a projection
// and its datum from the converter's preset list.
class TCoordSystemChoice {
public:
    bool Projected = false;
    QStringList Projections;
    QString Projection;  // empty: none chosen
    QStringList Datums;  // of Projection; a blank name is a datum too
    int DatumIndex = -1; // -1: none chosen
    int Format = 0;      // -1: none

    bool HasDatum() const { return DatumIndex >= 0 && DatumIndex < Datums.size(); }
    QString Datum() const { return HasDatum() ? Datums.at(DatumIndex) : QString(); }
    // Lists the projections and selects the system of the CoordSystem setting: a number of
    // 1 or more names an EPSG code, anything else (also "WGS 1984|WGS 1984") is WGS84.
    void Load(ICoordConv* Conv, const QString& CoordSystem, int CoordFormat, bool NonBlankDatums);
    // Lists the datums of Name; NonBlankOnly drops empty names; SelectFirst chooses the
    // first, else none.
    void ChooseProjection(ICoordConv* Conv, const QString& Name, bool NonBlankOnly, bool SelectFirst);
    // "-1" for WGS84 or while projection and datum are not both chosen, else the EPSG code.
    QString Epsg(ICoordConv* Conv) const;
};

class TCoordSystemLogic {
public:
    TCoordSystemLogic(ICoordConv* Conv, TUserSettings* Settings) : conv_(Conv), settings_(Settings) {}

    TCoordSystemChoice System;
    bool FocusProjection = false; // which box takes the focus when the dialog opens

    void Show();
    void SetProjected(bool Value) { System.Projected = Value; }
    void SetProjection(const QString& Name);
    void SetDatumIndex(int Index) { System.DatumIndex = Index; }
    void SetDatum(const QString& Name) { SetDatumIndex(int(System.Datums.indexOf(Name))); }
    void SetFormat(int Index) { System.Format = Index; }
    bool OkEnabled() const;
    // CoordSystem ("-1" or the EPSG code) and CoordFormat in one settings update.
    void Confirm();

private:
    ICoordConv* conv_;
    TUserSettings* settings_;
};

class TEditCoordLogic {
public:
    TEditCoordLogic(ICoordConv* Conv, TUserSettings* Settings) : conv_(Conv), settings_(Settings) {}

    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    double Latitude = NaN;
    double Longitude = NaN;
    TCoordSystemChoice System;
    QString Epsg = QStringLiteral("-1");
    int FormatTag = 0;   // the format the edits were last written in
    bool Busy = false;
    bool FocusProjection = false;

    // What the form shows.
    QString FirstText, SecondText;   // the two edits
    QString FirstLabel, SecondLabel; // "Latitude:"/"Longitude:" or "Right value:"/"Top value:"
    QString WGS84Text;               // next to "WGS84:"
    QString CurrentViewText;         // next to "Current view:"

    void Show(double Lat, double Lon);
    void SetProjected(bool Value);
    void SetProjection(const QString& Name);
    void SetDatumIndex(int Index);
    void SetDatum(const QString& Name) { SetDatumIndex(int(System.Datums.indexOf(Name))); }
    void SetFormat(int Index);
    // The user typed; nothing is read before the edit is left.
    void SetTexts(const QString& First, const QString& Second)
    {
        FirstText = First;
        SecondText = Second;
    }
    void LeaveEdit();
    bool Valid() const { return !std::isnan(Latitude) && !std::isnan(Longitude); }
    bool OkEnabled() const { return Valid(); }
    // OK: reads the edits; true when the position lies in the ranges, else the message
    // through the dialog service.
    bool Confirm();

private:
    void SystemChanged();
    void Configure();
    void ReadEdits(int Format);
    void WriteEdits();
    void UpdateLabels();

    ICoordConv* conv_;
    TUserSettings* settings_;
};

class TCoordSystemDlg : public QDialog {
public:
    TCoordSystemDlg(TCoordSystemLogic& Logic, QWidget* Owner);

    QRadioButton* rbWGS84;
    QRadioButton* rbProjection;
    QLabel* lblWgsFormat;
    QComboBox* cbWgsFormat;
    QLabel* lblProjection;
    QComboBox* cbProjection;
    QLabel* lblDatum;
    QComboBox* cbDatum;
    QLabel* lblNote;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

private:
    void Refresh();
    TCoordSystemLogic& logic_;
    bool updating_ = false;
};

class TEditCoordDlg : public QDialog {
public:
    TEditCoordDlg(TEditCoordLogic& Logic, const QString& Caption, QWidget* Owner);

    QRadioButton* rbWGS84;
    QRadioButton* rbProjection;
    QLabel* lblWgsFormat;
    QComboBox* cbWgsFormat;
    QLabel* lblProjection;
    QComboBox* cbProjection;
    QLabel* lblDatum;
    QComboBox* cbDatum;
    QLabel* lblFirstValue;
    QLineEdit* txtFirstValue;
    QLabel* lblSecondValue;
    QLineEdit* txtSecondValue;
    QLabel* lblWGS84Value;
    QLabel* lblCurrentViewValue;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

private:
    void Refresh();
    void PassTexts();
    TEditCoordLogic& logic_;
    bool updating_ = false;
};

// True when closed with OK (the settings then hold the new system).
bool ExecuteCoordSystemDlg(QWidget* Owner);
// Caption as the window title; on OK the edited position is written back.
bool ExecuteEditCoordDlg(QWidget* Owner, const QString& Caption, double& Latitude, double& Longitude);

// The control's position for the pixel (Width div 2, Height div 2) of its Width x Height.
void GetMapCenterWGS84(IKorMapControl* MapControl, int Width, int Height, double& Latitude, double& Longitude);
