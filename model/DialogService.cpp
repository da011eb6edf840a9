/*
 * Routes every dialog request to one service held in a host service slot, and supplies two
 * services that open no window. GetDialogService falls back to the quiet service, which logs texts
 * and declines, while the slot is empty. The scripted service instead passes each question through
 * Take, which matches it against the front of a queue of prepared answers; each dialog method then
 * turns that answer, or its absence, into results. Progress and busy calls bypass the queue and
 * leave lines in Log, with the step counter and the cancelled flag shared between them.
 */
#include "model/DialogService.h"

#include "platform/com/HostServices.h"

#include <QtGlobal>

namespace {

// The answer of a box nobody answers: its declining button.
int Declined(int Buttons)
{
    // Cancel wins over No, and No over OK: mbYes, mbNo and mbCancel together (0xD) give mrCancel,
    // mbYes with mbNo (0x5) gives mrNo, and mbOK alone gives mrOK.
    return (Buttons & mbCancel) ? mrCancel : (Buttons & mbNo) ? mrNo : mrOK;
}

// Dialogs not overridden here, such as the file, folder and input dialogs, take the declining
// defaults of IDialogService.
class TQuietDialogService : public IDialogService {
public:
    int MessageBox(const QString& Text, int, int Buttons, int, int) override
    {
        // The text goes in as an argument, not as the format, so a percent sign in it is printed
        // as it stands.
        qWarning("%s", qUtf8Printable(Text));
        return Declined(Buttons);
    }
    bool Login(const QString&, const QString&, QString& UserName, QString& Password) override
    {
        UserName.clear();
        Password.clear();
        return false;
    }
    QString RequestMedium(IOrvelaMedium*, bool, const QStringList&) override { return {}; }
    int SelectServerAlbum(IOrvelaServer*) override { return 0; }
    void BeginProgress(const QString&, int, bool) override {}
    bool StepProgress() override { return true; }
    bool SetProgress(int) override { return true; }
    void EndProgress() override {}
    void BeginMainProgress(int) override {}
    void StepMainProgress() override {}
    void SetMainProgress(int) override {}
    void EndMainProgress() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void LogDialog(const QString& Caption, const QStringList& Lines) override
    {
        qInfo("%s\n%s", qUtf8Printable(Caption), qUtf8Printable(Lines.join(u'\n')));
    }
};

TQuietDialogService& QuietService()
{
    static TQuietDialogService service;
    return service;
}

} // namespace

// Kept in the component runtime, so that component libraries, which link their own copy
// of this library, ask the user through the program's service too.
const char* const DialogServiceSlot = "IDialogService";

IDialogService& GetDialogService()
{
    // The cast back fits because SetDialogService stores the pointer as IDialogService*, whatever
    // the concrete class is.
    auto* installed = static_cast<IDialogService*>(GetHostService(DialogServiceSlot));
    return installed ? *installed : QuietService();
}

IDialogService* SetDialogService(IDialogService* Service)
{
    // The previous service is null if the quiet one was in force; handing that null back restores
    // it, which TScopedDialogService relies on.
    return static_cast<IDialogService*>(SetHostService(DialogServiceSlot, Service));
}

// ---------------------------------------------------------------------------------------

const TScriptedDialogService::TAnswer* TScriptedDialogService::Take(const QString& kind, const QString& question)
{
    // Asked receives the question before the check, so it also holds those that end up in
    // Unexpected. On a mismatch the front answer stays queued: with a login scripted, a message
    // box asked first is declined, and the login that follows still gets its answer.
    Asked << question;
    if (script_.empty() || script_.front().Kind != kind) {
        Unexpected << question;
        return nullptr;
    }
    // The answer is copied out because pop_front destroys the queue's element. The returned
    // pointer refers to current_, so its content lasts only until the next matching question.
    current_ = script_.front();
    script_.pop_front();
    return &current_;
}

int TScriptedDialogService::MessageBox(const QString& Text, int DlgType, int Buttons, int, int)
{
    const TAnswer* a = Take(QStringLiteral("message"), QStringLiteral("message %1 %2").arg(DlgType).arg(Text));
    if (a)
        return a->Result;
    return Declined(Buttons);
}

int TScriptedDialogService::MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int, int,
                                               int& Options)
{
    // Read before Options is changed below. The check box alters only the recorded question; the
    // kind is "message" either way, so ExpectMessage can answer this box too.
    const bool shown = (Options & moNotAgain) != 0;
    const TAnswer* a = Take(QStringLiteral("message"),
                            QStringLiteral("%1 %2 %3")
                                .arg(shown ? QStringLiteral("message-notagain") : QStringLiteral("message"))
                                .arg(DlgType)
                                .arg(Text));
    // The bit is only ever cleared here. A ticked answer keeps a moNotAgain that was passed in,
    // but does not add it when the caller left it out.
    if (!a || !a->NotAgain)
        Options &= ~moNotAgain;
    if (a)
        return a->Result;
    return Declined(Buttons);
}

bool TScriptedDialogService::Login(const QString& Caption, const QString&, QString& UserName, QString& Password)
{
    const TAnswer* a = Take(QStringLiteral("login"), QStringLiteral("login ") + Caption);
    // Cleared before the answer is looked at, so a declined log-in hands back empty strings, as
    // the quiet service does.
    UserName.clear();
    Password.clear();
    if (!a || a->Result == 0)
        return false;
    UserName = a->Text1;
    Password = a->Text2;
    return true;
}

QString TScriptedDialogService::RequestMedium(IOrvelaMedium*, bool, const QStringList&)
{
    const TAnswer* a = Take(QStringLiteral("medium"), QStringLiteral("medium"));
    // Result plays no part: a scripted empty folder is the way to play a declined request.
    return a ? a->Text1 : QString();
}

int TScriptedDialogService::SelectServerAlbum(IOrvelaServer*)
{
    const TAnswer* a = Take(QStringLiteral("album"), QStringLiteral("album"));
    return a ? a->Result : 0;
}

bool TScriptedDialogService::PrinterProperties(QPrinter* Printer, QWidget*)
{
    const TAnswer* a = Take(QStringLiteral("printer"), QStringLiteral("printer"));
    if (!a)
        return false;
    // The change is applied before the result is evaluated, so it reaches the printer even if the
    // scripted answer is not OK.
    if (a->PrinterChange)
        a->PrinterChange(Printer);
    return a->Result == 1;
}

void TScriptedDialogService::BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    // Each progress starts afresh, but cancelAt_ is kept, so a cancel step set once applies to
    // later progresses as well.
    DescribedProgress = false;
    steps_ = 0;
    cancelled_ = false;
    Log << QStringLiteral("progress %1 %2 %3").arg(Caption).arg(MaxSteps).arg(CancelAllowed ? 1 : 0);
}

bool TScriptedDialogService::StepProgress()
{
    ++steps_;
    // With cancelAt_ at 3, the first two steps answer true, the third and all later ones false,
    // until BeginProgress resets the flag. CancelAllowed is not consulted.
    if (cancelAt_ > 0 && steps_ >= cancelAt_)
        cancelled_ = true;
    Log << QStringLiteral("step");
    return !cancelled_;
}

bool TScriptedDialogService::SetProgress(int Position)
{
    Log << QStringLiteral("position %1").arg(Position);
    // Positions do not count as steps, so this can only report a cancellation that StepProgress
    // has already reached.
    return !cancelled_;
}

void TScriptedDialogService::EndProgress()
{
    Log << QStringLiteral("end progress");
}

void TScriptedDialogService::BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    BeginProgress(Caption, MaxSteps, CancelAllowed);
    // Must follow BeginProgress, which resets the flag to false.
    DescribedProgress = true;
}

void TScriptedDialogService::SetProgressDescription(const QString& Text)
{
    Log << QStringLiteral("description ") + Text;
}

QStringList TScriptedDialogService::Descriptions() const
{
    // The trailing blank belongs to the prefix, so an empty description yields an empty entry. No
    // other line logged by this class begins this way.
    const QString prefix = QStringLiteral("description ");
    QStringList out;
    for (const QString& line : Log)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

void TScriptedDialogService::BeginMainProgress(int MaxSteps)
{
    Log << QStringLiteral("main progress %1").arg(MaxSteps);
}

void TScriptedDialogService::StepMainProgress()
{
    Log << QStringLiteral("main step");
}

void TScriptedDialogService::SetMainProgress(int Position)
{
    Log << QStringLiteral("main position %1").arg(Position);
}

void TScriptedDialogService::EndMainProgress()
{
    Log << QStringLiteral("end main progress");
}

void TScriptedDialogService::BeginBusy()
{
    Log << QStringLiteral("busy");
}

void TScriptedDialogService::EndBusy()
{
    Log << QStringLiteral("not busy");
}

bool TScriptedDialogService::OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                            const QString& InitialDir, int Options, bool& ReadOnly,
                                            bool& IncludeSubFolders, int& FilterIndex, const QString& FileName,
                                            QStringList& FileNames)
{
    // Recorded before the answer is taken, so the request can be inspected even when declined, and
    // FilterIndex still has the caller's value.
    LastFileRequest = {Filter, DefaultExt, InitialDir, Options, FileName, FilterIndex, {}};
    const TAnswer* a = Take(QStringLiteral("open"), QStringLiteral("open ") + Title);
    // An answer without names means cancelled; returning here leaves all the caller's variables as
    // they were.
    if (!a || a->Names.isEmpty())
        return false;
    FileNames = a->Names;
    FilterIndex = a->Result;
    ReadOnly = a->ReadOnly;
    IncludeSubFolders = a->IncludeSubFolders;
    return true;
}

QString TScriptedDialogService::SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                               const QString& InitialDir, int Options, int& FilterIndex,
                                               const QString& FileName, TDialogSaveConversion* Conversion)
{
    LastFileRequest = {Filter, DefaultExt, InitialDir, Options, FileName, FilterIndex, {}};
    const TAnswer* a = Take(QStringLiteral("save"), QStringLiteral("save ") + Title);
    if (!a || a->Names.isEmpty())
        return {};
    FilterIndex = a->Result;
    // Copied field by field so that the caller's Formats list is left alone. Without a scripted
    // conversion the caller's preselected values remain.
    if (Conversion && a->Conversion) {
        Conversion->Format = a->Conversion->Format;
        Conversion->Compression = a->Conversion->Compression;
        Conversion->PixelFormat = a->Conversion->PixelFormat;
        Conversion->Quality = a->Conversion->Quality;
    }
    return a->Names.first();
}

bool TScriptedDialogService::DirectoryDialog(const QString& Title, QString& Folder, int Options,
                                             const QString& RequiredFolder, IDialogBurner* Burner)
{
    // Folder is saved as InitialDir before the answer overwrites it; -1 stands for no file type,
    // as this dialog has none.
    LastFileRequest = {{}, {}, Folder, Options, {}, -1, RequiredFolder};
    const TAnswer* a = Take(QStringLiteral("folder"), QStringLiteral("folder ") + Title);
    if (!a || a->Result == 0)
        return false;
    // On OK the burner is told the drive even when it is -1, which means none; on cancel it is not
    // called.
    if (Burner)
        Burner->SelectDevice(a->Device);
    Folder = a->Text1;
    return true;
}

bool TScriptedDialogService::InputDialog(const QString& Title, const QString&, QString& Value)
{
    const TAnswer* a = Take(QStringLiteral("input"), QStringLiteral("input ") + Title);
    // Unlike Login, a declined input leaves the caller's Value unchanged.
    if (!a || a->Result == 0)
        return false;
    Value = a->Text1;
    return true;
}

void TScriptedDialogService::LogDialog(const QString& Caption, const QStringList& Lines)
{
    LastLogLines = Lines;
    // The answer is ignored since a protocol returns nothing; the call uses up the scripted "log"
    // entry or notes the protocol as unexpected.
    Take(QStringLiteral("log"), QStringLiteral("log ") + Caption);
}
