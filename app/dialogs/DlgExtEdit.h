#pragma once
// Editing a picture in another program: a working copy in a private folder, the program
// chosen from the last-used, recommended and other programs, and a watch on the program
// and the copy. TExtEditLogic holds it all without a widget; TExtEditDlg shows it.

#include "app/dialogs/KorOpenWith.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDateTime>
#include <QDialog>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <memory>

class IOrvelaPicture;
class QLabel;

// The last-used programs per file extension (".jpg"), most recent last, at most five.
QStringList ReadPictureEditMru(const QString& Extension);
void WritePictureEditMru(const QString& Extension, const QStringList& Commands);
// Moves Command to the end of List, keeping at most five.
void PushPictureEditMru(QStringList& List, const QString& Command);

class TExtEditLogic {
public:
    TExtEditLogic();
    ~TExtEditLogic();
    TExtEditLogic(const TExtEditLogic&) = delete;
    TExtEditLogic& operator=(const TExtEditLogic&) = delete;

    QString PictureFile;
    QString Title;
    // Shows the chooser on the list; answers the chosen array index, -1 when cancelled.
    std::function<int(TKorOpenWith& List)> ChooseProgram;

    // The first activation: the working copy, the lists, the choice.
    void Activate();
    // One tick of the watch; answers a modal result to close with, or mrNone.
    int Tick();
    // OK: the result the dialog then tries to close with.
    int OkResult() const;
    // Closing with Result: the result to close with, mrNone to stay open.
    int CloseQuery(int Result);
    bool ProgramEnded(int WaitMs);

    QString WorkingCopy() const { return workingCopy_; }
    TKorOpenWith& List() { return list_; }
    QString Message;
    bool TimerOn = false;
    bool Starting = true;
    bool Cancelled = false;
    bool Changed = false;
    int Chosen = -1;
    QString ProgramCaption;
    QProcess* Process() const { return process_.get(); }

private:
    bool SameDates() const;

    QString folder_;
    QString workingCopy_;
    QString extension_;
    QStringList lastUsed_;
    TKorOpenWith list_;
    std::unique_ptr<QProcess> process_;
};

class TExtEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtEditDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    ~TExtEditDlg() override;
    // Runs the dialog for the picture: mrOK when the working copy changed. The caller then
    // takes the file at WorkingCopy() over before the dialog goes (its folder goes with it).
    int ExecuteForPicture(IOrvelaPicture* Picture);
    TExtEditLogic& Logic() { return logic_; }
    QString WorkingCopy() const { return logic_.WorkingCopy(); }
    void Activate();
    void TimerTick();
    void btnOkClick();
    void btnCancelClick();
    int ModalResult() const { return modalResult_; }

    QLabel* lbMessage;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    QTimer* tmWatch;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void Finish(int Result);
    void Show();
    TExtEditLogic logic_;
    TspSkinData* skin_;
    bool activated_ = false;
    int modalResult_ = 0;
};

// "Open...": the picture in the first last-used program (chosen once when there is none),
// on a copy in a private folder that goes when the program ends.
void OpenPictureWithProgram(const QString& File, QWidget* Parent, TspSkinData* Skin = nullptr);
