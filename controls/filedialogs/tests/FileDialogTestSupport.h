#pragma once
// What the dialog tests share: the shell sandbox with a settings registry of its own, the
// scripted questions, and helpers that make files.

#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/filedialogs/FileDialogSupport.h"
#include "controls/shell/tests/ShellTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <deque>

namespace filedlgtest {

// Answers the dialogs' questions from a script in order: error boxes (a single OK button)
// are recorded and need no answer; a question the script does not expect is declined.
class TScriptedQuestions : public IFileDialogQuestions {
public:
    TScriptedQuestions() : previous_(SetFileDialogQuestions(this)) {}
    ~TScriptedQuestions() override { SetFileDialogQuestions(previous_); }

    void Expect(int Result) { answers_.push_back(Result); }
    QStringList Questions;
    QStringList Errors;
    QStringList Notices;

    int MessageBox(TspSkinData*, TXImageList*, const QString& Text, uint8_t Type, TMsgDlgButtons Buttons,
                   int) override
    {
        if (Buttons == MsgDlgBtnBit(TMsgDlgBtn::OK)) {
            (Type == mtError ? Errors : Notices) << Text;
            return MsgDlgBtnResult(TMsgDlgBtn::OK);
        }
        Questions << Text;
        if (answers_.empty())
            return 0;
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }

private:
    IFileDialogQuestions* previous_;
    std::deque<int> answers_;
};

inline int Yes()
{
    return MsgDlgBtnResult(TMsgDlgBtn::Yes);
}
inline int No()
{
    return MsgDlgBtnResult(TMsgDlgBtn::No);
}

// Everything a dialog test needs: a namespace of its own, a settings registry of its own
// (the remembered folders), the scripted questions.
struct TDialogSandbox {
    testsupport::ScopedRegistryDir Registry;
    shelltest::TShellSandbox Shell;
    TScriptedQuestions Questions;
};

inline QStringList Entries(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace filedlgtest
