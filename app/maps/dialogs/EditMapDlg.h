#pragma once
// "Configure Map": the properties of one map (use, name, coordinate system, the map
// sections with dates, scale, zoom and reference data) edited on a private copy of its
// description, and ExecuteEditMapDlg, which shows it and stores the map afterwards as a
// global, album or project map. TEditMapLogic holds the dialog's state and commands;
// TEditMapDlg is the form over it.

#include "model/KartivaMapIntf.h"
#include "platform/com/ComPtr.h"
#include "platform/rtl/SysUtils.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IMapEntry;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;

extern const char* const SRasterModuleGuid; // "02E66535-802E-4D46-816D-16E29225B15A"
extern const char* const SVectorModuleGuid; // "9E06C1AB-89BD-4D6D-A0DC-954A8B2DFA0D"
extern const char* const SCadModuleGuid;    // "9395D83F-D9A8-4350-A85E-EBD0AE645EDC"
extern const char* const SNoGeoreference;   // "< no georeference >"
extern const char* const SErrorCopyingMap;  // "Error copying map."
extern const char* const SErrorLoadingMap;  // "Error loading map."
// The history keys of the vector reference fields.
extern const char* const SOffsetXHistoryKey;
extern const char* const SOffsetYHistoryKey;
extern const char* const SScalingHistoryKey;

// Use kinds, the map node kinds of the category trees.
constexpr uint8_t mkGlobal = 4;
constexpr uint8_t mkAlbum = 5;
constexpr uint8_t mkProject = 6;

struct TMultiMapEntry {
    int64_t Scale = 0;
    QString Name;
    int Index = 0;
    TDateTime FromDate = 0;
    TDateTime ToDate = 0;
};

// Corner fields in the order x, y of top left, top right, bottom left, bottom right.
enum TCornerField { cfTLX, cfTLY, cfTRX, cfTRY, cfBLX, cfBLY, cfBRX, cfBRY };
// Vector fields: offset x, y, scaling x, y, rotation x, y.
enum TVectorField { vfOffsetX, vfOffsetY, vfScaleX, vfScaleY, vfRotateX, vfRotateY };

class TEditMapLogic {
public:
    // Set by the caller before Show.
    IOrvelaDatabase* Database = nullptr;
    QList<ComPtr<IMapEntry>> AlbumMapEntries;
    TMapConfigReader* Reader = nullptr;
    uint8_t UseKind = mkGlobal;
    bool SaveInAlbumFolder = true;
    int ProjectId = -1;
    bool MultiTile = false;
    bool UseProjects = true; // the project choice is offered

    ComPtr<IXMLKartivaMap> WorkingDescription;
    bool Changed = false;
    int LoadingCount = 0;

    // The controls' values.
    uint8_t Use = mkGlobal;
    bool AlbumSaveInFolder = false;
    bool ProjectSaveInFolder = false;
    int SelectedProject = -1; // the selected project node's id, -1 for none
    QString MapName;
    QString MapDescription;
    std::vector<TMultiMapEntry> Entries;
    int Chosen = -1;
    QString SectionName;
    QString SectionDescription;
    QString FromText;
    QString ToText;
    bool RestrictValidity = false;
    QString ScaleText;
    int ZoomOut = 5;
    int ZoomIn = 5;
    QString ZoomOutLabel;
    QString ZoomInLabel;
    bool ZoomEnabled = true;
    QString Corner[8];
    QString Vector[6];
    QStringList Projections;
    QStringList Datums;
    QString Projection; // the chosen texts; empty for none
    QString Datum;
    QString AreaText;
    int Page = 0; // 0 "Usage", 1 "Common", 2 "Georeference", 3 "Settings"
    int SectionTab = 0; // 0 "Common", 1 "Scale", 2 "Calibrate"

    // The calibration dialog: answers true on OK and puts the description it returns into
    // the argument.
    std::function<bool(TEditMapLogic& Logic, ComPtr<IXMLKartivaMap>& Description)> Calibration;
    // Whoever shows the logic refreshes its controls.
    std::function<void()> OnChanged;

    bool IsRaster() const;
    bool IsVector() const;
    QStringList OfferedPages() const;

    void Show();
    void LoadDescription();
    void ShowMapSection(int ListIndex);
    void ShowCoordinateSystem();
    void SelectSection(int ListIndex);
    void SetUse(uint8_t Kind);
    void SelectProject(int Id);
    void SectionNameChanged();
    void SectionDescriptionChanged();
    void FromChanged();
    void ToChanged();
    // Raises the conversion error for a text that is no date.
    void ValidityExit();
    // The date dialog's choice for "From:" or "To:".
    void DateChosen(bool From, TDateTime Value);
    void ScaleChanged();
    void ZoomChanged();
    void RefChanged();
    void ProjectionChanged();
    void DatumChanged();
    void AddSection();
    void DeleteSection();
    void Calibrate();
    void ClearAllReferences();
    // Raises the overlap and conversion errors; true when the dialog may close.
    bool Ok();
    void Cancel();

    // Command states.
    bool AlbumUseEnabled() const { return Database != nullptr; }
    bool AlbumSaveEnabled() const { return Use == mkAlbum && !MultiTile; }
    bool ProjectSaveEnabled() const { return Use == mkProject && !MultiTile; }
    bool ProjectTreeEnabled() const { return !MultiTile; }
    bool SectionEnabled() const { return Chosen >= 0; }
    bool DatesEnabled() const { return RestrictValidity && Chosen >= 0; }
    bool DatumEnabled() const { return !Projection.isEmpty() && Projection != QLatin1String(SNoGeoreference); }
    bool OkEnabled() const;

    // The label texts of the zoom rows for a scale and factor.
    static QString ZoomOutText(int64_t Scale, int Factor);
    static QString ZoomInText(int64_t Scale, int Factor);
    // "From:" and "To:" display texts, empty for 0.
    static QString DateText(TDateTime Value);

private:
    IXMLMap* ChosenMap() const;
    void Update();
    void StoreScale();
    void ApplyChanges();
    void CheckValidityOverlap();
    void DefaultGeoreference();
    void LeaveDate(QString& Text, TDateTime& Value);
    ComPtr<IXMLMap> chosenMap_;
};

class TEditMapDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditMapDlg(TEditMapLogic& Logic, QWidget* Owner = nullptr);
    // Refreshes every control from the logic.
    void Refresh();

    TEditMapLogic& logic;
    QListWidget* bar;
    QStackedWidget* pages;
    QRadioButton* rbGlobal;
    QRadioButton* rbAlbum;
    QRadioButton* rbProject;
    QCheckBox* chkAlbumSave;
    QCheckBox* chkProjectSave;
    QTreeWidget* trvUseProject;
    QLineEdit* txtCommonName;
    QLineEdit* txtCommonDesc;
    QComboBox* cbCoordSysProjection;
    QComboBox* cbCoordSysDatum;
    QLabel* lblArea;
    QComboBox* cbMapViewSelect;
    QPushButton* btnMapViewAdd;
    QPushButton* btnMapViewDel;
    QTabWidget* tabs;
    QLineEdit* txtMapCommonName;
    QLineEdit* txtMapCommonDesc;
    QLineEdit* txtFrom;
    QLineEdit* txtTo;
    QCheckBox* chkRestrict;
    QLineEdit* txtScale;
    QSpinBox* spnZoomOut;
    QSpinBox* spnZoomIn;
    QLabel* lblZoomOut;
    QLabel* lblZoomIn;
    QWidget* rasterPanel;
    QWidget* vectorPanel;
    QLineEdit* corner[8];
    QComboBox* vector[6];
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    // Runs a command; an error is shown and the dialog stays.
    void Run(const std::function<void()>& Command);
    bool refreshing_ = false;
};

// Shows the properties of a map (asking for a map file first when Reader is none) and
// stores the map in the chosen place. True when the dialog was confirmed and the map
// stored; a reader made here is handed back once the dialog was confirmed.
bool ExecuteEditMapDlg(QWidget* Owner, IOrvelaDatabase* Database, const QList<ComPtr<IMapEntry>>& AlbumMapEntries,
                       std::unique_ptr<TMapConfigReader>& OwnReader, TMapConfigReader*& Reader, uint8_t& UseKind,
                       int& ProjectId);

// How ExecuteEditMapDlg shows the dialog: answers true for OK. Tests set the logic's
// values and call its commands instead; none: the form, modally.
using TEditMapRunner = std::function<bool(TEditMapLogic& Logic)>;
TEditMapRunner SetEditMapRunner(TEditMapRunner Runner);

// The names of the files the description lists, relative to their map folders; false with
// the first one that would leave its folder (".." or an absolute name).
bool MapFileNamesInside(IXMLKartivaMap* Description, QString& Offending);
