#pragma once
// The controls of the album window's properties panel: built into the pages of pcEdit,
// they show what TAlbumPropertiesPanel holds and hand every edit to it.

#include <QObject>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QWidget;
class TAlbumFormLogic;

class TPropertiesPanelForm : public QObject {
    Q_OBJECT
public:
    // The six pages of pcEdit in their order.
    TPropertiesPanelForm(TAlbumFormLogic& Logic, QWidget* Common, QWidget* Organize, QWidget* Infos, QWidget* Gps,
                         QWidget* Metadata);

    // Shows the panel's state in the controls.
    void ShowPanel();

    QWidget* tsEditCommon;
    QWidget* tsEditOrganize;
    QLineEdit* txtPropsTitel;
    QLineEdit* txtPropsDatum;
    QToolButton* btnPropsDatum;
    QPlainTextEdit* txtPropsBeschr;
    QPlainTextEdit* txtPropsKeys;
    QLabel* lblFileNameValue;
    QPushButton* tbbEditSave;
    QPushButton* tbbEditCancel;
    QPlainTextEdit* txtPropsTags;
    QToolButton* btnPropsTags;
    QLineEdit* txtPropsFolder;
    QToolButton* btnPropsFolder;
    QLineEdit* txtPropsRoute;
    QToolButton* btnPropsRoute;
    QLineEdit* txtPropsProjekt;
    QToolButton* btnPropsProjekt;
    QCheckBox* chkPropsMarked;
    // The twin of chkPropsMarked for the picture tool bar; the window places it.
    QCheckBox* tbbPicMarked;
    // The Organize page's rows: themes, folder, route, project.
    QWidget* pnPropsOrg[4];
    QTreeWidget* lvPropsInfos;
    QTreeWidget* lvPropsGps;
    QTreeWidget* lvPropsMeta;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdateButtons();
    void ShowAssignmentRows();
    TAlbumFormLogic& logic_;
    bool showing_ = false;
    bool checkingDate_ = false; // the error box takes the focus and ends the edit again
};
