#pragma once
// The album window's properties panel without widgets: what its controls show for the
// selected pictures (cleared, one picture, several pictures), the edits the user made and
// writing them back. The form shows Panel in its controls after every fill (OnShow) and
// reports each edit here.
//
// Each editable field carries a tag: 0 it holds one picture's value or the user's text,
// 1 it shows the mixed marker "???". A field is written on save only when the user changed
// it, so saving one field never rewrites (or shortens) the others.

#include "model/OrvelaIntf.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TAlbumFormLogic;

extern const char* const SMixedValues;     // "???"
extern const char* const SSaveProperties;  // "Save properties"
extern const char* const SSaveForAll;      // "You have marked several pictures. Save entries for all pictures?"

using TPropertyRows = QList<QPair<QString, QString>>;

struct TPropertyField {
    QString Text;
    int Tag = 0;
    bool Changed = false;
};

enum class TPropertyEdit { Title, Date, Description };

// The check box "Mark picture": unchecked, checked or grey (several pictures).
enum class TMarkState { Unchecked, Checked, Grey };
TMarkState NextMarkState(TMarkState State, bool AllowGrey);

struct TPropertiesPanelState {
    bool CommonEnabled = false;
    bool OrganizeEnabled = false;
    TPropertyField Title, Date, Description;
    // The keywords being edited; KeywordsTag 0/1 replaces the pictures' lists on save,
    // 2 adds to them.
    QStringList Keywords;
    int KeywordsTag = 0;
    int KeywordsFieldTag = 0;
    bool KeywordsChanged = false;
    QString KeywordsText;
    TMarkState Marked = TMarkState::Unchecked;
    bool MarkedAllowGrey = false;
    QString Folder, Tags, Route, Project;
    QString FileName, FileNameHint;
    TPropertyRows Info, Gps, Meta;
};

// The display texts of one picture.
struct TPictureProperties {
    QString Title, Date, Description, Folder, Tags, Route, Project;
    QString File, Format, FileSize, Width, Height, Resolution, ColorDepth;
};

// The metadata rows of a picture file (empty when it cannot be read; rows read before a
// failure stay).
TPropertyRows MetadataRows(const QString& FileName);
// A number in its shortest general form with the user's decimal separator.
QString ShortNumber(double Value);

class TAlbumPropertiesPanel {
public:
    explicit TAlbumPropertiesPanel(TAlbumFormLogic& Logic) : logic_(Logic) {}

    TPropertiesPanelState Panel;
    // The form shows Panel; the date box takes the focus.
    std::function<void()> OnShow;
    std::function<void()> OnFocusDate;

    void UpdatePropertiesPanel();
    TPictureProperties GetPictureProperties(IOrvelaPicture* Picture);
    // Writes the panel to every selected picture. Raises when the date text is no date
    // (nothing written then).
    void SavePropertiesPanel(bool MarkedOnly);

    // The controls' change events.
    void Edited(TPropertyEdit Field, const QString& Text);
    void KeywordsEdited(const QStringList& Keywords, bool Add);
    // The date box is left: an edited date is shown back as the locale's display text.
    // Raises when the text is no date, after the date box took the focus.
    void DateExit();
    // A click on "Mark picture" (or its twin in the tool bar): the box moves on from
    // unchecked to checked, from checked to grey (when allowed) and from grey to unchecked;
    // stored at once.
    void MarkedClicked();
    // A click into the keywords and on the date button: their dialogs, which the form (or
    // a test) installs. The keywords dialog edits the list and says whether to add.
    void KeywordsClick();
    void DateButtonClick();
    std::function<bool(QStringList& Keywords, bool Mixed, bool& Add)> EditKeywordsDialog;
    std::function<bool(double& Date)> SelectDateDialog;
    // The assignment buttons: "Organize pictures" for kind 0 folder, 1 theme, 2 route,
    // 3 project; enabled only while the window's commands offer it.
    bool CanAssign();
    void AssignClick(int Kind);
    // "Save changes" (false when the date was refused and nothing was saved) and
    // "Discard changes".
    bool SaveClick();
    void CancelClick();

    // Before the thumbnail selection changes: pending edits are saved or dropped as the user
    // answers. When the user cancels, RevertSelection (called once the selection changed)
    // puts the old selection back and answers true, so the edits stay in the panel.
    void SelectionChanging();
    bool RevertSelection();
    // True while RevertSelection changes the selection back.
    bool Reverting() const { return reverting_; }

private:
    TPropertyField& FieldOf(TPropertyEdit Field);
    void Show();
    TAlbumFormLogic& logic_;
    bool keepSelection_ = false;
    bool reverting_ = false;
    QList<int> keptMarks_;
    int keptFocus_ = -1;
};
