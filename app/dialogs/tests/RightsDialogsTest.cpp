// The rights word and the access rights dialogs against the album server in memory: box
// clicks, the album rights dialog, the effective rights list, choosing a trustee and
// "Manage rights" writing its lists, checked through the server's call log.

#include "app/dialogs/TrusteeDlgs.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/dialogs/tests/ServerFixture.h"

#include <gtest/gtest.h>

#include <QTreeWidgetItemIterator>

namespace {

// The captions of the checked boxes after a click, starting from a word.
QStringList CheckedAfter(const QList<TRightDef>& Rights, int Start, const char* Box, bool Checked, int* Result = nullptr)
{
    TRightBoxes boxes(Rights);
    // Click answers a new word and leaves the choice of boxes to Checked, so one click can change
    // several boxes. The word it returns, not Start, decides the captions below.
    const int rights = boxes.Click(Start, boxes.IndexOf(QLatin1String(Box)), Checked);
    if (Result)
        *Result = rights;
    // The captions come out in the order of Rights, whatever box was clicked. An expected list
    // must therefore follow the order of the definitions, or the comparison fails although the
    // right boxes are checked.
    QStringList captions;
    for (int i = 0; i < Rights.size(); ++i)
        if (boxes.Checked(rights, i))
            captions << QLatin1String(Rights[i].Name);
    return captions;
}

// Each row names a definition list, a start word, the box clicked and its new state, followed by
// the complete list of boxes checked afterwards. Listing them all also catches a box that was
// switched along by mistake.
TEST(TrusteeRights, BoxClicksFollowTheMasks)
{
    struct TCase {
        // A pointer to the shared definition list, so a row can pick the category, picture or
        // account rights without holding a list of its own.
        const QList<TRightDef>* Rights;
        int Start;
        const char* Box;
        bool Checked;
        QStringList Expected;
    };
    // Starting from an empty word, one click on "Manage rights" checks these six category boxes.
    // The picture rights differ: there the box of the same purpose checks only itself.
    const QStringList allCategory{"chkRsRead", "chkRsCreate", "chkRsWrite", "chkRsAssign", "chkRsDelete",
                                  "chkRsManageRights"};
    const TCase cases[] = {
        // Unchecking "Read" takes every category right with it.
        {&CategoryRights, int(rmCategoryRights), "chkRsRead", false, {}},
        {&CategoryRights, 0, "chkRsCreate", true, {"chkRsRead", "chkRsCreate", "chkRsWrite"}},
        {&CategoryRights, 0, "chkRsManageRights", true, allCategory},
        // Unchecking "Write access" drops "Create" too, which includes it.
        {&CategoryRights, int(rmCategoryCreate), "chkRsWrite", false, {"chkRsRead"}},
        {&PictureRights, 0, "chkRpCreate", true,
         {"chkRpRead", "chkRpCreate", "chkRpWriteTags", "chkRpWriteRoute", "chkRpWriteProject", "chkRpWriteProperties",
          "chkRpWriteData", "chkRpWriteCoordinates", "chkRpWriteParent"}},
        {&PictureRights, 0, "chkRpManageRights", true, {"chkRpManageRights"}},
        {&PictureRights, int(rmPictureCreate | rmPictureDelete | rmPictureRights), "chkRpRead", false,
         {"chkRpManageRights"}},
        // Unchecking "Manage photo albums" also unchecks "Administrator".
        {&AccountRights, int(rmAdministrator), "chkManageAlbums", false, {}},
        {&AccountRights, 0, "chkAdministrator", true, {"chkManageAlbums", "chkAdministrator"}},
        {&AccountRights, int(rmAdministrator), "chkAdministrator", false, {"chkManageAlbums"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckedAfter(*c.Rights, c.Start, c.Box, c.Checked), c.Expected)
            << c.Box << (c.Checked ? " checked" : " unchecked") << " from " << std::hex << c.Start;
    // Bits outside every mask are dropped by the click.
    int rights = 0;
    // The start word is 0x4100. The click gives back 0x100, so 0x4000 is gone although the box
    // clicked has nothing to do with it. The captions are ignored here, as only the word shows the
    // lost bit.
    CheckedAfter(CategoryRights, 0x100 | 0x4000, "chkRsDelete", false, &rights);
    EXPECT_EQ(rights, 0x100);
}

TEST(TrusteeRights, EffectiveListOrder)
{
    // One "Create" bit pattern yields nine captions, because the list names each right whose mask
    // the word covers. The captions keep a fixed order that does not depend on how the word was
    // put together.
    EXPECT_EQ(EffectiveRightCaptions(int(rmPictureCreate)),
              (QStringList{"Read", "Create", "Write: Tags", "Write: assign routes", "Write: assign projects",
                           "Write: properties", "Write: picture data", "Write: coordinates", "Write: series allocation"}));
    // Album and account bits add no captions: rmAlbumMaps and rmAdministrator are in the word, yet
    // only the four category captions come back.
    EXPECT_EQ(EffectiveRightCaptions(int(rmCategoryCreate | rmCategoryDelete | rmAlbumMaps | rmAdministrator)),
              (QStringList{"Read", "Create", "Write access", "Delete"}));
    EXPECT_TRUE(EffectiveRightCaptions(0x4000).isEmpty());
}

// ExecuteAlbumRights takes the word by reference, sets the boxes from it and writes it back only
// on OK. Three runs cover an unchanged word, a word with foreign bits plus one click, and Cancel.
TEST(AlbumRightsDialog, ChecksTheBoxesAndAnswersAccessPlusTheChecked)
{
    TScriptedDialogs dialogs;
    int rights = 0xE0;
    // A step has to be queued before the call that opens its dialog, since the modal run takes the
    // next step at once and an empty script fails the test.
    dialogs.Expect<TEditAlbumRightsDlg>([](TEditAlbumRightsDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Authorizations"));
        EXPECT_FALSE(d.chkManageMaps->isChecked());
        EXPECT_TRUE(d.chkManageKeywords->isChecked());
        EXPECT_TRUE(d.chkManageBackup->isChecked());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteAlbumRights(nullptr, rights));
    EXPECT_EQ(rights, 0xE0);

    // Other bits of the old word go; Cancel keeps the word.
    rights = int(0x80000001u | 0x100 | 0x90);
    // The word going in is 0x80000191. The click on the backup box adds 0x40 to the 0x90 part,
    // which gives 0xD0, while 0x80000001 and 0x100 do not come back.
    dialogs.Expect<TEditAlbumRightsDlg>([](TEditAlbumRightsDlg& d) {
        d.chkManageBackup->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteAlbumRights(nullptr, rights));
    EXPECT_EQ(rights, 0xD0);
    dialogs.Expect<TEditAlbumRightsDlg>([](TEditAlbumRightsDlg& d) {
        d.chkManageMaps->click();
        return int(QDialog::Rejected);
    });
    // The maps box was clicked before Cancel, so an unchanged 0xD0 shows that the boxes reach the
    // caller's word only through OK.
    EXPECT_FALSE(ExecuteAlbumRights(nullptr, rights));
    EXPECT_EQ(rights, 0xD0);
}

// The texts of a tree level: the top nodes, or the children of top node Top.
QStringList Level(QTreeWidget* Tree, int Top = -1)
{
    QStringList texts;
    // Any negative Top means the top level itself. Otherwise Top must be an existing index,
    // because topLevelItem answers null beyond the end and its children are read without a check.
    if (Top < 0) {
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            texts << Tree->topLevelItem(i)->text(0);
    } else {
        for (int i = 0; i < Tree->topLevelItem(Top)->childCount(); ++i)
            texts << Tree->topLevelItem(Top)->child(i)->text(0);
    }
    return texts;
}

QTreeWidgetItem* Node(QTreeWidget* Tree, const QString& Text)
{
    // The iterator walks the whole tree, parents before their children, and yields null at the
    // end. The first node with the text wins, so a text that occurs twice finds the upper one.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if ((*it)->text(0) == Text)
            return *it;
    // This marks the test as failed but does not stop it, so the caller goes on with a null node.
    ADD_FAILURE() << "no node " << qPrintable(Text);
    return nullptr;
}

// GoogleTest builds a new object of this class for each test, and the server fixture comes in as
// its second base.
class SelectTrusteeTest : public ::testing::Test, public TServerFixture {};

TEST_F(SelectTrusteeTest, ExcludesSortsAndFindsByKey)
{
    TScriptedDialogs dialogs;
    dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select User"));
        // The help context is simply the number given to ExecuteSelectTrustee below.
        EXPECT_EQ(d.HelpContext, 77);
        // Groups stand at index 0 and users at index 1. The calls of Level with 0 and 1 rely on
        // this order.
        EXPECT_EQ(Level(d.trvTrustees), (QStringList{"Groups", "User"}));
        // The excluded user is missing; both levels sorted without regard to case.
        EXPECT_EQ(Level(d.trvTrustees, 0), (QStringList{"archiv", "Fotografen", "Redaktion"}));
        // A comparison by character code would put "Carla" before "admin", as capitals come first
        // there. The user "bert" is absent because he is passed as the excluded trustee.
        EXPECT_EQ(Level(d.trvTrustees, 1), (QStringList{"admin", "Carla", "dora", "emil"}));
        EXPECT_FALSE(d.btnOK->isEnabled());
        d.trvTrustees->setCurrentItem(Node(d.trvTrustees, QStringLiteral("User")));
        EXPECT_FALSE(d.btnOK->isEnabled()) << "a top node enabled OK";
        d.trvTrustees->setCurrentItem(Node(d.trvTrustees, QStringLiteral("dora")));
        EXPECT_TRUE(d.btnOK->isEnabled());
        // One key covers both kinds of trustee: users have their id negated, groups keep it
        // positive. That is why the later steps pass Archive as it is but -Carla for a user.
        EXPECT_EQ(d.SelectedKey(), -Dora);
        return int(QDialog::Accepted);
    });
    auto chosen = ExecuteSelectTrustee(nullptr, 77, Server->User(Bert).Get(), Server.Get());
    ASSERT_TRUE(chosen);
    // The answer may be a user or a group, so the test asks it for the user interface before
    // reading the id.
    auto user = chosen.As<IOrvelaUser>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->GetId(), Dora);
    // The log entry shows that the chosen user was looked up on the server by his id.
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("? Find users %1").arg(Dora)));

    // Groups only, one excluded; Cancel chooses nothing.
    dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& d) {
        EXPECT_EQ(Level(d.trvTrustees), QStringList{"Groups"});
        EXPECT_EQ(Level(d.trvTrustees, 0), (QStringList{"archiv", "Redaktion"}));
        d.SelectKey(Archive);
        EXPECT_TRUE(d.btnOK->isEnabled());
        return int(QDialog::Accepted);
    });
    // The same dialog serves here with the "Groups" node alone, and the excluded group
    // "Fotografen" is missing from it. The result is a group already, so no interface has to be
    // asked for.
    auto group = ExecuteSelectUserGroup(nullptr, 0, Server->Group(Photographers).Get(), Server.Get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetId(), Archive);
    dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& d) {
        d.SelectKey(Archive);
        return int(QDialog::Rejected);
    });
    // A node was selected before Cancel, and still the answer is empty. The null in third place
    // means that nobody is excluded.
    EXPECT_FALSE(ExecuteSelectTrustee(nullptr, 0, nullptr, Server.Get()));
}

TEST_F(SelectTrusteeTest, EmptyServerShowsTopNodesOnly)
{
    // A server of its own without users or groups, in place of the filled one from the fixture.
    ComPtr<TFakeServer> empty(new TFakeServer);
    TScriptedDialogs dialogs;
    dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& d) {
        EXPECT_EQ(Level(d.trvTrustees), (QStringList{"Groups", "User"}));
        EXPECT_EQ(d.trvTrustees->topLevelItem(0)->childCount() + d.trvTrustees->topLevelItem(1)->childCount(), 0);
        d.trvTrustees->setCurrentItem(d.trvTrustees->topLevelItem(0));
        EXPECT_FALSE(d.btnOK->isEnabled());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteSelectTrustee(nullptr, 0, nullptr, empty.Get()));
}

class EditTrusteesTest : public ::testing::Test, public TServerFixture {
protected:
    // Gives the folder list two trustees, a user with "Create" and a group with "Read", and the
    // picture list one user with "Read". The tests below count rows and writes on this basis.
    void SetUp() override
    {
        folder = Server->NewList(QStringLiteral("folder"));
        pictures = Server->NewList(QStringLiteral("folder pictures"));
        // A trustee is a pair: false with a user id, true with a group id.
        Server->Assign(folder, {false, Bert}, int(rmCategoryCreate));
        Server->Assign(folder, {true, Editors}, int(rmCategoryRead));
        Server->Assign(pictures, {false, Bert}, int(rmPictureRead));
        album = ComPtr<TServerAlbum>(new TServerAlbum(Server.Get()));
    }
    // The dialog's next step adds a trustee through the select dialog.
    void AddThroughSelect(TEditTrusteesDlg& Dialog, bool PicturePage, int Key)
    {
        // This is called from within a running step. The script has already taken that step off
        // its queue, so the new one is next, provided nothing else is waiting. AddTrustee must
        // come after it, as it opens the dialog at once.
        dialogs.Expect<TSelectTrusteeDlg>([Key](TSelectTrusteeDlg& d) {
            d.SelectKey(Key);
            return int(QDialog::Accepted);
        });
        Dialog.AddTrustee(PicturePage);
    }
    QString List(int Index) const { return QStringLiteral("list %1").arg(Index); }

    int folder = 0, pictures = 0;
    ComPtr<TServerAlbum> album;
    // Declared last and so destroyed first: the check for steps that were never played runs while
    // the album and the server still exist.
    TScriptedDialogs dialogs;
};

TEST_F(EditTrusteesTest, AddedWithoutBoxesIsWrittenWithNothing)
{
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        EXPECT_EQ(RowTexts(d.Authorizations.List), (QStringList{"bert", "Redaktion"}));
        AddThroughSelect(d, false, -Carla);
        // The new row is selected, its boxes empty and enabled.
        EXPECT_EQ(d.Authorizations.List->currentItem()->text(0), QStringLiteral("Carla"));
        EXPECT_TRUE(d.Authorizations.Rights->isEnabled());
        for (auto* box : d.Authorizations.Boxes)
            EXPECT_FALSE(box->isChecked());
        // Adding one already listed selects it and keeps its rights.
        AddThroughSelect(d, false, -Bert);
        EXPECT_EQ(d.Authorizations.List->currentItem()->text(0), QStringLiteral("bert"));
        // Still ticked from the "Create" word given in SetUp. Had the second adding made a new
        // row, this box would be empty, as they were for Carla.
        EXPECT_TRUE(d.Authorizations.Boxes[1]->isChecked());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), nullptr));
    // OK writes a line for each row, changed or not, with the added one at the end. Carla's 0 is
    // written too, so she stays assigned without any right. 700 and 100 are the words from SetUp.
    EXPECT_EQ(Writes(), (QStringList{
                            QStringLiteral("SetRights %1 %2 700").arg(List(folder), Key(false, Bert)),
                            QStringLiteral("SetRights %1 %2 100").arg(List(folder), Key(true, Editors)),
                            QStringLiteral("SetRights %1 %2 0").arg(List(folder), Key(false, Carla)),
                        }));
}

TEST_F(EditTrusteesTest, RemovedAndAddedAgainStaysAssignedWithNothing)
{
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        SelectRow(d.Authorizations.List, QStringLiteral("bert"));
        EXPECT_TRUE(d.Authorizations.Delete->isEnabled());
        d.Authorizations.Delete->click();
        EXPECT_EQ(d.Authorizations.List->topLevelItemCount(), 1);
        EXPECT_FALSE(d.Authorizations.Delete->isEnabled());
        AddThroughSelect(d, false, -Bert);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), nullptr));
    // Bert is in the list again at OK, so there is no RemoveRights for him. He comes last now, and
    // his old word 700 is not restored.
    EXPECT_EQ(Writes(), (QStringList{
                            QStringLiteral("SetRights %1 %2 100").arg(List(folder), Key(true, Editors)),
                            QStringLiteral("SetRights %1 %2 0").arg(List(folder), Key(false, Bert)),
                        }));
    EXPECT_EQ(Server->Lists[folder].Entries.size(), 2);
}

TEST_F(EditTrusteesTest, OnlyDroppedTrusteesLoseTheirAssignmentAndCancelWritesNothing)
{
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        SelectRow(d.Authorizations.List, QStringLiteral("Redaktion"));
        d.Authorizations.Delete->click();
        // A box click on the picture page: unchecking "Read" leaves nothing.
        SelectRow(d.PictureRightsPage.List, QStringLiteral("bert"));
        EXPECT_TRUE(d.PictureRightsPage.Boxes[0]->isChecked());
        d.PictureRightsPage.Boxes[0]->click();
        EXPECT_FALSE(d.PictureRightsPage.Boxes[0]->isChecked());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(),
                                    Server->RightList(pictures).Get()));
    // The dropped group is removed first, then the remaining row of the folder list is written,
    // then the picture list. Unchecking "Read" left the picture word at 0, which is written and
    // not turned into a removal.
    EXPECT_EQ(Writes(), (QStringList{
                            QStringLiteral("RemoveRights %1 %2").arg(List(folder), Key(true, Editors)),
                            QStringLiteral("SetRights %1 %2 700").arg(List(folder), Key(false, Bert)),
                            QStringLiteral("SetRights %1 %2 0").arg(List(pictures), Key(false, Bert)),
                        }));

    // Empties the log, so that Writes below shows only what the cancelled run does.
    Server->Log.clear();
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        SelectRow(d.Authorizations.List, QStringLiteral("bert"));
        d.Authorizations.Delete->click();
        // The cancelled dialog has both a removal and an added group pending, so neither kind of
        // change may reach the server.
        AddThroughSelect(d, false, Archive);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), nullptr));
    EXPECT_TRUE(Writes().isEmpty()) << qPrintable(Writes().join(QLatin1Char('\n')));
}

TEST_F(EditTrusteesTest, PagesFollowTheListsGiven)
{
    // The scripted run does not show the dialog, so isVisible would be false for every box. The
    // steps therefore ask isHidden, which tells whether the box itself was hidden.
    auto organize = [](TEditTrusteesDlg& d) {
        return d.findChild<QWidget*>(QStringLiteral("chkRsAssign"));
    };
    // One folder: both pages, no "Organize pictures".
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Manage rights"));
        EXPECT_TRUE(d.pcPages->isTabVisible(0));
        EXPECT_TRUE(d.pcPages->isTabVisible(1));
        EXPECT_EQ(d.pcPages->tabText(1), QStringLiteral("Picture rights:"));
        EXPECT_TRUE(organize(d)->isHidden());
        EXPECT_EQ(d.HelpContext, 107);
        // Changing the page must also change the help context, from 107 to 108.
        d.pcPages->setCurrentIndex(1);
        EXPECT_EQ(d.HelpContext, 108);
        return int(QDialog::Rejected);
    });
    ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), Server->RightList(pictures).Get());
    // A theme: the Authorizations page alone, with "Organize pictures".
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        EXPECT_TRUE(d.pcPages->isTabVisible(0));
        EXPECT_FALSE(d.pcPages->isTabVisible(1));
        EXPECT_FALSE(organize(d)->isHidden());
        // Without a selected row the boxes are cleared and disabled.
        EXPECT_FALSE(d.Authorizations.Rights->isEnabled());
        return int(QDialog::Rejected);
    });
    // A null list hides its page. Here the picture list is null; in the last run below it is the
    // folder list.
    ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), nullptr);
    // Pictures alone: their page is the current one.
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        EXPECT_FALSE(d.pcPages->isTabVisible(0));
        EXPECT_EQ(d.pcPages->currentIndex(), 1);
        return int(QDialog::Rejected);
    });
    ExecuteEditTrustees(nullptr, album.Get(), nullptr, Server->RightList(pictures).Get());
}

TEST_F(EditTrusteesTest, AWriteThatFailsKeepsWhatWasWritten)
{
    Server->FailAtWrite(2);
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg&) { return int(QDialog::Accepted); });
    EXPECT_THROW(ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), nullptr), Exception);
    // The folder list has two rows, so the second write is the one that fails. It is counted as
    // well, which means the log takes a write before it throws.
    EXPECT_EQ(Writes().size(), 2);
    EXPECT_EQ(Server->Lists[folder].Entries.size(), 2);
}

TEST_F(EditTrusteesTest, EffectiveRightsFromTheGroups)
{
    // Bert holds "Create" on pictures through his group; "Select..." needs "Manage rights"
    // on pictures for the logged-on user, who gets it through a group as well.
    Server->Assign(pictures, {true, Photographers}, int(rmPictureCreate));
    Server->Assign(pictures, {true, Editors}, int(rmPictureRights));
    dialogs.Expect<TEffectiveRightsDlg>([&](TEffectiveRightsDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Effective Rights"));
        // "Select..." depends on the rights of the logged-on user, not on those of the trustee
        // shown.
        EXPECT_FALSE(d.btnSelect->isEnabled());
        EXPECT_EQ(d.txtTrustee->text(), QStringLiteral("emil"));
        EXPECT_EQ(d.lstRights->count(), 0);
        return int(QDialog::Accepted);
    });
    ShowEffectiveRights(nullptr, album.Get(), Server->RightList(pictures).Get(), Server->User(Emil).Get());

    // From here on the logged-on user has "Manage rights" through the assignment to Editors above,
    // which enables the button.
    Server->SetCurrentUser(Carla);
    dialogs.Expect<TEffectiveRightsDlg>([&](TEffectiveRightsDlg& d) {
        EXPECT_TRUE(d.btnSelect->isEnabled());
        // With no trustee given, the dialog shows this placeholder instead of a name.
        EXPECT_EQ(d.txtTrustee->text(), QStringLiteral("<kein Nutzer gewählt>"));
        // The inner step is queued while the outer one runs and before the click. The click
        // returns only after the select dialog has closed, so the lines after it already see the
        // chosen group.
        dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& s) {
            s.SelectKey(Photographers);
            return int(QDialog::Accepted);
        });
        d.btnSelect->click();
        EXPECT_EQ(d.txtTrustee->text(), QStringLiteral("Fotografen"));
        QStringList rights;
        for (int i = 0; i < d.lstRights->count(); ++i)
            rights << d.lstRights->item(i)->text();
        EXPECT_EQ(rights, EffectiveRightCaptions(int(rmPictureCreate)));
        return int(QDialog::Accepted);
    });
    ShowEffectiveRights(nullptr, album.Get(), Server->RightList(pictures).Get(), nullptr);
}

} // namespace
