/*
 * Runs the picture editing dialogs and passes their answers back through return values and in-out
 * parameters. GetPictureEditDialogs decides at each call which implementation serves the caller:
 * the one last given to SetPictureEditDialogs, or the static object below while none is set. An
 * override that builds its own dialog does so on the stack, so the answers have to be copied out
 * before it returns.
 */
#include "app/dialogs/PictureEditDialogsIntf.h"

#include "app/dialogs/CoordDialogs.h"
#include "app/dialogs/DlgAudioEdit.h"
#include "app/dialogs/DlgDefaultEditor.h"
#include "app/dialogs/DlgDeletePictures.h"
#include "app/dialogs/DlgExtEdit.h"
#include "app/dialogs/DlgImageProcessing.h"
#include "app/dialogs/DlgResize.h"
#include "app/dialogs/DlgRotate.h"
#include "app/dialogs/IndexPrintDlg.h"
#include "app/dialogs/PresentationEditServices.h"
#include "app/dialogs/PrintDlg.h"
#include "app/dialogs/TrusteeDlgs.h"
#include "model/DialogService.h"

#include <QCoreApplication>

namespace {

class TProgramPictureEditDialogs : public IPictureEditDialogs {
public:
    bool AdjustPicture(QWidget* Owner, TKorGraphic* Graphic, uint8_t Page, bool& SaveDirectly) override
    {
        TImageProcessingDlg dlg(Owner);
        dlg.SetGraphic(Graphic);
        dlg.SetSavePermanently(SaveDirectly);
        dlg.SelectToolPage(Page);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // Read back only after OK, so Cancel leaves the caller's value as it came in.
        SaveDirectly = dlg.GetSavePermanently();
        return true;
    }
    bool RotatePicture(QWidget* Owner, TKorGraphic* Graphic) override
    {
        TRotateDlg dlg(Owner);
        dlg.SetGraphic(Graphic);
        return dlg.exec() == QDialog::Accepted;
    }
    bool ResizePicture(QWidget* Owner, TKorGraphic* Graphic) override
    {
        TResizeDlg dlg(Owner);
        dlg.SetGraphic(Graphic);
        return dlg.exec() == QDialog::Accepted;
    }
    bool EditPicture(QWidget* Owner, IOrvelaPicture* Picture, QString& WorkingFile) override
    {
        TExtEditDlg dlg(Owner);
        const int result = dlg.ExecuteForPicture(Picture);
        // Copied out before the result is judged, because dlg is gone after the return.
        WorkingFile = dlg.WorkingCopy();
        return result == mrOK;
    }
    bool ChooseEditor(QWidget* Owner, TKorOpenWith& List, int& Index) override
    {
        TDefaultEditorDlg dlg(Owner);
        dlg.SetOpenWith(&List);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // An accepted dialog may still report a negative index, which counts as no choice; Index
        // is overwritten by then, so callers must go by the return value.
        Index = dlg.SelectedIndex();
        return Index >= 0;
    }
    bool CommandScope(QWidget* Owner, const QString& Caption, const QString& AllText, const QString& SelectedText,
                      uint8_t& Scope) override
    {
        return ExecuteCommandScopeDlg(Owner, Scope, Caption, AllText, SelectedText);
    }
    bool EditCoordinates(QWidget* Owner, const QString& Caption, double& Latitude, double& Longitude) override
    {
        return ExecuteEditCoordDlg(Owner, Caption, Latitude, Longitude);
    }
    bool RecordSound(QWidget* Owner, const QString& BaseName, QString& WorkingFile) override
    {
        TAudioEditLogic logic(QCoreApplication::applicationDirPath() + QStringLiteral("/dscodecs.dat"),
                              ProgramAudioEditServices());
        logic.BaseName = BaseName;
        logic.WorkingFile = WorkingFile;
        // The dialog works on logic, so logic is declared first and destroyed last; the file name
        // is read from it after exec.
        TAudioEditDlg dlg(logic, Owner);
        const bool ok = dlg.exec() == QDialog::Accepted;
        WorkingFile = logic.WorkingFile;
        return ok;
    }
    void EffectiveRights(QWidget* Owner, IOrvelaDatabase* Album, IUnknown* User, IOrvelaTrustees* Trustees) override
    {
        // User and Trustees change places here: the helper takes the trustees first.
        ShowEffectiveRights(Owner, Album, Trustees, User);
    }
    void PrintPictures(QWidget* Owner, bool Contact, IOrvelaPictures* Pictures, uint16_t ThumbClass,
                       uint16_t PictureClass) override
    {
        // Takes the common base class so that both dialogs get the same three settings before they
        // open.
        auto show = [&](TPrintForm& Dialog) {
            Dialog.SetPictures(Pictures);
            Dialog.SetThumbnailKind(ThumbClass);
            Dialog.SetPictureKind(PictureClass);
            Dialog.exec();
        };
        if (Contact) {
            TIndexPrintDlg dlg(Owner);
            show(dlg);
        } else {
            TPrintDlg dlg(Owner);
            show(dlg);
        }
    }
};

TProgramPictureEditDialogs programDialogs;
// Not owned: whoever installs an object must keep it alive until another, or null, is installed.
IPictureEditDialogs* installed = nullptr;

} // namespace

IPictureEditDialogs& GetPictureEditDialogs()
{
    return installed ? *installed : programDialogs;
}

IPictureEditDialogs* SetPictureEditDialogs(IPictureEditDialogs* Dialogs)
{
    // Handing the answer back to this function later restores the former state; a null answer
    // means programDialogs was in use.
    IPictureEditDialogs* previous = installed;
    installed = Dialogs;
    return previous;
}
