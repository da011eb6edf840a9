/*
 * Keeps the sound note dialog running on one working file in the temp folder, which a logic object
 * plays, records, imports, exports or deletes with a player and a recorder of its own. The window
 * forwards button clicks to the logic; the logic updates its public fields and calls OnChange, and
 * the window redraws from those fields and the enable queries. Play and Record hang a state
 * callback on their graph, and Stop takes it off before closing the graph. Questions to the user
 * go through a services interface. The window and the logic hold references only, so the logic
 * must outlive the window and the services the logic.
 */
#include "app/dialogs/DlgAudioEdit.h"

#include "app/dialogs/DlgAudioFormatRec.h"
#include "common/base/XFileHelpers.h"
#include "controls/media/MultimediaLib.h"
#include "model/DialogService.h"

#include <QDir>
#include <cerrno>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Negative input counts as zero, and hours are not wrapped at 24. 3725 seconds gives 01:02:05, and
// 360000 gives 100:00:00 because the width is only a minimum.
QString AudioLengthText(int Seconds)
{
    const int s = std::max(Seconds, 0);
    return QString::asprintf("%.2d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
}

namespace {

class TProgramAudioEditServices : public TAudioEditServices {
public:
    QString OpenFile(const QString& Title, const QString& Filter) override
    {
        bool readOnly = false;
        bool subFolders = false;
        int filterIndex = 0;
        // The dialog service returns a list, but a note is one file, so only the first entry
        // counts. Cancelling and an empty list both give an empty string, which ReadFromFile takes
        // as nothing chosen.
        QStringList files;
        if (!GetDialogService().OpenFileDialog(Title, Filter, QString(), QString(), 0, readOnly, subFolders,
                                               filterIndex, QString(), files)
            || files.isEmpty())
            return QString();
        return files.first();
    }
    QString SaveFile(const QString& Title, const QString& Filter, const QString& DefaultExt,
                     const QString& FileName) override
    {
        int filterIndex = 0;
        return GetDialogService().SaveFileDialog(Title, Filter, DefaultExt, QString(), 0, filterIndex, FileName,
                                                 nullptr);
    }
    void RecordingSettings(TAudioRecorder* Recorder) override { ExecuteAudioFormatRecDlg(Recorder, nullptr); }
};

// Copies a file or throws, so callers need no result check. With Overwrite the old target is
// deleted first, because QFile::copy refuses to replace an existing file.
void CopyOrRaise(const QString& Source, const QString& Target, bool Overwrite)
{
    if (Overwrite && QFileInfo::exists(Target))
        DeleteFileChecked(Target, true);
    // Gives an existing target its own error code, apart from the EIO used for a failed copy.
    if (QFileInfo::exists(Target))
        RaiseLastOSError(EEXIST);
    QFile file(Source);
    if (!file.copy(Target))
        throw EOSError(file.errorString() + QStringLiteral(": ") + Target, EIO);
}

} // namespace

TAudioEditServices& ProgramAudioEditServices()
{
    // Built on the first call and kept until the program ends, so logic objects can hold the
    // reference.
    static TProgramAudioEditServices services;
    return services;
}

TAudioEditLogic::TAudioEditLogic(const QString& Definitions, TAudioEditServices& Services)
    : TempDir(QDir::tempPath()), services_(Services), player_(std::make_unique<TAudioPlayer>()),
      recorder_(std::make_unique<TAudioRecorder>())
{
    // Player and recorder have separate format lists, so the definitions are loaded into both.
    // Without the file the lists stay as the graphs created them.
    if (!Definitions.isEmpty() && QFileInfo::exists(Definitions)) {
        player_->Formats->LoadDefinitions(Definitions);
        recorder_->Formats->LoadDefinitions(Definitions);
    }
    // MP3 is preferred and WAV is the fallback. If neither is known the recorder is left as it is,
    // and Record does nothing while its format index is negative.
    int format = recorder_->Formats->IndexOfFormatType(ftMP3);
    if (format < 0)
        format = recorder_->Formats->IndexOfFormatType(ftWAV);
    if (format >= 0) {
        recorder_->AutoFormat = false;
        recorder_->SetFormatIndex(format);
    }
}

TAudioEditLogic::~TAudioEditLogic()
{
    // The callbacks capture this, so they are removed before the members go; a state change during
    // shutdown would otherwise call into an object being destroyed.
    player_->OnStateChange = nullptr;
    recorder_->OnStateChange = nullptr;
}

void TAudioEditLogic::Changed()
{
    if (OnChange)
        OnChange();
}

// Test-opens the working file: the player must reach gsStopped after activation, otherwise the
// file counts as unplayable. It does not call Changed, so callers have to update the window
// themselves.
void TAudioEditLogic::RefreshInfo()
{
    bool ok = !WorkingFile.isEmpty();
    if (ok) {
        try {
            player_->SetFileName(WorkingFile);
            player_->SetActive(true);
            ok = player_->GetState() == gsStopped;
        } catch (const Exception&) {
            ok = false;
        }
    }
    if (!ok) {
        // The player may be left half open by the failed attempt, so it is deactivated here too.
        // An error while doing so is dropped, as the file is given up anyway.
        try {
            player_->SetActive(false);
        } catch (const Exception&) {
        }
        // The empty name is what disables Play, Save and Delete.
        WorkingFile.clear();
        FormatText = QStringLiteral("-");
        LengthText = QStringLiteral("-");
        Duration = 0;
        return;
    }
    // The lookup takes the extension with its dot, which suffix() leaves out: "note.mp3" is looked
    // up as ".mp3".
    const int index = player_->Formats->IndexOfExtension(QLatin1Char('.') + QFileInfo(WorkingFile).suffix());
    FormatText = index >= 0 ? player_->Formats->GetFormat(index)->Description : QString::fromLatin1(SNotAvailable);
    Duration = player_->GetDuration();
    LengthText = AudioLengthText(Duration);
    // Closed only after the duration has been read. An active player would keep RecordEnabled
    // false.
    player_->SetActive(false);
}

// Also decides whether Save is enabled, since both need nothing but a working file.
bool TAudioEditLogic::PlayEnabled() const
{
    return !WorkingFile.isEmpty();
}

// Also decides whether Stop is enabled: either graph, running or paused, can be stopped.
bool TAudioEditLogic::PauseEnabled() const
{
    auto busy = [](TFilterGraph* Graph) {
        const int state = Graph->GetState();
        return state == gsPaused || state == gsRunning;
    };
    return busy(player_.get()) || busy(recorder_.get());
}

// Recording, its settings and importing are offered only while both graphs are inactive, so none
// of them touches the working file while it is in use.
bool TAudioEditLogic::RecordEnabled() const
{
    return !player_->GetActive() && !recorder_->GetActive();
}

bool TAudioEditLogic::DeleteEnabled() const
{
    return RecordEnabled() && !WorkingFile.isEmpty();
}

void TAudioEditLogic::Play()
{
    player_->OnStateChange = [this](TObject*) {
        Position = player_->GetPosition();
        // Playback that ends by itself reports gsStopped, and Stop then closes the player and
        // hides the gauge. Other changes only move the gauge.
        if (player_->GetState() == gsStopped)
            Stop();
        else
            Changed();
    };
    player_->Play(WorkingFile);
    Changed();
}

// Toggles: a running graph is paused, one in another state is started again. The player is asked
// first, then the recorder.
void TAudioEditLogic::Pause()
{
    TFilterGraph* graph = player_->GetActive() ? static_cast<TFilterGraph*>(player_.get())
        : recorder_->GetActive()               ? static_cast<TFilterGraph*>(recorder_.get())
                                               : nullptr;
    if (!graph)
        return;
    if (graph->GetState() == gsRunning)
        graph->Pause();
    else
        graph->Play();
    Changed();
}

void TAudioEditLogic::Stop()
{
    if (player_->GetActive()) {
        // The callback goes first, because stopping can report gsStopped and would then enter Stop
        // a second time.
        player_->OnStateChange = nullptr;
        player_->Stop();
        player_->SetActive(false);
        Position = -1;
    } else if (recorder_->GetActive()) {
        recorder_->OnStateChange = nullptr;
        recorder_->Stop();
        recorder_->SetActive(false);
        // Reads the finished recording back through the player, which replaces the running time
        // with the measured length. This has to wait until the recorder is inactive.
        RefreshInfo();
    }
    Changed();
}

// The extension must bring its own dot: BaseName "note" and ".mp3" make "note.mp3" in TempDir
// before the name is made unique.
QString TAudioEditLogic::NewWorkingFile(const QString& Extension) const
{
    return MakeUniqueFileName(QDir(TempDir).filePath(BaseName + Extension));
}

void TAudioEditLogic::Record()
{
    if (recorder_->FormatIndex < 0)
        return;
    // A new recording replaces the old note. The name is cleared only after the deletion, so if
    // that throws, WorkingFile still names the old file.
    if (!WorkingFile.isEmpty()) {
        DeleteFileChecked(WorkingFile, true);
        WorkingFile.clear();
    }
    const TFileFormat* format = recorder_->Formats->GetFormat(recorder_->FormatIndex);
    WorkingFile = NewWorkingFile(format->Extensions.value(0));
    recorder_->SetFileName(WorkingFile);
    FormatText = format->Description;
    LengthText.clear();
    // Elapsed time is shown in the length text. Position is left alone, so recording does not
    // bring up the play gauge.
    recorder_->OnStateChange = [this](TObject*) {
        LengthText = AudioLengthText(recorder_->GetPosition());
        Changed();
    };
    recorder_->SetActive(true);
    recorder_->Play();
    Changed();
}

// Works on a copy, so a later Delete or Record removes the temp file and not the file the user
// picked. Cancelling keeps the current note.
void TAudioEditLogic::ReadFromFile()
{
    const QString chosen = services_.OpenFile(QStringLiteral("Open audio recording"), player_->Formats->GetFilter(true));
    if (chosen.isEmpty())
        return;
    if (!WorkingFile.isEmpty()) {
        DeleteFileChecked(WorkingFile, true);
        WorkingFile.clear();
    }
    const QString target = NewWorkingFile(QLatin1Char('.') + QFileInfo(chosen).suffix());
    CopyOrRaise(chosen, target, false);
    // Set only after the copy succeeded, so a throw leaves no name for a file that was not
    // written. RefreshInfo then drops the name again if the player cannot open the file.
    WorkingFile = target;
    RefreshInfo();
    Changed();
}

void TAudioEditLogic::SaveAsFile()
{
    if (WorkingFile.isEmpty())
        return;
    const int index = player_->Formats->IndexOfExtension(QLatin1Char('.') + QFileInfo(WorkingFile).suffix());
    // An unknown extension leaves filter and default extension empty, but saving is still
    // possible.
    const TFileFormat* format = index >= 0 ? player_->Formats->GetFormat(index) : nullptr;
    const QString target = services_.SaveFile(QStringLiteral("Save audio recording as"),
                                              format ? format->GetFilterText() : QString(),
                                              format ? format->Extensions.value(0) : QString(),
                                              QFileInfo(WorkingFile).fileName());
    if (target.isEmpty())
        return;
    CopyOrRaise(WorkingFile, target, true);
    Changed();
}

void TAudioEditLogic::Delete()
{
    if (!WorkingFile.isEmpty())
        DeleteFileChecked(WorkingFile, true);
    WorkingFile.clear();
    // With the name empty this takes the failure path, which resets both texts to "-" and the
    // duration to 0.
    RefreshInfo();
    Changed();
}

void TAudioEditLogic::RecordingSettings()
{
    // The settings act on the recorder itself; Record reads the format index from it at its next
    // start.
    services_.RecordingSettings(recorder_.get());
    Changed();
}

TAudioEditDlg::TAudioEditDlg(TAudioEditLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("AudioEditDlg"));
    setWindowTitle(QStringLiteral("Sound Recording"));
    tbMain = new QToolBar;
    auto tool = [this](const QString& Hint, QStyle::StandardPixmap Icon) {
        auto* button = new QToolButton;
        button->setToolTip(Hint);
        button->setIcon(style()->standardIcon(Icon));
        tbMain->addWidget(button);
        return button;
    };
    tbbPlay = tool(QStringLiteral("Play"), QStyle::SP_MediaPlay);
    tbbPause = tool(QStringLiteral("Pause"), QStyle::SP_MediaPause);
    tbbStop = tool(QStringLiteral("Stop"), QStyle::SP_MediaStop);
    tbMain->addSeparator();
    tbbRead = tool(QStringLiteral("Read from file..."), QStyle::SP_DialogOpenButton);
    tbbRecord = tool(QStringLiteral("Record"), QStyle::SP_DialogYesButton);
    tbbDelete = tool(QStringLiteral("Delete"), QStyle::SP_TrashIcon);
    tbbRecordSettings = tool(QStringLiteral("Recording settings..."), QStyle::SP_FileDialogDetailedView);
    tbbSave = tool(QStringLiteral("Save as file..."), QStyle::SP_DialogSaveButton);
    auto* info = new QWidget;
    info->setObjectName(QStringLiteral("pnInfo"));
    auto* grid = new QVBoxLayout(info);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(QStringLiteral("Format:")));
    txtFormat = new QLabel;
    formatRow->addWidget(txtFormat, 1);
    btnConvert = new QPushButton(QStringLiteral("Change..."));
    formatRow->addWidget(btnConvert);
    grid->addLayout(formatRow);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(new QLabel(QStringLiteral("Length:")));
    txtDauer = new QLabel;
    lengthRow->addWidget(txtDauer, 1);
    grid->addLayout(lengthRow);
    gaugePlay = new QProgressBar;
    gaugePlay->setTextVisible(false);
    gaugePlay->setVisible(false);
    grid->addWidget(gaugePlay);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    bntHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(bntHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbMain);
    layout->addWidget(info);
    layout->addLayout(buttons);
    resize(380, 200);

    // Captures this window, so the destructor has to clear it for a logic that lives on.
    logic_.OnChange = [this] { Refresh(); };
    connect(tbbPlay, &QToolButton::clicked, this, [this] { logic_.Play(); });
    connect(tbbPause, &QToolButton::clicked, this, [this] { logic_.Pause(); });
    connect(tbbStop, &QToolButton::clicked, this, [this] { logic_.Stop(); });
    connect(tbbRead, &QToolButton::clicked, this, [this] { logic_.ReadFromFile(); });
    connect(tbbRecord, &QToolButton::clicked, this, [this] { logic_.Record(); });
    connect(tbbDelete, &QToolButton::clicked, this, [this] { logic_.Delete(); });
    connect(tbbRecordSettings, &QToolButton::clicked, this, [this] { logic_.RecordingSettings(); });
    connect(tbbSave, &QToolButton::clicked, this, [this] { logic_.SaveAsFile(); });
    // OK and Cancel only set the dialog result; changes to the working file have already been made
    // by then.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TAudioEditDlg::~TAudioEditDlg()
{
    logic_.OnChange = nullptr;
}

void TAudioEditDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    btnConvert->setVisible(false);
    // Takes WorkingFile as it is at this moment, so the caller sets it before showing the dialog.
    logic_.RefreshInfo();
    Refresh();
}

void TAudioEditDlg::Refresh()
{
    txtFormat->setText(logic_.FormatText);
    txtDauer->setText(logic_.LengthText);
    // At least 1, because a QProgressBar whose minimum and maximum are both 0 turns into a busy
    // indicator.
    gaugePlay->setMaximum(std::max(logic_.Duration, 1));
    gaugePlay->setVisible(logic_.Position >= 0);
    if (logic_.Position >= 0)
        gaugePlay->setValue(logic_.Position);
    tbbPlay->setEnabled(logic_.PlayEnabled());
    tbbSave->setEnabled(logic_.PlayEnabled());
    tbbPause->setEnabled(logic_.PauseEnabled());
    tbbStop->setEnabled(logic_.PauseEnabled());
    tbbRecord->setEnabled(logic_.RecordEnabled());
    tbbRecordSettings->setEnabled(logic_.RecordEnabled());
    tbbRead->setEnabled(logic_.RecordEnabled());
    tbbDelete->setEnabled(logic_.DeleteEnabled());
}
