#pragma once
// The one way the program and its modules ask the user something or show a window of
// their own: message boxes, log-in, progress, busy cursor, and the request to insert an
// offline medium. The program installs the service that shows real windows; tests
// install TScriptedDialogService, which answers from a script and never waits for a user.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class IOrvelaMedium;
class IOrvelaServer;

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

    // The separate progress window; Step and SetPosition answer false once cancelled.
    virtual void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) = 0;
    virtual bool StepProgress() = 0;
    virtual bool SetProgress(int Position) = 0;
    virtual void EndProgress() = 0;
    // The main window's progress bar.
    virtual void BeginMainProgress(int MaxSteps) = 0;
    virtual void StepMainProgress() = 0;
    virtual void SetMainProgress(int Position) = 0;
    virtual void EndMainProgress() = 0;
    // Hourglass cursor; pairs nest.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
};

// The installed service; a quiet one (no windows: message texts logged, every question
// declined, progress never cancelled) until the program or a test installs its own.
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
        QString Kind;     // "message", "login", "medium", "album"
        int Result = 0;   // message: the button result; album: the id; login: 1 = OK
        QString Text1;    // login: user name; medium: the folder
        QString Text2;    // login: password
        bool NotAgain = false; // message with the check box: the user ticked it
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
    // Cancels the progress at the given step (1 = the first StepProgress); 0 never.
    void CancelProgressAt(int Step) { cancelAt_ = Step; }

    bool Finished() const { return script_.empty(); }

    // Every question: "message <type> <text>" ("message-notagain <type> <text>" with the
    // check box shown), "login <caption>", "medium", "album".
    QStringList Asked;
    QStringList Unexpected; // questions the script did not expect
    QStringList Log;        // progress and busy calls

    int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) override;
    int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext,
                           int& Options) override;
    bool Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password) override;
    QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) override;
    int SelectServerAlbum(IOrvelaServer* Server) override;
    void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    bool StepProgress() override;
    bool SetProgress(int Position) override;
    void EndProgress() override;
    void BeginMainProgress(int MaxSteps) override;
    void StepMainProgress() override;
    void SetMainProgress(int Position) override;
    void EndMainProgress() override;
    void BeginBusy() override;
    void EndBusy() override;

private:
    // The next answer when it is of this kind; otherwise the question is unexpected.
    const TAnswer* Take(const QString& kind, const QString& question);

    std::deque<TAnswer> script_;
    TAnswer current_;
    int cancelAt_ = 0;
    int steps_ = 0;
    bool cancelled_ = false;
};
