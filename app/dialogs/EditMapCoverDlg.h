#pragma once
// "Map Section Properties": the editor of a map-section page of a presentation. The logic
// keeps the lists and choices of the form and writes everything into the page's settings;
// the form shows them.

#include "app/dialogs/PresentationEditServices.h"
#include "common/presentation/CoverConfig.h"
#include "model/presentation/MapEntries.h"

#include <QDialog>
#include <QList>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QGroupBox;

inline constexpr int MapSectionConfigKey = -2;

class TEditMapCoverLogic {
public:
    enum TMapItemKind { mkAutomatic, mkEntry, mkProjectEntry, mkProjectMarker };
    struct TMapItem {
        QString Text;
        TMapItemKind Kind = mkAutomatic;
        ComPtr<IMapEntry> Entry;
    };
    struct TScaleItem {
        QString Text;
        Variant SubMaps; // the row's list of sub-maps
    };
    struct TSpanItem {
        QString Text;
        int Object = 0; // sub-map index + 1
    };
    enum TItemsChoice { icNext, icUntilNext, icAll, icNone };

    TEditMapCoverLogic(IOrvelaDatabase* Album, bool IncludeGlobalMaps, const TMapEntryList& MapList,
                       IOrvelaCompositionItem* Item, const TMapEntryList& GlobalMaps,
                       TPresentationEditServices& Services);

    // Reads the item and fills every list (the form's show).
    void Load();
    // "Map section for the next" set from the stored count (first activation).
    void FirstActivate();

    bool ReadOnly() const { return readOnly_; }
    bool UseRoutes() const { return useRoutes_; }
    bool UseProjects() const { return useProjects_; }

    TCoverConfig& Config() { return *config_; }
    TMapSectionSettings& Settings() { return *config_->MapSection; }

    const QList<TMapItem>& MapItems() const { return maps_; }
    int MapIndex() const { return mapIndex_; }
    const QList<TScaleItem>& ScaleItems() const { return scales_; }
    int ScaleIndex() const { return scaleIndex_; }
    const QList<TSpanItem>& SpanItems() const { return spans_; }
    int SpanIndex() const { return spanIndex_; }

    void SelectMap(int Index);
    void SelectScale(int Index);
    void SelectSpan(int Index);

    // The "Items" group: the checked button and the number.
    TItemsChoice ItemsChoice() const { return itemsChoice_; }
    int ItemsNumber() const { return itemsNumber_; }
    void SetItems(TItemsChoice Choice, int Number, bool FromNumber);

    QString RouteText();
    void SelectRoute();
    void ClearRoute();

    QString AudioText() const;
    void SelectAudio(const QString& Filter);
    void ClearAudio();
    QString CoordsText() const;
    void AssignCoords();
    void ClearCoords();

    // OK: false keeps the dialog open.
    bool Ok();

    // Set by the form while it fills itself; the setters then store nothing.
    bool Loading = false;

private:
    void BuildMapList();
    bool BuildProjectEntry(const TCategoryNodeData& Choice);
    void ChooseProject();
    void BuildScaleList();
    void BuildSpanList();
    void StoreMapChoice();
    int ProjectEntryIndex() const;

    ComPtr<IOrvelaDatabase> album_;
    bool includeGlobal_;
    TMapEntryList mapList_;
    TMapEntryList globalMaps_;
    ComPtr<IOrvelaCompositionItem> item_;
    TPresentationEditServices& services_;
    std::unique_ptr<TCoverConfig> config_;
    TCategoryNodeData project_;
    ComPtr<IMapEntry> projectEntry_;
    bool readOnly_ = false;
    bool useRoutes_ = true;
    bool useProjects_ = true;
    QList<TMapItem> maps_;
    int mapIndex_ = -1;
    QList<TScaleItem> scales_;
    int scaleIndex_ = -1;
    QList<TSpanItem> spans_;
    int spanIndex_ = -1;
    TItemsChoice itemsChoice_ = icAll;
    int itemsNumber_ = 1;
    bool choosing_ = false;
};

// "1:25.000" or "Name (1:25.000)".
QString ScaleItemText(const Variant& Scale, const QString& Name);
// "(01.05.2020 - 31.08.2020)", or empty when both days are open.
QString SpanItemText(const Variant& FirstDay, const Variant& LastDay);

class TEditMapCoverDlg : public QDialog {
    Q_OBJECT
public:
    TEditMapCoverDlg(TEditMapCoverLogic& Logic, QWidget* Owner = nullptr);

    void ShowPage(int Page);
    void Refresh();

    QPushButton* btnPageGeneral;
    QPushButton* btnPageMapSection;
    QPushButton* btnPageDraw;
    QStackedWidget* pages;
    QWidget* pnGeneral;
    QWidget* pnMapSection;
    QWidget* pnDraw;
    QLineEdit* txtCoverTitle;
    QPlainTextEdit* txtCoverDescription;
    QLabel* txtCoverAudio;
    QPushButton* btnCoverTon;
    QPushButton* btnCoverTonDel;
    QLabel* lblCoords;
    QPushButton* btnCoords;
    QPushButton* btnCoordsDel;
    QGroupBox* grpMap;
    QComboBox* cbMapKarte;
    QComboBox* cbMapScale;
    QComboBox* cbMapRange;
    QCheckBox* chkCompleteMap;
    QSpinBox* ebOffset;
    QCheckBox* chkPreferProjectMap;
    QRadioButton* rbItemsNext;
    QSpinBox* txtItemsNext;
    QRadioButton* rbItemsUntilNext;
    QRadioButton* rbItemsAll;
    QRadioButton* rbItemsNone;
    QWidget* rowRoute;
    QLabel* txtMapRoute;
    QPushButton* btnMapRoute;
    QPushButton* btnMapRouteDel;
    QCheckBox* chkCompleteRoute;
    QRadioButton* rbDrawNone;
    QRadioButton* rbDrawThumbs;
    QRadioButton* rbDrawIcon;
    QSpinBox* ebThumbSize;
    QSpinBox* ebThumbFrameWidth;
    QComboBox* cbThumbFrameColor;
    QCheckBox* chkShowRoute;
    QSpinBox* ebRouteLineWidth;
    QComboBox* cbRouteColor;
    QSlider* slRouteOpactity;
    QLabel* lblRouteOpacityUnit;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillMapLists();
    void UpdateStates();
    void ItemsChanged(bool FromNumber);
    TEditMapCoverLogic& logic_;
    bool activated_ = false;
};

// Opens the editor for a map-section item; the dialog writes the item itself.
void ExecuteEditMapCoverDlg(IOrvelaDatabase* Album, const TMapEntryList& MapList, IOrvelaCompositionItem* Item,
                            QWidget* Owner);
