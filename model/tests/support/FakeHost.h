/*
 * Two test doubles append a line of text to a public string list for some of the interface calls,
 * so a test can compare the list with the sequence it expects. The remaining methods do nothing or
 * give a fixed answer. Call order is recorded but not checked, so an "end" without its "begin" is
 * simply another entry. The two classes share no state.
 */
#pragma once
// Host services and undo manager that record what they were asked: the errors shown,
// the progress calls and the undo records. Shared by the program's and the local album's tests.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <QStringList>

class TFakeClient : public TComObject<IOrvelaClient> {
public:
    // Filled by ShowError in call order and read back by GetLastMessage. No method empties it, so
    // a client used for several steps keeps the earlier errors.
    QStringList Shown;
    QStringList Progress; // "begin <caption> <max> <cancel>", "step", "end"

    WordBool GetSilent() override { return WordFalse; }
    void SetSilent(WordBool) override {}
    // The check for an empty list is needed because QStringList::last() requires at least one
    // element.
    QString GetLastMessage() override { return Shown.isEmpty() ? QString() : Shown.last(); }
    void BeginProgress(const QString& Caption, int MaxSteps, WordBool CancelAllowed) override
    {
        Progress << QStringLiteral("begin %1 %2 %3").arg(Caption).arg(MaxSteps).arg(CancelAllowed);
    }
    WordBool StepProgress() override
    {
        Progress << QStringLiteral("step");
        return WordTrue;
    }
    // Gives the same answer as StepProgress but leaves no entry in Progress.
    WordBool SetProgress(int) override { return WordTrue; }
    void EndProgress() override { Progress << QStringLiteral("end"); }
    void BeginMainProgress(int) override {}
    void StepMainProgress() override {}
    void SetMainProgress(int) override {}
    void EndMainProgress() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void ShowError(const QString& Text) override { Shown << Text; }
    void SetMessageHandler(TOrvelaMessageHandler, void*) override {}
    WordBool LocateMedium(IOrvelaMedium*, uint8_t, QString& Path) override
    {
        // Clears the caller's path so that an old value does not survive next to the negative
        // answer.
        Path.clear();
        return WordFalse;
    }
    void ResetRefusedMedia() override {}
    // The reference arguments are left untouched, here and in CreateThumbnail, so a caller must
    // set them beforehand if it reads them afterwards.
    void GetImageInfo(uint8_t, const QString&, int&, int&, int&, int&, int&) override {}
    void SaveFilteredImage(uint8_t, const QString&, const Variant&, IStream*) override {}
    void CreateThumbnail(uint8_t, const QString&, const Variant&, IStream*, int, const QString&, int, uint8_t,
                         WordBool, int&, int&, int&, int&, int&, int&) override
    {
    }
    int HashDateTime(const QString&, TDateTime, int64_t) override { return 0; }
    WordBool ShowLoginDialog(const QString&, const QString&, QString&, QString&) override { return WordFalse; }
    int SelectServerAlbum(IOrvelaServer*) override { return 0; }
};

class TFakeUndo : public TComObject<IOrvelaUndo> {
public:
    QStringList Calls;

    int GetMaxSteps() override { return 0; }
    void SetMaxSteps(int) override {}
    void RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown*,
                         const Variant&) override
    {
        // The uint8_t arguments are promoted to int and so appear as numbers, and the database
        // only as present or not: kind 2, operation 1 and a database give "record 2 1 1".
        Calls << QStringLiteral("record %1 %2 %3").arg(ObjectKind).arg(Operation).arg(Database != nullptr);
    }
    void BeginCompoundOperation(IOrvelaDatabase*, uint8_t ObjectKind, uint8_t Operation, WordBool NoResult) override
    {
        Calls << QStringLiteral("begin %1 %2 %3").arg(ObjectKind).arg(Operation).arg(NoResult);
    }
    // The entry carries no kind or database, so the "begin" it belongs to follows from its
    // position in the list.
    void EndCompoundOperation(IOrvelaDatabase*) override { Calls << QStringLiteral("end"); }
    WordBool Undo(IOrvelaDatabase*, uint8_t&, uint8_t&, ComPtr<IUnknown>&) override { return WordFalse; }
    WordBool Redo(IOrvelaDatabase*, uint8_t&, uint8_t&, ComPtr<IUnknown>&) override { return WordFalse; }
    void RemoveDatabase(const QString& Identifier) override { Calls << QStringLiteral("remove ") + Identifier; }
    void Enable(const QString&) override {}
    void Disable(const QString&) override {}
    int GetUndoCount(const QString&) override { return 0; }
    QString GetUndoCaption(const QString&) override { return {}; }
    int GetRedoCount(const QString&) override { return 0; }
    QString GetRedoCaption(const QString&) override { return {}; }
};
