#pragma once
// What the file, folder, input and log dialogs share: how they ask the user and tell him
// what went wrong (the overwrite and not-empty questions, the error that ended an OK, the
// notice of the print button), the copy of the caller's skin, and the images of their
// buttons. Questions are shown in the shared skinned message box with the dialog's skin and
// message images; tests install a scripted implementation.

#include "controls/dialogs/SkinedMessageDlg.h"

#include <QIcon>
#include <QString>

class QAbstractButton;
class TXImageList;
class TspSkinData;

class IFileDialogQuestions {
public:
    virtual ~IFileDialogQuestions() = default;
    // Answers the pressed button's result (kind + 1; 0 when closed without one).
    virtual int MessageBox(TspSkinData* Skin, TXImageList* Images, const QString& Text, uint8_t Type,
                           TMsgDlgButtons Buttons, int FocusIndex) = 0;
};

IFileDialogQuestions& GetFileDialogQuestions();
// Installs Questions (nil: the message box again) and answers the previous ones; the caller
// keeps ownership.
IFileDialogQuestions* SetFileDialogQuestions(IFileDialogQuestions* Questions);

// An error box with "OK", as the application shows the errors of its commands.
void ShowFileDialogError(TspSkinData* Skin, TXImageList* Images, const QString& Text);

// Copies Source (none: nothing) into Target through a compressed stored skin.
void CopySkinData(TspSkinData* Source, TspSkinData* Target);

// Gives a skinned button (TXspSkinButton, TXspSkinMenuButton) the list's cell, or the icon
// when the list has no cell of that number.
void SetDialogButtonImage(QAbstractButton* Button, TXImageList* List, int Index, const QIcon& Fallback);
