// The presentation properties dialog and the cover editor against real local albums.

#include "app/dialogs/EditCoverDlg.h"
#include "app/dialogs/tests/PresentationFakes.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComObject.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace cattest;

namespace {

// Hands every call to the album's presentation and counts the locks.
class TCountingComposition : public TComObject<IOrvelaComposition> {
public:
    // The ComPtr member holds a reference, so the wrapped presentation lives at least as long as
    // this wrapper. A test has to let go of the wrapper before it closes the album.
    explicit TCountingComposition(IOrvelaComposition* Inner) : inner(Inner) {}
    int GetId() override { return inner->GetId(); }
    Guid GetIdentifier() override { return inner->GetIdentifier(); }
    TDateTime GetModified() override { return inner->GetModified(); }
    void SetModified(TDateTime Time) override { inner->SetModified(Time); }
    WordBool GetArchiveFlag() override { return inner->GetArchiveFlag(); }
    void SetArchiveFlag(WordBool Value) override { inner->SetArchiveFlag(Value); }
    WordBool IsDefaultEntry() override { return inner->IsDefaultEntry(); }
    Variant GetAttribute(const QString& Name) override { return inner->GetAttribute(Name); }
    void SetAttribute(const QString& Name, const Variant& Value) override { inner->SetAttribute(Name, Value); }
    QString GetConfig(int Id) override { return inner->GetConfig(Id); }
    void SetConfig(int Id, const QString& Config) override { inner->SetConfig(Id, Config); }
    int GetItemCount() override { return inner->GetItemCount(); }
    ComPtr<IOrvelaCompositionItem> GetItem(int Index) override { return inner->GetItem(Index); }
    void Delete() override { inner->Delete(); }
    ComPtr<IOrvelaCompositionItem> AddItem(int Type) override { return inner->AddItem(Type); }
    ComPtr<IOrvelaCompositionItem> InsertItem(int Index, int Type) override { return inner->InsertItem(Index, Type); }
    void DeleteItem(int Index) override { inner->DeleteItem(Index); }
    void MoveItem(int From, int To) override { inner->MoveItem(From, To); }
    void ClearItems() override { inner->ClearItems(); }
    int IndexOf(IOrvelaCompositionItem* Item) override { return inner->IndexOf(Item); }
    // Counted before the call is passed on, so the number tells how often a lock was asked for,
    // even when the inner object refuses it.
    WordBool Lock() override
    {
        ++Locks;
        return inner->Lock();
    }
    void Unlock() override
    {
        ++Unlocks;
        inner->Unlock();
    }
    void BeginItemUpdate() override { inner->BeginItemUpdate(); }
    void EndItemUpdate() override { inner->EndItemUpdate(); }
    void GetConfigModules(IOrvelaIntList* List) override { inner->GetConfigModules(List); }

    ComPtr<IOrvelaComposition> inner;
    int Locks = 0;
    int Unlocks = 0;
};

// Each test starts with a new album that has one presentation, "Sommer", described as "Am See",
// with one added item. The cover tests store their settings in that item, and the presentation
// tests work on its parent.
class CoverEditorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The coordinate text is expected with a decimal comma, so the default locale must be
        // German before any text is built. TearDown puts the C locale back for the tests that
        // follow.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        album = albums.New(QStringLiteral("Schau.ova"));
        ASSERT_TRUE(album);
        composition = album->GetCompositions()->AddNamed(QStringLiteral("Sommer"));
        composition->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Am See")));
        item = composition->AddItem(-1);
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        // The references go from the inside out, item, presentation, album, before CloseAll closes
        // what they belong to.
        item.Reset();
        composition.Reset();
        album.Reset();
        albums.CloseAll();
    }
    // Closes the album and opens it again, read-only when asked.
    void Reopen(bool ReadOnly)
    {
        // Read first, because the album reference is gone a few lines further down and the name is
        // needed to open the same file again.
        const QString file = album->GetFileName();
        item.Reset();
        composition.Reset();
        album.Reset();
        albums.CloseAll();
        QString message;
        album = GetDBServer()->OpenAlbum(file, ReadOnly, 0, GetUndo().Get(), GetClient().Get(), message);
        ASSERT_TRUE(album) << qPrintable(message);
        // This album was opened directly at the server and not through albums, so it is entered in
        // the list by hand for CloseAll to find.
        albums.opened.push_back(album);
        composition = album->GetCompositions()->First();
        ASSERT_TRUE(composition);
        // Index 0 is the item SetUp added, the only one the fixture creates.
        item = composition->GetItem(0);
    }
    // Builds a new logic object on the current item and loads it. A second call therefore shows
    // what an earlier Ok stored, not what an earlier object still had in memory. The scripted
    // answers in user are shared by all of them.
    std::unique_ptr<TEditCoverLogic> OpenCover()
    {
        auto logic = std::make_unique<TEditCoverLogic>(album.Get(), item.Get(), user);
        logic->Load();
        return logic;
    }

    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    ComPtr<IOrvelaCompositionItem> item;
    TScriptedEditServices user;
};

// SetUp adds the item but stores no cover for it, so this checks the defaults of Load and that
// both delete buttons stay disabled while there is nothing to delete.
TEST_F(CoverEditorsTest, AnEmptyCoverOpensEmpty)
{
    auto logic = OpenCover();
    EXPECT_EQ(logic->Config().ContentType, ctNone);
    EXPECT_TRUE(logic->Config().Title.isEmpty());
    EXPECT_TRUE(logic->Config().ImageFile.isEmpty());
    EXPECT_EQ(logic->CoordsText(), QStringLiteral("[No coordinates assigned]"));
    TEditCoverDlg form(*logic);
    EXPECT_FALSE(form.btnCoverPictureDel->isEnabled());
    EXPECT_FALSE(form.btnCoordsDel->isEnabled());
    EXPECT_EQ(form.txtCoverPicture->text(), QStringLiteral("[No file selected]"));
}

TEST_F(CoverEditorsTest, PictureSetAndDeletedGivesContentTypesOneAndZero)
{
    struct Step {
        const char* name;
        std::function<void(TEditCoverLogic&)> act;
        uint8_t contentType;
        QString imageFile;
    };
    // The steps build on each other and must keep their order. "cancelled" answers the file
    // question with no name and expects berg.png, which only the step before it has stored.
    const std::vector<Step> steps = {
        {"set", [this](TEditCoverLogic& L) { user.AnswerFile(QStringLiteral("/bilder/see.jpg")); L.SelectPicture({}); },
         ctImageFile, QStringLiteral("/bilder/see.jpg")},
        {"deleted", [](TEditCoverLogic& L) { L.ClearPicture(); }, ctNone, QString()},
        {"set again",
         [this](TEditCoverLogic& L) { user.AnswerFile(QStringLiteral("/bilder/berg.png")); L.SelectPicture({}); },
         ctImageFile, QStringLiteral("/bilder/berg.png")},
        {"cancelled", [this](TEditCoverLogic& L) { user.AnswerFile(QString()); L.SelectPicture({}); }, ctImageFile,
         QStringLiteral("/bilder/berg.png")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        {
            // The inner block destroys the editing object before the cover is opened again, so the
            // expectations below rest on the stored state alone.
            auto logic = OpenCover();
            s.act(*logic);
            logic->Ok();
        }
        auto reopened = OpenCover();
        EXPECT_EQ(reopened->Config().ContentType, s.contentType);
        EXPECT_EQ(reopened->Config().ImageFile, s.imageFile);
    }
    EXPECT_EQ(user.Asked.first(), QStringLiteral("Open picture file"));
}

TEST_F(CoverEditorsTest, CoordinatesDeleteAndCancel)
{
    {
        auto logic = OpenCover();
        // The answer has to be in place before AssignCoords, which asks for it during the call.
        user.AnswerCoords(std::make_pair(47.5, 9.25));
        logic->AssignCoords();
        logic->Ok();
    }
    {
        auto logic = OpenCover();
        // Five decimals and at least two digits before the comma: 9.25 becomes 09,25000.
        EXPECT_EQ(logic->CoordsText(), QString::fromUtf8("Latitude: 47,50000°\nLongitude: 09,25000°"));
        // No value stands for a cancelled question. The stored pair must survive it, and
        // SeenLatitude shows that the question was offered the old 47.5 as its starting point.
        user.AnswerCoords(std::nullopt);
        logic->AssignCoords();
        EXPECT_DOUBLE_EQ(user.SeenLatitude, 47.5);
        EXPECT_DOUBLE_EQ(logic->Config().Latitude.AsDouble(), 47.5);
        EXPECT_DOUBLE_EQ(logic->Config().Longitude.AsDouble(), 9.25);
        logic->ClearCoords();
        logic->Ok();
    }
    auto logic = OpenCover();
    // Both kinds of "no value" are accepted, since the test only cares that no number is left.
    EXPECT_TRUE(logic->Config().Latitude.IsNull() || logic->Config().Latitude.IsEmpty());
    EXPECT_EQ(logic->CoordsText(), QStringLiteral("[No coordinates assigned]"));
}

TEST_F(CoverEditorsTest, CancelStoresNothingAndTextsAreLimited)
{
    {
        auto logic = OpenCover();
        TEditCoverDlg form(*logic);
        // Both texts are longer than their limits, so 200 characters must arrive in the logic as
        // 128 and 2000 as 1024. The limits are checked in the configuration, not in the widgets.
        form.txtCoverTitle->setText(QString(200, u't'));
        form.txtCoverDescription->setPlainText(QString(2000, u'd'));
        EXPECT_EQ(logic->Config().Title.size(), 128);
        EXPECT_EQ(logic->Config().Description.size(), 1024);
        form.btnCancel->click();
    }
    // Cancel must have skipped storing, so a newly loaded cover still has no title although the
    // first logic object held 128 characters.
    EXPECT_TRUE(OpenCover()->Config().Title.isEmpty());
}

TEST_F(CoverEditorsTest, PresentationNameAndDescription)
{
    {
        // The logic sees only the wrapper, so each lock it takes on the presentation is counted.
        // The block ends before Reopen, which drops the wrapper's reference in time.
        ComPtr<TCountingComposition> counted(new TCountingComposition(composition.Get()));
        TEditCompositionLogic logic(album.Get(), counted.Get());
        TEditCompositionDlg form(logic);
        form.show();
        EXPECT_EQ(form.txtEigenName->text(), QStringLiteral("Sommer"));
        EXPECT_EQ(form.txtEigenDescr->toPlainText(), QStringLiteral("Am See"));
        // An empty name must disable OK, and a new one must enable it again.
        form.txtEigenName->clear();
        EXPECT_FALSE(form.btnOk->isEnabled());
        form.txtEigenName->setText(QStringLiteral("Herbst"));
        EXPECT_TRUE(form.btnOk->isEnabled());
        form.txtEigenDescr->clear();
        // One lock is held for the whole time the dialog is open. It is given back when OK is
        // clicked, not at the end of the block.
        EXPECT_EQ(counted->Locks, 1);
        EXPECT_EQ(counted->Unlocks, 0);
        form.btnOk->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(counted->Unlocks, 1);
    }
    Reopen(false);
    EXPECT_EQ(composition->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Herbst"));
    // A cleared description is read back as Null after reopening, not as a text of length zero.
    EXPECT_TRUE(composition->GetAttribute(QStringLiteral("Description")).IsNull());
}

TEST_F(CoverEditorsTest, AReadOnlyAlbumStoresAndLocksNothing)
{
    Reopen(true);
    {
        ComPtr<TCountingComposition> counted(new TCountingComposition(composition.Get()));
        TEditCompositionLogic logic(album.Get(), counted.Get());
        TEditCompositionDlg form(logic);
        form.show();
        EXPECT_FALSE(form.pnEigenschaften->isEnabled());
        // Setting the text from code works even in a disabled panel, so this tests that the logic
        // itself refuses to store and not just that the user cannot type.
        form.txtEigenName->setText(QStringLiteral("Anders"));
        form.btnOk->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // Both counters can only grow, so a sum of 0 means that neither call was made.
        EXPECT_EQ(counted->Locks + counted->Unlocks, 0);
    }
    EXPECT_EQ(composition->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Sommer"));
    auto logic = OpenCover();
    EXPECT_TRUE(logic->ReadOnly());
    TEditCoverDlg form(*logic);
    EXPECT_FALSE(form.grpCoverContent->isEnabled());
    // The title goes straight to the logic, past the disabled group box, and Ok must still leave
    // the item's configuration as it was.
    logic->SetTitle(QStringLiteral("Titel"));
    logic->Ok();
    EXPECT_EQ(item->GetConfig(-1), QString());
}

} // namespace
