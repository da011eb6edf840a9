#pragma once
// The date picker: a month calendar placed over the control that opened it, kept wholly on
// that control's screen.

#include "common/base/XClasses.h"
#include "controls/skin/NewSkinedControls.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QRect>

// Where a window of Size goes when its centre is put on AnchorCentre and it is then moved
// wholly onto Screen (left/top edges win when it is larger than the screen).
QPoint PlaceOnScreen(QPoint AnchorCentre, QSize Size, const QRect& Screen);

class TSelectDateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDateDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    // Centres the dialog on Anchor and keeps it on Anchor's screen.
    void PlaceAt(QWidget* Anchor);
    void SetDate(TDateTime Value);
    // The chosen day; the time of the preset date is kept.
    TDateTime Date() const;

    QCalendarWidget* calendar;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;

private:
    double timePart_ = 0;
};

bool ExecuteSelectDateDlg(QWidget* Anchor, TDateTime& Date);
