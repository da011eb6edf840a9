// The undo manager against a small album in memory that records its changes the way a
// database module does: snapshot first, then the change.

#include "app/core/OrvelaUndo.h"
#include "common/base/XFileHelpers.h"
#include "model/tests/support/AlbumFakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A picture with a sound; SetAudio keeps its own copy of the file, as the album does.
class TSoundPicture : public TStubOrvelaPicture {
public:
    // Both pointers are stored as they come, without a ComPtr, so the album and the manager must
    // still exist whenever SetAudio runs.
    TSoundPicture(IOrvelaDatabase* Album, IOrvelaUndo* Undo, QString Folder)
        : album_(Album), undo_(Undo), folder_(std::move(Folder))
    {
    }
    int GetId() override { return 7; }
    Guid GetIdentifier() override { return Identifier; }
    // Nothing is really locked: the call counts up and Unlock counts down. A count of 0 after
    // playback means that each Lock met its Unlock.
    WordBool Lock() override
    {
        ++Locks;
        return WordFalse;
    }
    void Unlock() override { --Locks; }
    WordBool HasAudio() override { return ToWordBool(!Audio.isEmpty()); }
    QString GetAudioFile() override { return Audio; }
    void SetAudio(const QString& FileName) override
    {
        // Must come before the file is removed. The entry has to save the sound the picture holds
        // now, and after QFile::remove there would be nothing left to copy.
        undo_->RecordOperation(album_, ukPicture, uoSound, this, Variant());
        if (!Audio.isEmpty())
            QFile::remove(Audio);
        // Cleared before the empty name is tested, so SetAudio with an empty name leaves a picture
        // for which HasAudio answers false. This is how a change that added the first sound is
        // taken back.
        Audio.clear();
        if (FileName.isEmpty())
            return;
        // The picture gets a file of its own, so the source may vanish afterwards. Playback needs
        // this, because the copy saved with an entry is deleted once that entry has been played.
        Audio = MakeUniqueFileName(folder_ + QStringLiteral("/sound.wav"));
        ASSERT_TRUE(QFile::copy(FileName, Audio));
    }
    QString Content() const
    {
        // A missing file and an empty one both give an empty string, so the tests use sounds that
        // have some content.
        QFile f(Audio);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    Guid Identifier = Guid::Create();
    QString Audio;
    int Locks = 0;

private:
    // Plain pointers that hold no reference, so the picture does not keep the album or the manager
    // alive.
    IOrvelaDatabase* album_;
    IOrvelaUndo* undo_;
    QString folder_;
};

// An album whose options and directories are undone through its own interface.
class TUndoAlbum : public TFakeAlbum {
public:
    TUndoAlbum(IOrvelaUndo* Undo, QString Identifier) : undo_(Undo), identifier_(std::move(Identifier)) {}
    QString GetIdentifier() override { return identifier_; }
    // QMap::value answers an empty Variant for an unknown name and adds nothing to the map. An
    // option never set and one that undo wrote back as empty therefore both read as IsEmpty.
    Variant GetOption(const QString& Name) override { return Options.value(Name); }
    void SetOption(const QString& Name, const Variant& Value) override
    {
        // Thrown before anything is recorded or stored, so a failed write leaves the history and
        // Options as they were. Only the name "Broken" fails, and only while Fail is set, so a
        // test can first record the change and then let its playback fail.
        if (Name == QLatin1String("Broken") && Fail)
            throw Exception(QStringLiteral("option cannot be written"));
        // Only the name is handed over, not the old value. The value that undo later restores must
        // therefore be the one the album still holds here, which is why the assignment comes after
        // this call.
        undo_->RecordOperation(this, ukAlbum, uoSettings, nullptr, Variant(Name));
        Options[Name] = Value;
    }
    QString GetDirectory(uint8_t Kind) override { return Dirs.value(Kind); }
    void SetDirectory(uint8_t Kind, const QString& Path) override
    {
        // Indexed by Kind, which must lie between 0 and 4. A directory is recorded as a setting
        // under one of these reserved names, so its entry has the same caption as an option's.
        static const char* names[] = {"", "#DirGeneral#", "#DirPictures#", "#DirAudio#", "#DirMaps#"};
        undo_->RecordOperation(this, ukAlbum, uoSettings, nullptr, Variant(QString::fromLatin1(names[Kind])));
        Dirs[Kind] = Path;
    }
    WordBool Lock() override
    {
        ++Locks;
        return WordFalse;
    }
    void Unlock() override { --Locks; }
    // BeginUpdate and EndUpdate only move a counter. It must be back at 0 after undo, also when
    // the playback throws.
    void BeginUpdate() override { ++Updates; }
    void EndUpdate() override { --Updates; }
    // A new empty list at each call: this album never has deleted pictures to offer.
    ComPtr<IOrvelaPictures> GetDeletedPictures() override
    {
        return ComPtr<IOrvelaPictures>(new TFakePictures(std::make_shared<QList<ComPtr<IOrvelaPicture>>>()));
    }

    QMap<QString, Variant> Options;
    QMap<int, QString> Dirs;
    int Locks = 0;
    int Updates = 0;
    // Off at first, so that "Broken" can be written and recorded like other options; see
    // SetOption.
    bool Fail = false;

private:
    // Not counted as a reference. The album records through this pointer, so it must not be
    // changed once the manager is gone.
    IOrvelaUndo* undo_;
    QString identifier_;
};

// Every test starts with a new manager and an album that records into it. The short Undo and Redo
// drop the kind, operation and object of the answer; tests that check these call the manager
// directly.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager comes first because the album takes its plain pointer.
        undo = ComPtr<TOrvelaUndo>(new TOrvelaUndo());
        album = ComPtr<TUndoAlbum>(new TUndoAlbum(undo.Get(), id));
    }
    // Answers false when there is nothing to undo. Exceptions from the manager pass through, and
    // the tests of failing calls rely on that.
    bool Undo()
    {
        uint8_t kind = 0, op = 0;
        ComPtr<IUnknown> obj;
        return IsTrue(undo->Undo(album.Get(), kind, op, obj));
    }
    bool Redo()
    {
        uint8_t kind = 0, op = 0;
        ComPtr<IUnknown> obj;
        return IsTrue(undo->Redo(album.Get(), kind, op, obj));
    }
    QString Option(const char* name) { return album->GetOption(QString::fromLatin1(name)).AsString(); }

    const QString id = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    // Declared before the album and thus destroyed after it, so the manager outlives the object
    // that points to it.
    ComPtr<TOrvelaUndo> undo;
    ComPtr<TUndoAlbum> album;
};

} // namespace

TEST(UndoCaptionTest, CaptionsByKindAndOperation)
{
    // The kind decides before the operation for waypoints: uoNone gives "Waypoints" there but an
    // empty caption for a picture. Keywords share "Properties", and the operations on series and
    // children have no caption.
    const struct {
        uint8_t kind, op;
        const char* caption;
    } cases[] = {
        {ukTag, uoCreate, "Create"},        {ukTag, uoDelete, "Delete"},
        {ukPicture, uoRestore, "Restore"},  {ukFolder, uoMove, "Move"},
        {ukAlbum, uoSettings, "Settings"},  {ukPicture, uoProperties, "Properties"},
        {ukPicture, uoCoordinates, "Coordinates"}, {ukPicture, uoAdjust, "Adjust"},
        {ukPicture, uoKeywords, "Properties"}, {ukPicture, uoAssignTags, "Assign to theme"},
        {ukPicture, uoAssignFolder, "Assign to folder"}, {ukPicture, uoAssignRoute, "Assign to route"},
        {ukPicture, uoAssignProject, "Assign to project"}, {ukPicture, uoSetImage, "Set image"},
        {ukPicture, uoOriginalImage, "Original picture"}, {ukPicture, uoSound, "Sound Recording"},
        {ukPicture, uoCreateSeries, ""},    {ukPicture, uoRemoveChildren, ""},
        {ukPicture, uoAddChildren, ""},     {ukPicture, uoNone, ""},
        {ukWaypoints, uoNone, "Waypoints"}, {ukWaypoints, uoProperties, "Waypoints"},
    };
    // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(UndoCaption(c.kind, c.op), QString::fromLatin1(c.caption)) << int(c.kind) << " " << int(c.op);
}

TEST_F(UndoTest, UndoAndRedoPlayBackThroughTheAlbum)
{
    // Each call records what it replaces. The three entries hold an empty title, the title "one"
    // and an empty pictures directory, and undo takes them from the last to the first.
    album->SetOption(QStringLiteral("Title"), Variant(QStringLiteral("one")));
    album->SetOption(QStringLiteral("Title"), Variant(QStringLiteral("two")));
    album->SetDirectory(dirPictures, QStringLiteral("/pics"));
    EXPECT_EQ(undo->GetUndoCount(id), 3);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Settings"));
    EXPECT_EQ(undo->GetRedoCount(id), 0);

    ASSERT_TRUE(Undo());
    EXPECT_EQ(album->GetDirectory(dirPictures), QString());
    ASSERT_TRUE(Undo()); // read back from the swap file
    EXPECT_EQ(Option("Title"), QStringLiteral("one"));
    // Two of the three entries are played. Playback goes through SetOption and SetDirectory, which
    // record again, and these records land on the redo stack: 1 left to undo, 2 to redo.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    EXPECT_EQ(undo->GetRedoCount(id), 2);
    EXPECT_EQ(album->Locks, 0);

    ASSERT_TRUE(Redo());
    EXPECT_EQ(Option("Title"), QStringLiteral("two"));
    ASSERT_TRUE(Redo());
    EXPECT_EQ(album->GetDirectory(dirPictures), QStringLiteral("/pics"));
    // Both redo entries are used up. Playing them recorded on the undo stack once more, hence 3
    // entries there.
    EXPECT_FALSE(Redo());
    EXPECT_EQ(undo->GetUndoCount(id), 3);

    ASSERT_TRUE(Undo());
    ASSERT_TRUE(Undo());
    ASSERT_TRUE(Undo());
    // The third undo restores the state before the first SetOption, when the title had no value.
    EXPECT_TRUE(album->GetOption(QStringLiteral("Title")).IsEmpty());
    EXPECT_FALSE(Undo());
}

TEST_F(UndoTest, UndoAnswersTheEntryAndTheAlbumAsObject)
{
    album->SetOption(QStringLiteral("A"), Variant(1));
    uint8_t kind = 0, op = 0;
    // Starts out holding a pointer, to show that the manager replaces what the caller passes in.
    ComPtr<IUnknown> obj(static_cast<IUnknown*>(album.Get()));
    ASSERT_TRUE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    EXPECT_EQ(kind, ukAlbum);
    EXPECT_EQ(op, uoSettings);
    EXPECT_EQ(obj.Get(), static_cast<IUnknown*>(static_cast<IOrvelaDatabase*>(album.Get())));
    // Nothing to undo: the object is cleared all the same.
    EXPECT_FALSE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    EXPECT_FALSE(obj);
}

TEST_F(UndoTest, CompoundOperationsNestIntoOneEntry)
{
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoProperties, WordFalse);
    album->SetOption(QStringLiteral("A"), Variant(1));
    // The inner compound joins the outer one instead of opening an entry of its own, so "B" and
    // later "C" end up in the same entry as "A".
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoSettings, WordFalse);
    album->SetOption(QStringLiteral("B"), Variant(2));
    undo->EndCompoundOperation(album.Get());
    // The open outer compound already counts as one entry. Ending the inner one neither closes it
    // nor adds another.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    album->SetOption(QStringLiteral("C"), Variant(3));
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    // The caption comes from the outer compound's uoProperties, not from the inner uoSettings.
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Properties"));

    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> obj;
    ASSERT_TRUE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    EXPECT_EQ(op, uoProperties);
    EXPECT_TRUE(obj); // the first restored child's object
    EXPECT_TRUE(album->GetOption(QStringLiteral("A")).IsEmpty());
    EXPECT_TRUE(album->GetOption(QStringLiteral("B")).IsEmpty());
    EXPECT_TRUE(album->GetOption(QStringLiteral("C")).IsEmpty());
    EXPECT_EQ(album->Updates, 0);
    // The restore recorded one compound on the redo stack.
    EXPECT_EQ(undo->GetRedoCount(id), 1);
    EXPECT_EQ(undo->GetRedoCaption(id), QStringLiteral("Properties"));
    ASSERT_TRUE(Redo());
    // One redo plays the whole compound, so the first and the last of its three options are both
    // back.
    EXPECT_EQ(album->GetOption(QStringLiteral("A")).AsInteger(), 1);
    EXPECT_EQ(album->GetOption(QStringLiteral("C")).AsInteger(), 3);
}

TEST_F(UndoTest, EmptyCompoundLeavesNoEntry)
{
    album->SetOption(QStringLiteral("A"), Variant(1));
    // Compounds without any recorded change are dropped at their end. An entry left over by
    // mistake would show twice: as a count of 2 and as the empty caption of uoNone in place of
    // "Settings".
    undo->BeginCompoundOperation(album.Get(), ukPicture, uoNone, WordFalse);
    undo->BeginCompoundOperation(album.Get(), ukPicture, uoNone, WordFalse);
    undo->EndCompoundOperation(album.Get());
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Settings"));
}

TEST_F(UndoTest, NoResultCompoundAnswersNoObject)
{
    // The last argument asks for no result object. With WordFalse, as in the nesting test, undo
    // answers an object for the compound.
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoSettings, WordTrue);
    album->SetOption(QStringLiteral("A"), Variant(1));
    undo->EndCompoundOperation(album.Get());
    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> obj;
    ASSERT_TRUE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    EXPECT_FALSE(obj);
}

TEST_F(UndoTest, InternalErrors)
{
    try {
        // No compound has been opened, so its end is an error and not a silent no-op.
        undo->EndCompoundOperation(album.Get());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Internal: EndCompoundOperation"));
    }
    album->SetOption(QStringLiteral("A"), Variant(1));
    // While this compound is open, undo and redo are both refused, although the earlier entry
    // could be undone.
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoSettings, WordFalse);
    album->SetOption(QStringLiteral("A"), Variant(2));
    for (bool redo : {false, true}) {
        try {
            redo ? Redo() : Undo();
            // FAIL leaves the test by returning and not by an exception, so the handler below does
            // not hide a missing error.
            FAIL() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Internal: Compound Undo-Operation in progress."));
        }
    }
    EXPECT_EQ(album->GetOption(QStringLiteral("A")).AsInteger(), 2);
    undo->EndCompoundOperation(album.Get());
    // The refused calls did no harm to the open compound: it closes normally and counts as the
    // second entry.
    EXPECT_EQ(undo->GetUndoCount(id), 2);
}

TEST_F(UndoTest, FailingRestoreDiscardsTheEntryAndClosesEverything)
{
    album->SetOption(QStringLiteral("Keep"), Variant(1));
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoSettings, WordFalse);
    // Recorded while Fail is still off. The compound therefore has a child whose playback will
    // call SetOption for "Broken" and meet the exception.
    album->SetOption(QStringLiteral("Broken"), Variant(1));
    undo->EndCompoundOperation(album.Get());
    album->Fail = true;
    EXPECT_THROW(Undo(), Exception);
    EXPECT_EQ(album->Updates, 0);
    EXPECT_EQ(album->Locks, 0);
    // The entry that failed is not put back, so a broken step cannot block the ones below it. Only
    // the entry of "Keep" is left.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    EXPECT_EQ(undo->GetRedoCount(id), 0); // the compound begun for the redo stack was empty
    // Recording goes to the undo stack again.
    album->SetOption(QStringLiteral("Other"), Variant(1));
    // Were records still sent to the redo stack after the exception, this count would stay at 1.
    EXPECT_EQ(undo->GetUndoCount(id), 2);
}

// What an album's store gave up goes from the history: whole steps recorded after the
// mark, and the entries a compound still open took after it; what came before stays.
TEST_F(UndoTest, StepsRecordedAfterAMarkAreDropped)
{
    album->SetOption(QStringLiteral("A"), Variant(1));
    // Taken when the history holds only the entry of "A"; everything recorded from here on can be
    // dropped with it.
    int64_t mark = undo->MarkUndo(id);
    undo->BeginCompoundOperation(album.Get(), ukPicture, uoCoordinates, WordTrue);
    album->SetOption(QStringLiteral("B"), Variant(2));
    album->SetOption(QStringLiteral("C"), Variant(3));
    undo->EndCompoundOperation(album.Get());
    album->SetOption(QStringLiteral("D"), Variant(4));
    // The entry of "A", the compound with "B" and "C" as one step, and the entry of "D".
    EXPECT_EQ(undo->GetUndoCount(id), 3);
    undo->DropUndoSince(id, mark);
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Settings"));

    // A compound begun before the mark (as undo's own playback does) keeps what it held.
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoProperties, WordFalse);
    album->SetOption(QStringLiteral("E"), Variant(5));
    // Taken inside the open compound, between the records of "E" and "F". Dropping removes the
    // record of "F" alone, and the compound stays open for its end.
    mark = undo->MarkUndo(id);
    album->SetOption(QStringLiteral("F"), Variant(6));
    undo->DropUndoSince(id, mark);
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), 2);
    // Dropping touches the history and not the album, so "F" still holds 6. These two changes add
    // an entry each, giving 4 in all, and the three undos below stop just after playing the
    // compound.
    album->SetOption(QStringLiteral("E"), Variant(50));
    album->SetOption(QStringLiteral("F"), Variant(60));
    ASSERT_TRUE(Undo()); // F back to 6
    ASSERT_TRUE(Undo()); // E back to 5
    ASSERT_TRUE(Undo()); // the compound: E removed, F untouched
    EXPECT_TRUE(album->GetOption(QStringLiteral("E")).IsEmpty());
    EXPECT_EQ(album->GetOption(QStringLiteral("F")).AsInteger(), 6);

    // A compound still open after the mark goes whole; its end closes nothing.
    mark = undo->MarkUndo(id);
    const int count = undo->GetUndoCount(id);
    undo->BeginCompoundOperation(album.Get(), ukPicture, uoCoordinates, WordTrue);
    album->SetOption(QStringLiteral("G"), Variant(7));
    undo->DropUndoSince(id, mark);
    // Must not throw, unlike an end without any begin: the compound it belongs to was begun but
    // went with the drop.
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), count);
    // An album without a history yet, and one the mark does not know, change nothing.
    undo->DropUndoSince(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), 0);
    // An identifier without a history has the mark 0.
    EXPECT_EQ(undo->MarkUndo(QStringLiteral("{00000000-0000-0000-0000-000000000001}")), 0);
}

TEST_F(UndoTest, MaxStepsKeepsTheLastSteps)
{
    undo->SetMaxSteps(1);
    album->SetOption(QStringLiteral("A"), Variant(1));
    album->SetOption(QStringLiteral("A"), Variant(2));
    album->SetOption(QStringLiteral("A"), Variant(3));
    // Of the three entries only the last is kept. It holds the value 2, so one undo leads from 3
    // to 2, and the way back to 1 is gone.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(album->GetOption(QStringLiteral("A")).AsInteger(), 2);
    EXPECT_FALSE(Undo());

    // A smaller maximum drops the oldest entries of an album already known.
    undo->SetMaxSteps(10);
    // Five entries fit below the maximum of 10. Lowering it to 2 takes effect at once, without
    // waiting for the next record.
    for (int i = 0; i < 5; ++i)
        album->SetOption(QStringLiteral("B"), Variant(i));
    undo->SetMaxSteps(2);
    EXPECT_EQ(undo->GetUndoCount(id), 2);
}

TEST_F(UndoTest, SwitchedOffAndDisabled)
{
    // A maximum of 0 switches recording off: the change itself is made, but no entry is kept.
    undo->SetMaxSteps(0);
    album->SetOption(QStringLiteral("A"), Variant(1));
    EXPECT_EQ(undo->GetUndoCount(id), 0);
    EXPECT_FALSE(Undo());
    EXPECT_EQ(undo->GetUndoCaption(id), QString());

    undo->SetMaxSteps(5);
    undo->Disable(id);
    album->SetOption(QStringLiteral("A"), Variant(2));
    // While the album is disabled, a compound can be begun and ended without error and leaves no
    // entry.
    undo->BeginCompoundOperation(album.Get(), ukAlbum, uoSettings, WordFalse);
    undo->EndCompoundOperation(album.Get());
    EXPECT_EQ(undo->GetUndoCount(id), 0);
    undo->Enable(id);
    album->SetOption(QStringLiteral("A"), Variant(3));
    // Only the change after Enable is counted. What happened while the album was disabled is not
    // added later.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
}

TEST_F(UndoTest, AlbumsHaveSeparateHistoriesByIdentifierInAnyCase)
{
    ComPtr<TUndoAlbum> other(new TUndoAlbum(undo.Get(), QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000000}")));
    album->SetOption(QStringLiteral("A"), Variant(1));
    other->SetOption(QStringLiteral("A"), Variant(1));
    other->SetOption(QStringLiteral("A"), Variant(2));
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    // The album gave its identifier in capitals, and small letters find the same history.
    EXPECT_EQ(undo->GetUndoCount(QStringLiteral("{aaaaaaaa-0000-0000-0000-000000000000}")), 2);
    undo->RemoveDatabase(id.toLower());
    EXPECT_FALSE(undo->HasAlbum(id));
    EXPECT_EQ(undo->GetUndoCount(id), 0);
}

TEST(UndoEntryTest, StreamsEveryFieldAndItsChildren)
{
    TPersistObjectStack stack;
    auto* compound = new TUndoEntry();
    compound->ObjectKind = ukTag;
    compound->Operation = uoDelete;
    compound->NoResult = true;
    compound->Children = std::make_unique<TObjectStack>();
    auto* child = new TUndoEntry();
    child->ObjectKind = ukTag;
    child->Operation = uoProperties;
    child->Id = Guid::Create();
    child->ParentId = Guid::Create();
    // Holds a string with letters outside ASCII and a Null, so the stream must keep the encoding
    // and the type of the elements inside an array.
    SafeArray a = SafeArray::Create1(VT_VARIANT, 0, 1);
    a.Put({0}, Variant(QStringLiteral("Name äö")));
    a.Put({1}, Variant::Null());
    child->Value = Variant(std::move(a));
    child->OldValue = Variant(2.5);
    child->HasFile = true;
    // Streaming carries the name only, so no such file needs to exist.
    child->FileName = QStringLiteral("/nowhere/x.jpg");
    child->FileFormat = QStringLiteral("{557CF401-1A04-11D3-9A73-0000F81EF32E}");
    child->OwnsFile = false;
    // Copied now because the entry is written out below and read back; the checks must not depend
    // on the child object made here.
    const Guid childId = child->Id, parentId = child->ParentId;
    compound->Children->Push(child);
    stack.Push(compound);
    stack.Push(new TUndoEntry()); // writes the compound out
    stack.Pop();                  // and reads it back

    auto* back = static_cast<TUndoEntry*>(stack.Current());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ObjectKind, ukTag);
    EXPECT_EQ(back->Operation, uoDelete);
    EXPECT_TRUE(back->NoResult);
    ASSERT_TRUE(back->IsCompound());
    ASSERT_EQ(back->Children->Count(), 1);
    // Read from the restored compound, so the fields below have passed through the stream as part
    // of Children.
    auto* c = static_cast<TUndoEntry*>(back->Children->GetItem(0));
    EXPECT_EQ(c->Id, childId);
    EXPECT_EQ(c->ParentId, parentId);
    EXPECT_EQ(c->Value.Array().Get({0}).AsString(), QStringLiteral("Name äö"));
    EXPECT_TRUE(c->Value.Array().Get({1}).IsNull());
    EXPECT_EQ(c->OldValue.AsDouble(), 2.5);
    EXPECT_TRUE(c->HasFile);
    EXPECT_EQ(c->FileName, QStringLiteral("/nowhere/x.jpg"));
    EXPECT_EQ(c->FileFormat, QStringLiteral("{557CF401-1A04-11D3-9A73-0000F81EF32E}"));
    EXPECT_FALSE(c->OwnsFile);
}

// Saved sound copies live in the private temporary folder and go with their entry.
class UndoFilesTest : public UndoTest {
protected:
    void SetUp() override
    {
        // Comes first, because the picture takes pointers to the album and the manager made there.
        UndoTest::SetUp();
        ASSERT_TRUE(albumDir.isValid());
        picture = ComPtr<TSoundPicture>(new TSoundPicture(album.Get(), undo.Get(), albumDir.path()));
        // Puts the picture into the album's list, so it can be reached through the album during
        // playback.
        album->Pictures->append(ComPtr<IOrvelaPicture>(picture.Get()));
    }
    QString SoundFile(const QByteArray& content)
    {
        // The counter gives each source file its own name: in-1.wav, in-2.wav and so on. The file
        // is closed when the function returns, so its content is on disk before SetAudio copies
        // it.
        const QString name = albumDir.path() + QStringLiteral("/in-%1.wav").arg(++made);
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return name;
    }
    QStringList Copies()
    {
        const QString folder = undo->GetAlbumUndo(id).CopyFolder();
        // An empty folder name means that no copy was saved yet. It must not reach QDir, which
        // would take it for the current directory and list unrelated files.
        return folder.isEmpty() ? QStringList() : QDir(folder).entryList(QDir::Files);
    }

    QTemporaryDir albumDir;
    ComPtr<TSoundPicture> picture;
    int made = 0;
};

TEST_F(UndoFilesTest, SoundIsSavedAndRestored)
{
    picture->SetAudio(SoundFile("first"));  // no sound before: nothing saved
    EXPECT_TRUE(Copies().isEmpty());
    picture->SetAudio(SoundFile("second")); // the first sound is saved
    ASSERT_EQ(Copies().size(), 1);
    const QString folder = undo->GetAlbumUndo(id).CopyFolder();
    EXPECT_TRUE(folder.startsWith(GetTempDirectory()));
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Sound Recording"));

    ASSERT_TRUE(Undo());
    EXPECT_EQ(picture->Content(), QStringLiteral("first"));
    EXPECT_EQ(picture->Locks, 0);
    // The played entry's copy is gone; the redo entry holds a copy of "second".
    ASSERT_EQ(Copies().size(), 1);
    ASSERT_TRUE(Redo());
    EXPECT_EQ(picture->Content(), QStringLiteral("second"));
    ASSERT_TRUE(Undo());
    // Two steps back: from "second" to "first", then to the state before the first SetAudio.
    ASSERT_TRUE(Undo()); // back to no sound
    EXPECT_TRUE(picture->Audio.isEmpty());
}

TEST_F(UndoFilesTest, CopiesOfDroppedEntriesAreDeleted)
{
    // Six changes are made in all. The first has no sound to save, the next five save "0" to "4",
    // and the two entries left hold "3" and "4".
    undo->SetMaxSteps(2);
    picture->SetAudio(SoundFile("0"));
    for (int i = 1; i <= 5; ++i)
        picture->SetAudio(SoundFile(QByteArray::number(i)));
    // Two entries left, each with one copy; the dropped entries' copies are gone.
    EXPECT_EQ(undo->GetUndoCount(id), 2);
    EXPECT_EQ(Copies().size(), 2);
    undo->SetMaxSteps(1);
    EXPECT_EQ(Copies().size(), 1);
}

TEST_F(UndoFilesTest, CopiesGoWithTheAlbumAndTheManager)
{
    picture->SetAudio(SoundFile("a"));
    picture->SetAudio(SoundFile("b"));
    picture->SetAudio(SoundFile("c"));
    const QString folder = undo->GetAlbumUndo(id).CopyFolder();
    // Three changes but two copies, of "a" and "b": the first change found no sound to save.
    ASSERT_EQ(Copies().size(), 2);
    undo->RemoveDatabase(id);
    EXPECT_FALSE(QDir(folder).exists());

    // Recording after the removal starts a new history. The picture still has the sound "c", so a
    // copy is saved and a folder exists again.
    picture->SetAudio(SoundFile("d"));
    const QString second = undo->GetAlbumUndo(id).CopyFolder();
    ASSERT_TRUE(QDir(second).exists());
    // The album and the picture go before the manager because they hold plain pointers to it.
    album.Reset();
    picture.Reset();
    undo.Reset(); // the last reference: the manager ends
    EXPECT_FALSE(QDir(second).exists());
}
