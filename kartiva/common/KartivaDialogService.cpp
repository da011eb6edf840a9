/*
 * Shows a question or message as a modal Qt box and returns the service's result code. One table
 * holds button bit, Qt button and result, and serves both for building the box and for translating
 * the answer. The requested focus button and help context are ignored.
 */
#include "kartiva/common/KartivaDialogService.h"

#include <QApplication>
#include <QMessageBox>

int TKartivaDialogService::MessageBox(const QString& Text, int DlgType, int Buttons, int, int)
{
    const QMessageBox::Icon icon = DlgType == mdtError          ? QMessageBox::Critical
                                   : DlgType == mdtWarning      ? QMessageBox::Warning
                                   : DlgType == mdtConfirmation ? QMessageBox::Question
                                                                : QMessageBox::Information;
    QMessageBox box(icon, QStringLiteral("Kartiva"), Text, QMessageBox::NoButton, QApplication::activeWindow());
    struct TButton {
        int Bit;
        QMessageBox::StandardButton Button;
        int Result;
    };
    const TButton buttons[] = {{mbYes, QMessageBox::Yes, mrYes}, {mbOK, QMessageBox::Ok, mrOK},
                               {mbNo, QMessageBox::No, mrNo},    {mbCancel, QMessageBox::Cancel, mrCancel}};
    bool any = false;
    for (const TButton& b : buttons)
        if (Buttons & b.Bit) {
            box.addButton(b.Button);
            any = true;
        }
    // The box needs a way out when no known bit is set; the lookup below then still finds Ok and
    // returns mrOK.
    if (!any)
        box.addButton(QMessageBox::Ok);
    const int pressed = box.exec();
    for (const TButton& b : buttons)
        if (pressed == b.Button)
            return b.Result;
    return mrNone;
}
