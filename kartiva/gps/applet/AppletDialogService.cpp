/*
 * Shows Qt's modal message box and one-line input in answer to requests made of bit masks and
 * result codes. One table links a request bit to a Qt button and a result code. It is walked
 * twice: before the box runs to add the wanted buttons, and afterwards to translate the pressed
 * one. Both dialogs take the application's active window as parent.
 */
#include "kartiva/gps/applet/AppletDialogService.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

int TAppletDialogService::MessageBox(const QString& Text, int DlgType, int Buttons, int, int)
{
    const QMessageBox::Icon icon = DlgType == mdtError         ? QMessageBox::Critical
                                   : DlgType == mdtWarning     ? QMessageBox::Warning
                                   : DlgType == mdtConfirmation ? QMessageBox::Question
                                                                : QMessageBox::Information;
    QMessageBox box(icon, QString::fromLatin1("Kartiva"), Text, QMessageBox::NoButton, QApplication::activeWindow());
    struct TButton {
        int Bit;
        QMessageBox::StandardButton Button;
        int Result;
    };
    const TButton buttons[] = {{mbYes, QMessageBox::Yes, mrYes},          {mbOK, QMessageBox::Ok, mrOK},
                               {mbNo, QMessageBox::No, mrNo},             {mbCancel, QMessageBox::Cancel, mrCancel},
                               {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
                               {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
                               {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}};
    bool any = false;
    for (const TButton& b : buttons)
        if (Buttons & b.Bit) {
            box.addButton(b.Button);
            any = true;
        }
    // A mask without a known bit still gets OK, so the box can be answered; the search below
    // covers the whole table and returns mrOK for it.
    if (!any)
        box.addButton(QMessageBox::Ok);
    const int pressed = box.exec();
    for (const TButton& b : buttons)
        if (pressed == b.Button)
            return b.Result;
    return mrNone;
}

bool TAppletDialogService::InputDialog(const QString& Title, const QString& Prompt, QString& Value)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), Title, Prompt, QLineEdit::Normal, Value, &ok);
    // getText gives an empty text on cancel, so Value is replaced only after OK.
    if (ok)
        Value = text;
    return ok;
}
