#pragma once
// Undo and redo for every open album of the process. Each change an album module makes
// is preceded by a snapshot of what it will overwrite; undo and redo play snapshots back
// through the ordinary album interfaces, whose own recording fills the opposite stack.
// Nothing here computes an inverse operation.

#include "common/base/PersistentStack.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaUndoMarks.h"
#include "platform/com/ComObject.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

// Operation codes of undo entries.
constexpr uint8_t uoNone = 0;
constexpr uint8_t uoCreate = 10;
constexpr uint8_t uoCreateSeries = 11;
constexpr uint8_t uoDelete = 20;
constexpr uint8_t uoRestore = 21;
constexpr uint8_t uoMove = 30;
constexpr uint8_t uoSettings = 40;
constexpr uint8_t uoProperties = 50;
constexpr uint8_t uoCoordinates = 51;
constexpr uint8_t uoAdjust = 52;
constexpr uint8_t uoKeywords = 53;
constexpr uint8_t uoAssignTags = 60;
constexpr uint8_t uoAssignFolder = 61;
constexpr uint8_t uoAssignRoute = 62;
constexpr uint8_t uoAssignProject = 63;
constexpr uint8_t uoSetImage = 70;
constexpr uint8_t uoOriginalImage = 71;
constexpr uint8_t uoSound = 75;
constexpr uint8_t uoRemoveChildren = 80;
constexpr uint8_t uoAddChildren = 81;

// The caption of an entry of this kind and operation ("" when it has none).
QString UndoCaption(uint8_t ObjectKind, uint8_t Operation);

// One snapshot; a compound entry holds its snapshots as Children.
class TUndoEntry : public TPersistObjectOf<TUndoEntry> {
public:
    TUndoEntry() = default;
    ~TUndoEntry() override;
    TUndoEntry(const TUndoEntry&) = delete;
    TUndoEntry& operator=(const TUndoEntry&) = delete;

    void WriteData(TXWriter& Writer) override;
    void Clear() override;
    void ReadData(TXReader& Reader) override;

    bool IsCompound() const { return Children != nullptr; }
    // Names of the files this entry and its children own.
    void CollectOwnedFiles(QStringList& Files) const;

    uint8_t ObjectKind = 0;
    uint8_t Operation = 0;
    std::unique_ptr<TObjectStack> Children; // of TUndoEntry, owned
    bool NoResult = false;
    Guid Id;
    Guid ParentId;
    Variant Value;
    Variant OldValue;
    bool HasFile = false;
    QString FileName;
    QString FileFormat;
    bool OwnsFile = false;
};

// Undo and redo history of one album.
class TUndo {
public:
    explicit TUndo(int MaxSteps);
    ~TUndo();
    TUndo(const TUndo&) = delete;
    TUndo& operator=(const TUndo&) = delete;

    void SetMaxSteps(int Count);
    int GetUndoCount() const { return undoStack_.Count(); }
    QString GetUndoCaption() const;
    int GetRedoCount() const { return redoStack_.Count(); }
    QString GetRedoCaption() const;

    void RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown* Obj,
                         const Variant& Value);
    void BeginCompound(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, bool NoResult);
    void EndCompound(IOrvelaDatabase* Database);
    bool Undo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj);
    bool Redo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj);

    bool Enabled = true;
    uint8_t Mode = 0; // 0 records into the undo stack, 1 into the redo stack

    // Every step recorded after Mark() is dropped again by DropSince (the album's store
    // gave the changes up).
    int64_t Mark() const { return serial_; }
    void DropSince(int64_t Mark);

    // The folder that holds this album's saved copies (empty until the first copy).
    const QString& CopyFolder() const { return copyFolder_; }

private:
    // The two stacks, with per top-level entry the saved copies it owns (oldest first), so
    // that copies of entries the maximum count drops from a swap file are deleted too.
    struct TSide {
        TPersistObjectStack Stack;
        std::deque<QStringList> Files;
        std::deque<int64_t> Serials; // when each top-level entry was recorded
    };
    TSide& SideOf(uint8_t mode) { return mode == 0 ? undo_ : redo_; }
    void PushEntry(TSide& Side, std::unique_ptr<TUndoEntry> Entry);
    void PopEntry(TSide& Side);
    void DropTrimmed(TSide& Side);
    bool PlayBack(TSide& Side, IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                  ComPtr<IUnknown>& Obj);
    ComPtr<IUnknown> RestoreEntry(IOrvelaDatabase* Database, TUndoEntry& Entry);
    ComPtr<IUnknown> RestorePicture(IOrvelaDatabase* Database, TUndoEntry& Entry);

    void Capture(IOrvelaDatabase* Database, TUndoEntry& Entry, IUnknown* Obj);
    QString SaveCopy(const QString& FileName);

    TSide undo_;
    TSide redo_;
    TPersistObjectStack& undoStack_ = undo_.Stack;
    TPersistObjectStack& redoStack_ = redo_.Stack;
    int compoundDepth_ = 0;
    TUndoEntry* currentCompound_ = nullptr;
    uint8_t compoundMode_ = 0;
    int64_t serial_ = 0;                // of the last entry recorded
    std::vector<int64_t> childSerials_; // of the open compound's entries
    QString copyFolder_;
};

// The process-wide undo manager.
class TOrvelaUndo : public TComObject<IOrvelaUndo, IOrvelaUndoMarks> {
public:
    explicit TOrvelaUndo(int MaxSteps = 100);
    ~TOrvelaUndo() override;

    int GetMaxSteps() override { return maxSteps_; }
    void SetMaxSteps(int Count) override;
    void RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown* Obj,
                         const Variant& Value) override;
    void BeginCompoundOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation,
                                WordBool NoResult) override;
    void EndCompoundOperation(IOrvelaDatabase* Database) override;
    WordBool Undo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj) override;
    WordBool Redo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj) override;
    void RemoveDatabase(const QString& Identifier) override;
    void Enable(const QString& Identifier) override;
    void Disable(const QString& Identifier) override;
    int GetUndoCount(const QString& Identifier) override;
    QString GetUndoCaption(const QString& Identifier) override;
    int GetRedoCount(const QString& Identifier) override;
    QString GetRedoCaption(const QString& Identifier) override;

    // IOrvelaUndoMarks
    int64_t MarkUndo(const QString& Identifier) override;
    void DropUndoSince(const QString& Identifier, int64_t Mark) override;

    // The album's history, made on first use.
    TUndo& GetAlbumUndo(const QString& Identifier);
    bool HasAlbum(const QString& Identifier) const { return albums_.count(Identifier) != 0; }

private:
    struct TNoCase {
        bool operator()(const QString& a, const QString& b) const
        {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        }
    };
    TUndo& AlbumOf(IOrvelaDatabase* Database);

    int maxSteps_;
    std::map<QString, std::unique_ptr<TUndo>, TNoCase> albums_;
};
