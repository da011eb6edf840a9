#pragma once
// The one way the program and its modules ask the user something or show a window of
// their own: message boxes, log-in, progress, busy cursor, and the request to insert an
// offline medium. The program installs the service that shows real windows; tests
// install TScriptedDialogService, which answers from a script and never waits for a user.

#include "platform/com/Guid.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class IOrvelaMedium;
class IOrvelaServer;
class QPrinter;
class QWidget;

// Message box types and button bits of the skinned message box.
constexpr int mdtWarning = 0;
constexpr int mdtError = 1;
constexpr int mdtInformation = 2;
constexpr int mdtConfirmation = 3;
constexpr int mdtCustom = 4;
constexpr int mbYes = 0x1;
constexpr int mbOK = 0x2;
constexpr int mbNo = 0x4;
constexpr int mbCancel = 0x8;
constexpr int mbAbort = 0x10;
constexpr int mbRetry = 0x20;
constexpr int mbIgnore = 0x40;
constexpr int mbIgnoreAll = 0x80;
constexpr int mbAll = 0x100;
constexpr int mbYesToAll = 0x200;
constexpr int mbNoToAll = 0x400;
constexpr int mbHelp = 0x800; // shows the help of the box's context; never answers
// Results: the pressed button's number + 1; 0 when the box was closed without a button.
constexpr int mrNone = 0;
constexpr int mrYes = 1;
constexpr int mrOK = 2;
constexpr int mrNo = 3;
constexpr int mrCancel = 4;
constexpr int mrAbort = 5;
constexpr int mrRetry = 6;
constexpr int mrIgnore = 7;
constexpr int mrIgnoreAll = 8;
constexpr int mrAll = 9;
constexpr int mrYesToAll = 10;
constexpr int mrNoToAll = 11;
// Options of MessageBoxNotAgain: bit 0 shows "Do not ask again" and stays set on return
// only when the user ticked it.
constexpr int moNotAgain = 0x1;

// Option bits of the open and save dialogs; each entry sets its own mode bit.
constexpr int fdoPictureImport = 0x0002;   // "Read photos" and "Incl. subfolders"; OK takes no typed names
constexpr int fdoConversion = 0x0008;      // colour depth, compression and quality when saving
constexpr int fdoReadOnly = 0x0010;        // "Open write-protected"
constexpr int fdoPreview = 0x0020;         // the preview panel
constexpr int fdoMultiSelect = 0x0040;
constexpr int fdoMustExist = 0x0080;       // typed names must name existing files
constexpr int fdoOverwritePrompt = 0x0100; // saving asks before an existing file is chosen
constexpr int fdoForceFilterExt = 0x0200;  // the file type's extension is appended when it differs
// Option bits of the folder dialog.
constexpr int ddoAskNotEmpty = 0x1;    // asks before a folder that is not empty is used
constexpr int ddoDemandEmpty = 0x2;    // refuses a folder that is not empty

// The picture conversion chosen in the save dialog. Formats: one format GUID per entry of the
// filter, in filter order (as the graphics engine gives them with its dialog filter). In:
// the compression and pixel format to preselect. On OK: the chosen file type's format, the
// compression (0 for none), the pixel format (24-bit RGB, 0x21808, for none) and the quality.
struct TDialogSaveConversion {
    std::vector<Guid> Formats;
    Guid Format;
    uint8_t Compression = 0;
    int32_t PixelFormat = 0;
    uint8_t Quality = 0;
};

// A disc burner whose drives the folder dialog offers as targets.
class IDialogBurner {
public:
    virtual ~IDialogBurner() = default;
    virtual int GetDeviceCount() = 0;
    virtual QString GetDeviceName(int Index) = 0;
    // The drive chosen (-1: none).
    virtual void SelectDevice(int Index) = 0;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;

    // Answers the pressed button (mrYes, mrOK, ...). FocusedButton counts the shown buttons
    // from 0.
    virtual int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) = 0;
    // The same box with the "Do not ask again" check box when Options has moNotAgain; the
    // caller keeps the answer. Without a box that can be ticked the option is cleared.
    virtual int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton,
                                   int HelpContext, int& Options)
    {
        Options &= ~moNotAgain;
        return MessageBox(Text, DlgType, Buttons, FocusedButton, HelpContext);
    }
    // The log-in dialog; true on OK with the entered values.
    virtual bool Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password) = 0;
    // Asks for the offline medium; answers the folder the user confirmed, empty when declined.
    virtual QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) = 0;
    // The album chosen on a server (its id), 0 when none.
    virtual int SelectServerAlbum(IOrvelaServer* Server) = 0;
    // The settings dialog of a printer on its device (paper, orientation, margins); true
    // when the user confirmed, and the device holds the settings. Without a window that
    // can show it the question is declined.
    virtual bool PrinterProperties(QPrinter* Printer, QWidget* Parent) { return false; }

    // The separate progress window; Step and SetPosition answer false once cancelled.
    virtual void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) = 0;
    virtual bool StepProgress() = 0;
    virtual bool SetProgress(int Position) = 0;
    virtual void EndProgress() = 0;
    // The same window with a line over its bar that names the item at hand, empty until
    // SetProgressDescription fills it. A progress begun without the line gets it with the
    // first description; without a progress the text goes nowhere.
    virtual void BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
    {
        BeginProgress(Caption, MaxSteps, CancelAllowed);
    }
    virtual void SetProgressDescription(const QString& Text) {}
    // The main window's progress bar.
    virtual void BeginMainProgress(int MaxSteps) = 0;
    virtual void StepMainProgress() = 0;
    virtual void SetMainProgress(int Position) = 0;
    virtual void EndMainProgress() = 0;
    // Hourglass cursor; pairs nest.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;

    // The open dialog (fdo... options). Filter: "Description|*.a;*.b|...". True on OK with the
    // chosen full paths, the read-only and subfolder choices and the chosen file type
    // (0-based); cancelled, nothing changes.
    virtual bool OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                const QString& InitialDir, int Options, bool& ReadOnly, bool& IncludeSubFolders,
                                int& FilterIndex, const QString& FileName, QStringList& FileNames)
    {
        return false;
    }
    // The save dialog: the chosen full path, empty when cancelled. FilterIndex (0-based)
    // preselects a file type when it names one and receives the chosen one; Conversion may be
    // none.
    virtual QString SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                   const QString& InitialDir, int Options, int& FilterIndex, const QString& FileName,
                                   TDialogSaveConversion* Conversion)
    {
        return {};
    }
    // The folder dialog (ddo... options); RequiredFolder: the only folder name that may be
    // chosen (empty: any). With a burner its drives are offered too: choosing one selects it
    // and answers an empty folder. True on OK with the folder.
    virtual bool DirectoryDialog(const QString& Title, QString& Folder, int Options, const QString& RequiredFolder,
                                 IDialogBurner* Burner)
    {
        return false;
    }
    // One line of text; true on OK with the text.
    virtual bool InputDialog(const QString& Title, const QString& Prompt, QString& Value) { return false; }
    // Shows a protocol, which the user may save as a text file.
    virtual void LogDialog(const QString& Caption, const QStringList& Lines) {}
};

// The installed service; a quiet one (no windows: message texts logged, every question
// declined, progress never cancelled) until the program or a test installs its own.
// The name of the component runtime's host service that holds the installed service.
extern const char* const DialogServiceSlot;
IDialogService& GetDialogService();
// Installs a service (nil: the quiet one again) and answers the previous one. The caller
// keeps ownership.
IDialogService* SetDialogService(IDialogService* Service);

// Installs a service for the life of the object.
class TScopedDialogService {
public:
    explicit TScopedDialogService(IDialogService* Service) : previous_(SetDialogService(Service)) {}
    ~TScopedDialogService() { SetDialogService(previous_); }
    TScopedDialogService(const TScopedDialogService&) = delete;
    TScopedDialogService& operator=(const TScopedDialogService&) = delete;

private:
    IDialogService* previous_;
};

// Test double: every question is taken from the script in order; a question that the
// script does not expect next is recorded in Unexpected and answered as declined, so the
// test can fail on it. Progress and busy calls are recorded in Log, never asked.
class TScriptedDialogService : public IDialogService {
public:
    struct TAnswer {
        QString Kind;           // "message", "login", "medium", "album", "printer", "open", "save", "folder",
                                // "input", "log"
        int Result = 0;         // message: the button result; album: the id; login, printer, folder, input:
                                // 1 = OK; open, save: the chosen file type
        QString Text1 = {};     // login: user name; medium, folder: the folder; input: the text
        QString Text2 = {};     // login: password
        bool NotAgain = false;  // message with the check box: the user ticked it
        std::function<void(QPrinter*)> PrinterChange = nullptr; // printer: what the user set
        QStringList Names = {}; // open: the chosen files; save: the name (none: cancelled)
        bool ReadOnly = false;
        bool IncludeSubFolders = false;
        std::optional<TDialogSaveConversion> Conversion = std::nullopt; // save: what the panel answers
        int Device = -1;        // folder: the burner drive chosen
    };

    void ExpectMessage(int Result) { script_.push_back({QStringLiteral("message"), Result, {}, {}}); }
    // A box asked with MessageBoxNotAgain; Ticked: the user ticked "Do not ask again".
    void ExpectMessageNotAgain(int Result, bool Ticked)
    {
        script_.push_back({QStringLiteral("message"), Result, {}, {}, Ticked});
    }
    void ExpectLogin(bool Ok, const QString& User = {}, const QString& Password = {})
    {
        script_.push_back({QStringLiteral("login"), Ok ? 1 : 0, User, Password});
    }
    void ExpectMedium(const QString& Folder) { script_.push_back({QStringLiteral("medium"), 0, Folder, {}}); }
    void ExpectAlbum(int Id) { script_.push_back({QStringLiteral("album"), Id, {}, {}}); }
    // The printer's settings dialog: confirmed or not; Change plays what the user set on
    // the device before confirming.
    void ExpectPrinterProperties(bool Ok, std::function<void(QPrinter* Printer)> Change = {})
    {
        script_.push_back({QStringLiteral("printer"), Ok ? 1 : 0, {}, {}, false, std::move(Change)});
    }
    // The open dialog answers these files (none: cancelled).
    void ExpectOpenFile(const QStringList& Names, int FilterIndex = 0, bool ReadOnly = false,
                        bool IncludeSubFolders = false)
    {
        TAnswer a{QStringLiteral("open"), FilterIndex};
        a.Names = Names;
        a.ReadOnly = ReadOnly;
        a.IncludeSubFolders = IncludeSubFolders;
        script_.push_back(a);
    }
    // The save dialog answers this name (empty: cancelled) and, with a conversion record
    // asked for, its format, compression, pixel format and quality.
    void ExpectSaveFile(const QString& Name, int FilterIndex = 0,
                        std::optional<TDialogSaveConversion> Conversion = std::nullopt)
    {
        TAnswer a{QStringLiteral("save"), FilterIndex};
        if (!Name.isEmpty())
            a.Names = QStringList{Name};
        a.Conversion = std::move(Conversion);
        script_.push_back(a);
    }
    // The folder dialog: OK with the folder (and the drive chosen, when a burner is offered),
    // or cancelled.
    void ExpectDirectory(bool Ok, const QString& Folder = {}, int Device = -1)
    {
        TAnswer a{QStringLiteral("folder"), Ok ? 1 : 0, Folder};
        a.Device = Device;
        script_.push_back(a);
    }
    void ExpectInput(bool Ok, const QString& Value = {})
    {
        script_.push_back({QStringLiteral("input"), Ok ? 1 : 0, Value, {}});
    }
    void ExpectLog() { script_.push_back({QStringLiteral("log"), 0, {}, {}}); }
    // Cancels the progress at the given step (1 = the first StepProgress); 0 never.
    void CancelProgressAt(int Step) { cancelAt_ = Step; }

    bool Finished() const { return script_.empty(); }

    // Every question: "message <type> <text>" ("message-notagain <type> <text>" with the
    // check box shown), "login <caption>", "medium", "album", "printer", "open <title>",
    // "save <title>", "folder <title>", "input <title>", "log <caption>".
    QStringList Asked;
    QStringList Unexpected; // questions the script did not expect
    QStringList Log;        // progress and busy calls; "description <text>" for each description
    // What the last file or folder dialog was asked with (the folder dialog: its folder as
    // InitialDir), and the last protocol shown.
    struct TFileRequest {
        QString Filter;
        QString DefaultExt;
        QString InitialDir;
        int Options = 0;
        QString FileName;
        int FilterIndex = -1;
        QString RequiredFolder;
    };
    TFileRequest LastFileRequest;
    QStringList LastLogLines;

    int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) override;
    int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext,
                           int& Options) override;
    bool Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password) override;
    QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) override;
    int SelectServerAlbum(IOrvelaServer* Server) override;
    bool PrinterProperties(QPrinter* Printer, QWidget* Parent) override;
    void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    bool StepProgress() override;
    bool SetProgress(int Position) override;
    void EndProgress() override;
    // Logged as BeginProgress is; DescribedProgress tells them apart.
    void BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    void SetProgressDescription(const QString& Text) override;
    void BeginMainProgress(int MaxSteps) override;
    void StepMainProgress() override;
    void SetMainProgress(int Position) override;
    void EndMainProgress() override;
    void BeginBusy() override;
    void EndBusy() override;
    bool OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                        const QString& InitialDir, int Options, bool& ReadOnly, bool& IncludeSubFolders,
                        int& FilterIndex, const QString& FileName, QStringList& FileNames) override;
    QString SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                           const QString& InitialDir, int Options, int& FilterIndex, const QString& FileName,
                           TDialogSaveConversion* Conversion) override;
    bool DirectoryDialog(const QString& Title, QString& Folder, int Options, const QString& RequiredFolder,
                         IDialogBurner* Burner) override;
    bool InputDialog(const QString& Title, const QString& Prompt, QString& Value) override;
    void LogDialog(const QString& Caption, const QStringList& Lines) override;

    // Whether the last progress was begun with its description line.
    bool DescribedProgress = false;
    // The descriptions only ("description <text>" of Log), in order.
    QStringList Descriptions() const;

private:
    // The next answer when it is of this kind; otherwise the question is unexpected.
    const TAnswer* Take(const QString& kind, const QString& question);

    std::deque<TAnswer> script_;
    TAnswer current_;
    int cancelAt_ = 0;
    int steps_ = 0;
    bool cancelled_ = false;
};
