#pragma once
// "Quick Search": a line of words, remembered in a most-recently-used list, turned into a
// word search over title, description and keywords, or handed on to the detail search.

#include "model/OrvelaIntf.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;
class TXspSkinComboBox;

// The control key of the words' history below the MRU root of the user's registry.
inline constexpr char QuickSearchMRUKey[] = "{A0D3DA4A-AE3C-49C1-AA4F-CDB5101AB403}";

class TQuickSearchLogic {
public:
    QString Text;
    bool AllWords = false;
    // Built on closing with "Search" or "Detail Search..."; none for a text of blanks only.
    ComPtr<IOrvelaSearchOptions> ResultOptions;

    bool SearchEnabled() const { return !Text.isEmpty(); }
    void BuildResult();
};

class TQuickSearchDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQuickSearchDlg(QWidget* Owner = nullptr);
    TQuickSearchLogic Logic;

    TXspSkinComboBox* txtWords;
    QCheckBox* chkAllWords;
    QPushButton* btnOk;
    QPushButton* btnDetails;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // Builds the result and closes with the result code (1 "Search", 6 "Detail Search...").
    void Close(int Result);
};
