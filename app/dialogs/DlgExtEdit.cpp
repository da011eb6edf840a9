/*
 * Lets the user edit a picture in another program, working on a copy in a temporary folder instead
 * of the original. The logic is a small state machine driven by a timer: Activate makes the copy
 * and asks for a program, the first Tick starts it, and later ticks watch the process and the
 * copy's date. A copy whose date differs from the original's counts as edited. The dialog mirrors
 * Message and TimerOn after each step and sends its buttons through Finish. OpenPictureWithProgram
 * shares the copy and the last-used list but does without the watch.
 */
#include "app/dialogs/DlgExtEdit.h"

#include "app/dialogs/DlgDefaultEditor.h"
#include "app/dialogs/SkinnedParts.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "model/DialogService.h"
#include "model/OrvelaIntf.h"
#include "platform/registry/Registry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int MaxLastUsed = 5;

// One key per extension, with the dot as part of the name, so each file type remembers its own
// programs.
QString MruKey(const QString& Extension)
{
    return QStringLiteral("Software\\Brevan\\%1\\MRU\\PictureEditWith\\%2").arg(QStringLiteral("Fotarium"), Extension);
}

// Lower case makes "A.JPG" and "b.jpg" share one last-used list under ".jpg". A name without a
// suffix gives an empty string.
QString Extension(const QString& File)
{
    const QString suffix = QFileInfo(File).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

QDateTime FileDate(const QString& File) { return QFileInfo(File).fileTime(QFileDevice::FileModificationTime); }

// A copy of File in a new private folder, keeping its date; empty when that fails.
QString CopyToPrivateFolder(const QString& File, QString& Folder)
{
    // Folder is handed out before the copy is tried, so the caller has to remove it even when the
    // returned name is empty.
    Folder = CreateTempSubdirectory();
    if (Folder.isEmpty())
        return {};
    const QString copy = QDir(Folder).filePath(QFileInfo(File).fileName());
    if (!QFile::copy(File, copy))
        return {};
    QFile f(copy);
    // QFile::copy carries the permissions over, so a read-only original would give a copy that can
    // be neither saved by the editor nor opened here to set its date.
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    if (f.open(QIODevice::ReadWrite)) {
        // The equal date is the starting point of the watch: without it SameDates could report an
        // edit before the program has written anything.
        f.setFileTime(FileDate(File), QFileDevice::FileModificationTime);
        f.close();
    }
    return copy;
}

// Returns an index into the list's Programs(), or -1 when the user cancels. An empty Caption keeps
// the dialog's own title.
int ChooseWithDialog(TKorOpenWith& List, QWidget* Parent, TspSkinData* Skin, const QString& Caption)
{
    TDefaultEditorDlg dialog(Parent, Skin);
    dialog.SetOpenWith(&List);
    if (!Caption.isEmpty())
        dialog.setWindowTitle(Caption);
    return dialog.exec() == QDialog::Accepted ? dialog.SelectedIndex() : -1;
}

} // namespace

QStringList ReadPictureEditMru(const QString& Extension)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    QStringList list;
    if (!reg.OpenKey(MruKey(Extension), true))
        return list;
    QStringList names;
    reg.GetValueNames(names);
    // Values that are not strings are skipped. The list takes the order in which the registry
    // hands out the names, and an unopened key gives an empty list.
    for (const QString& name : names)
        if (reg.GetDataType(name) == rdString || reg.GetDataType(name) == rdExpandString)
            list << reg.ReadString(name);
    return list;
}

void WritePictureEditMru(const QString& Extension, const QStringList& Commands)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(MruKey(Extension), true))
        return;
    QStringList names;
    reg.GetValueNames(names);
    // The old values go first; otherwise writing two commands over five would leave "2" to "4"
    // behind and the next read would bring them back.
    for (const QString& name : names)
        reg.DeleteValue(name);
    for (int i = 0; i < Commands.size(); ++i)
        reg.WriteString(QString::number(i), Commands[i]);
    reg.CloseKey();
}

// With a, b, c, d, e in the list, pushing b gives a, c, d, e, b, and pushing f instead drops a
// from the front. Commands are compared exactly, including case.
void PushPictureEditMru(QStringList& List, const QString& Command)
{
    List.removeAll(Command);
    List << Command;
    while (List.size() > MaxLastUsed)
        List.removeFirst();
}

TExtEditLogic::TExtEditLogic() = default;

TExtEditLogic::~TExtEditLogic()
{
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
    // The editor keeps running as the user left it (a QProcess that goes kills its program):
    // the application keeps the process object until the program ends.
    if (process_ && process_->state() != QProcess::NotRunning && QCoreApplication::instance()) {
        // Releasing the pointer keeps the unique_ptr from destroying the process object. Its new
        // parent owns it until finished deletes it.
        QProcess* running = process_.release();
        running->setParent(QCoreApplication::instance());
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    }
}

void TExtEditLogic::Activate()
{
    if (PictureFile.isEmpty())
        return;
    workingCopy_ = CopyToPrivateFolder(PictureFile, folder_);
    if (workingCopy_.isEmpty()) {
        Message = QStringLiteral("Could not open \"%1\" for editing in \"%2\" ...").arg(Title, QString());
        Cancelled = true;
        // A failed copy and a cancelled choice both keep the timer on with Cancelled set, so the
        // dialog closes through the next Tick and not from inside this call.
        TimerOn = true;
        return;
    }
    list_.LoadPrograms(workingCopy_);
    extension_ = Extension(workingCopy_);
    lastUsed_ = ReadPictureEditMru(extension_);
    for (const QString& command : lastUsed_)
        list_.MarkLastUsed(command);
    const int chosen = ChooseProgram ? ChooseProgram(list_) : -1;
    if (chosen >= 0 && size_t(chosen) < list_.Programs().size()) {
        Chosen = chosen;
        ProgramCaption = list_.Programs()[size_t(chosen)].Caption;
        Message = QStringLiteral("Opening \"%1\" for editing in \"%2\"").arg(Title, ProgramCaption);
    } else {
        Cancelled = true;
    }
    TimerOn = true;
}

bool TExtEditLogic::SameDates() const { return FileDate(workingCopy_) == FileDate(PictureFile); }

// No process counts as ended. waitForFinished also returns false when the process is no longer
// running, hence the second look at the state; a wait of 0 just polls.
bool TExtEditLogic::ProgramEnded(int WaitMs)
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return true;
    return process_->waitForFinished(WaitMs) || process_->state() == QProcess::NotRunning;
}

int TExtEditLogic::Tick()
{
    if (Cancelled || Chosen < 0)
        return mrCancel;
    // The watch is off unless a branch below turns it on again, so it stops by itself after a
    // failed start, a change or the end of the program.
    TimerOn = false;
    // The start waits for the first tick, which leaves the "Opening" message on screen for one
    // interval before the program appears.
    if (Starting) {
        Starting = false;
        QString error;
        try {
            process_ = list_.OpenWith(workingCopy_, Chosen, false, okAll);
        } catch (const Exception& E) {
            error = E.Message();
        }
        // Comes before the test of process_, so the choice is remembered whether or not the
        // program started.
        PushPictureEditMru(lastUsed_, list_.Programs()[size_t(Chosen)].Command);
        WritePictureEditMru(extension_, lastUsed_);
        if (!process_) {
            Message = QStringLiteral("Could not open \"%1\" for editing in \"%2\" ...").arg(Title, ProgramCaption);
            if (!error.isEmpty())
                GetDialogService().MessageBox(error, mdtError, mbOK, 0, 0);
            return mrNone;
        }
        Message = QStringLiteral("\"%1\" was opened for editing in \"%2\" ...").arg(Title, ProgramCaption);
        TimerOn = true;
        return mrNone;
    }
    if (!ProgramEnded(0)) {
        if (SameDates()) {
            TimerOn = true;
        } else {
            Message = QStringLiteral("Picture ''%1'' has changed ...").arg(Title);
            // Tells CloseQuery that the change has been seen, so OK no longer asks about the
            // program still running.
            Changed = true;
        }
    } else {
        Message = QStringLiteral("Finished editing ''%1'' in ''%2'' ...").arg(Title, ProgramCaption);
    }
    return mrNone;
}

// OK on an unchanged copy counts as a cancel, so the caller takes a file over only when there is
// something new in it.
int TExtEditLogic::OkResult() const
{
    if (workingCopy_.isEmpty() || SameDates())
        return mrCancel;
    return mrOK;
}

int TExtEditLogic::CloseQuery(int Result)
{
    TimerOn = false;
    // Asks only when OK found a new date that no tick has noted yet and the program is still
    // running after 50 ms. Yes keeps the changes, No drops them, and any other answer keeps the
    // dialog open.
    if (Result == mrOK && !Changed && !ProgramEnded(50)) {
        const int answer = GetDialogService().MessageBox(
            QStringLiteral("\"%1\" has not finished.\r\nDo you want to save the changes anyway?").arg(ProgramCaption),
            mdtConfirmation, mbYes | mbNo | mbCancel, 0, 41);
        if (answer == mrYes)
            return mrOK;
        if (answer == mrNo)
            return mrCancel;
        return mrNone;
    }
    return Result;
}

// ---------------------------------------------------------------------------------------

TExtEditDlg::TExtEditDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      skin_(Skin)
{
    setObjectName(QStringLiteral("ExtEditDlg"));
    setWindowTitle(QStringLiteral("Edit Picture"));
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setMinimumSize(320, 60);
    btnOk = SkinnedPart<TXspSkinButton>(this, "btnOk", Skin);
    btnOk->setText(QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("Help"));
    tmWatch = new QTimer(this);
    tmWatch->setInterval(500);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lbMessage, 1);
    main->addLayout(buttons);
    // The logic knows no widgets, so the chooser is plugged in here, before showEvent can lead to
    // Activate.
    logic_.ChooseProgram = [this](TKorOpenWith& List) {
        return ChooseWithDialog(List, this, skin_, QStringLiteral("Edit with"));
    };
    connect(tmWatch, &QTimer::timeout, this, &TExtEditDlg::TimerTick);
    connect(btnOk, &QPushButton::clicked, this, &TExtEditDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TExtEditDlg::btnCancelClick);
}

TExtEditDlg::~TExtEditDlg() = default;

int TExtEditDlg::ExecuteForPicture(IOrvelaPicture* Picture)
{
    if (Picture) {
        logic_.PictureFile = Picture->GetImageFile();
        logic_.Title = VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Title")));
    }
    exec();
    // Returns the mr value stored by Finish, not the Accepted or Rejected code of exec.
    return modalResult_;
}

void TExtEditDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A dialog can be shown more than once, but the copy and the choice must happen once. The zero
    // timer defers them until the event loop runs again, after this show event is done.
    if (!activated_) {
        activated_ = true;
        QTimer::singleShot(0, this, &TExtEditDlg::Activate);
    }
}

void TExtEditDlg::Show()
{
    lbMessage->setText(logic_.Message);
    if (logic_.TimerOn)
        tmWatch->start();
    else
        tmWatch->stop();
}

void TExtEditDlg::Activate()
{
    logic_.Activate();
    Show();
}

void TExtEditDlg::TimerTick()
{
    // Stopped first because Tick can open a message box, whose own event loop would otherwise let
    // further ticks in.
    tmWatch->stop();
    const int result = logic_.Tick();
    Show();
    if (result != mrNone)
        Finish(result);
}

void TExtEditDlg::Finish(int Result)
{
    // CloseQuery has the last word: it may turn OK into a cancel or return mrNone, which leaves
    // the window open.
    const int result = logic_.CloseQuery(Result);
    Show();
    if (result == mrNone)
        return;
    modalResult_ = result;
    tmWatch->stop();
    done(result == mrOK ? QDialog::Accepted : QDialog::Rejected);
}

void TExtEditDlg::btnOkClick() { Finish(logic_.OkResult()); }
void TExtEditDlg::btnCancelClick() { Finish(mrCancel); }

void TExtEditDlg::closeEvent(QCloseEvent* Event)
{
    // The event is refused because Finish closes the dialog itself with done and records the
    // result, as for the Cancel button.
    Event->ignore();
    Finish(mrCancel);
}

void OpenPictureWithProgram(const QString& File, QWidget* Parent, TspSkinData* Skin)
{
    QString folder;
    const QString copy = CopyToPrivateFolder(File, folder);
    // Removes the folder on each way out, including the early returns and an exception, so the
    // copy lasts no longer than this function runs.
    struct TRemove {
        QString Folder;
        ~TRemove()
        {
            if (!Folder.isEmpty())
                QDir(Folder).removeRecursively();
        }
    } remove{folder};
    if (copy.isEmpty())
        return;
    TKorOpenWith list(copy);
    const QString ext = Extension(copy);
    QStringList lastUsed = ReadPictureEditMru(ext);
    for (const QString& command : lastUsed)
        list.MarkLastUsed(command);
    // The test is on what the list has marked, not on the stored commands being empty. A fresh
    // choice is marked at once so that index 0 of okLastUsed below has a program to refer to.
    if (list.GetCount(okLastUsed) == 0) {
        const int chosen = ChooseWithDialog(list, Parent, Skin, QString());
        if (chosen < 0)
            return;
        const QString command = list.Programs()[size_t(chosen)].Command;
        lastUsed << command;
        list.MarkLastUsed(command);
        WritePictureEditMru(ext, lastUsed);
    }
    try {
        list.OpenWith(copy, 0, true, okLastUsed);
    } catch (const Exception& E) {
        GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
    }
}
