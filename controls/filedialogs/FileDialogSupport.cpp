/*
 * Routes the dialogs' questions and errors through one replaceable interface, and offers helpers
 * for copying a skin and for button images. Errors take the same route as questions, so an
 * installed replacement receives both.
 */
#include "controls/filedialogs/FileDialogSupport.h"

#include "controls/skin/ImageListAccess.h"
#include "controls/skin/NewSkinedControls.h"

namespace {

class TMessageBoxQuestions : public IFileDialogQuestions {
public:
    int MessageBox(TspSkinData* Skin, TXImageList* Images, const QString& Text, uint8_t Type, TMsgDlgButtons Buttons,
                   int FocusIndex) override
    {
        return SkinnedMessageDlg(Skin, Images, Text, Type, Buttons, FocusIndex, 0);
    }
};

TMessageBoxQuestions messageBoxQuestions;
// Null means that the built-in message box answers. The pointer is not owned, so an installed
// object must outlive its use.
IFileDialogQuestions* installed = nullptr;

} // namespace

IFileDialogQuestions& GetFileDialogQuestions()
{
    return installed ? *installed : messageBoxQuestions;
}

IFileDialogQuestions* SetFileDialogQuestions(IFileDialogQuestions* Questions)
{
    // Null comes back when the message box was in force, so passing the result in again restores
    // the earlier state.
    IFileDialogQuestions* previous = installed;
    installed = Questions;
    return previous;
}

void ShowFileDialogError(TspSkinData* Skin, TXImageList* Images, const QString& Text)
{
    GetFileDialogQuestions().MessageBox(Skin, Images, Text, mtError, MsgDlgBtnBit(TMsgDlgBtn::OK), 0);
}

void CopySkinData(TspSkinData* Source, TspSkinData* Target)
{
    // Target is not checked and must exist whenever Source does.
    if (!Source || Source == Target)
        return;
    TspCompressedStoredSkin stored;
    Source->StoreToCompressedStoredSkin(stored);
    Target->LoadCompressedStoredSkin(stored);
}

void SetDialogButtonImage(QAbstractButton* Button, TXImageList* List, int Index, const QIcon& Fallback)
{
    const bool cell = List && Index >= 0 && Index < ImageListCount(List);
    if (auto* b = qobject_cast<TXspSkinButton*>(Button)) {
        b->SetImageList(cell ? List : nullptr);
        b->SetImageIndex(cell ? Index : -1);
    } else if (auto* m = qobject_cast<TXspSkinMenuButton*>(Button)) {
        m->SetImageList(cell ? List : nullptr);
        m->SetImageIndex(cell ? Index : -1);
    }
    // The icon is cleared when a cell is used, so the button does not carry both images.
    Button->setIcon(cell ? QIcon() : Fallback);
    Button->update();
}
