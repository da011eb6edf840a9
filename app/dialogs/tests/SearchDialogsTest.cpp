// The detail search, quick search, sort, shown-properties, command-scope and delete
// dialogs through their logic, against real local albums in a temporary folder: the
// criteria round trip, searches over pictures made from the shared fixtures, saved
// searches, the settings the small dialogs write and the delete rules.

#include "app/core/UserSettings.h"
#include "app/dialogs/DlgDeletePictures.h"
#include "app/dialogs/DlgQuickSearch.h"
#include "app/dialogs/DlgSearch.h"
#include "app/dialogs/DlgSortImages.h"
#include "app/dialogs/ProgramSearchDialogs.h"
#include "app/dialogs/SearchDialogs.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "common/graphics/KorGraphics.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaOptions.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <cmath>
#include <set>

using namespace cattest;

namespace {

// Day zero of TDateTime, whose whole part counts days and whose fraction is the time of day.
// Day(1900, 1, 1) is 2, and adding 0.5 gives noon.
const QDate kDayZero(1899, 12, 30);
TDateTime Day(int Y, int M, int D) { return double(kDayZero.daysTo(QDate(Y, M, D))); }

// Copies the ids in the order of the list. Callers that don't care about the order sort the result
// first.
std::vector<int> Ids(IOrvelaIntList* List)
{
    std::vector<int> out;
    for (int i = 0; i < List->GetCount(); ++i)
        out.push_back(List->GetItem(i));
    return out;
}

QStringList Texts(IOrvelaStringList* List)
{
    QStringList out;
    for (int i = 0; i < List->GetCount(); ++i)
        out << List->GetItem(i);
    return out;
}

class SearchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The date texts in the tests, such as "24.12.2026", are German. The default locale
        // belongs to the whole process, so TearDown sets it back for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        album = albums.New(QStringLiteral("Suche.ova"));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which would
        // otherwise work on a null album.
        ASSERT_TRUE(album);
        for (const char* option : {"UseTags", "UseFolders", "UseRoutes", "UseProjects"})
            album->SetOption(QString::fromLatin1(option), Variant(true));
        natur = AddTheme(album.Get(), QStringLiteral("Natur"));
        // "Berge" lies below "Natur". The test of the category menu needs this pair to tell a node
        // from its children.
        berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
        stadt = AddTheme(album.Get(), QStringLiteral("Stadt"));
        urlaub = AddFolder(album.Get(), QStringLiteral("Urlaub"));
        alpen = AddRoute(album.Get(), QStringLiteral("Alpen"));
        buch = AddProject(album.Get(), QStringLiteral("Buch"));
    }
    void TearDown() override
    {
        // The logic was given the album as its Database, so it goes first, then the fixture's own
        // pointer, and only then are the albums closed.
        logic.reset();
        album.Reset();
        albums.CloseAll();
        QLocale::setDefault(QLocale::c());
    }
    // Each call replaces the logic, so a reference or a tree node from an earlier call is no
    // longer valid. Database and InitialOptions have to be set before FormShow, which builds the
    // dialog's state from them.
    TSearchLogic& Open(IOrvelaSearchOptions* Initial = nullptr)
    {
        logic = std::make_unique<TSearchLogic>();
        logic->Database = album;
        logic->InitialOptions = Initial;
        logic->FormShow();
        return *logic;
    }
    // Kind is 0 for folders, 1 for themes, 2 for routes and 3 for projects. Node type 2 is a
    // category with its id; type 3 with id 0 is the "[Not Assigned]" node. Open must have run, as
    // the trees belong to the logic.
    QTreeWidgetItem* Node(uint8_t Kind, int Id, uint8_t NodeType = 2)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), key);
        return FindCategoryTreeNode(logic->CategoryTrees[Kind].get(), key);
    }
    // The dialog's entries carry the index of a codec, not the format's Guid, so the search goes
    // through the codec manager. The answer is the position in Formats, or -1 if the codec is not
    // listed.
    int FormatIndex(const Guid& Format)
    {
        TKorGraphicCodecInfo info;
        const int codec = GetKorGraphicManager()->FindCodecByFormat(Format, info);
        for (size_t i = 0; i < logic->Formats.size(); ++i)
            if (logic->Formats[i].Object == codec)
                return int(i);
        return -1;
    }
    // Stores into a new object each time, so two results can be compared without one overwriting
    // the other.
    ComPtr<IOrvelaSearchOptions> Store()
    {
        ComPtr<IOrvelaSearchOptions> o = TOrvelaSearchOptions::Create();
        logic->StoreSearchOptions(o.Get());
        return o;
    }
    QStringList SavedNames()
    {
        QStringList names;
        // First and Next keep their position in the object, so the walk uses a clone and leaves
        // the album's own list alone. It ends at the first null pointer.
        ComPtr<IOrvelaSavedSearches> clone = album->GetSavedSearches()->Clone(WordFalse);
        for (ComPtr<IOrvelaSearchOptions> s = clone->First(); s; s = clone->Next())
            names << s->GetName();
        names.sort();
        return names;
    }

    // Declared before the pointers into the album, and so destroyed after them.
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaTag> natur, berge, stadt;
    ComPtr<IOrvelaFolder> urlaub;
    ComPtr<IOrvelaRoute> alpen;
    ComPtr<IOrvelaProject> buch;
    std::unique_ptr<TSearchLogic> logic;
};

} // namespace

// A run of blanks counts as one separator, and blanks at either end give nothing, so blank and
// empty texts both end in an empty list.
TEST(SearchWords, DoubleBlanksAndEdgesGiveNoEmptyWords)
{
    const struct {
        const char* Text;
        QStringList Words;
    } cases[] = {
        {"Äpfel Birnen", {"Äpfel", "Birnen"}},
        {"Äpfel  Birnen ", {"Äpfel", "Birnen"}},
        {"   Äpfel     Birnen   ", {"Äpfel", "Birnen"}},
        {"eins", {"eins"}},
        {"    ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitSearchWords(QString::fromUtf8(c.Text)), c.Words) << c.Text;
}

TEST(SearchDates, GermanTextsReadBackAndRefuseNonsense)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SearchDateText(Day(2026, 12, 24)), QStringLiteral("24.12.2026"));
    // The time appears only if the value has a fraction: 0.5 of a day is 12:00:00, while the whole
    // day above has no time at all.
    EXPECT_EQ(SearchDateText(Day(2026, 12, 24) + 0.5), QStringLiteral("24.12.2026 12:00:00"));
    EXPECT_DOUBLE_EQ(SearchDateFromText(QStringLiteral("24.12.2026")), Day(2026, 12, 24));
    // 06:30 is 6.5 / 24 = 0.2708333 of a day. The tolerance of 1e-6 days is less than a tenth of a
    // second and covers the rounded constant.
    EXPECT_NEAR(SearchDateFromText(QStringLiteral("24.12.2026 06:30:00")), Day(2026, 12, 24) + 0.2708333, 1e-6);
    // A day that does not exist is refused, not carried over into March.
    EXPECT_THROW(SearchDateFromText(QStringLiteral("31.02.2026")), EConvertError);
    EXPECT_THROW(SearchDateFromText(QStringLiteral("morgen")), EConvertError);
    QLocale::setDefault(QLocale::c());
}

// Every criterion set through the logic, stored, loaded into a second dialog and stored
// again gives the same criteria.
TEST_F(SearchDialogsTest, StoreAndLoadRoundTripOverEveryCriterion)
{
    // Set fills the dialog and Check reads the stored criteria. Check runs twice for each case, on
    // the options first stored and on those stored after reloading them.
    struct Case {
        const char* What;
        std::function<void(TSearchLogic&)> Set;
        std::function<void(IOrvelaSearchOptions*)> Check;
    };
    const std::vector<Case> cases = {
        {"categories",
         [&](TSearchLogic& L) {
             // The "[Not Assigned]" node is stored as id 0 in the list of its kind, which is why
             // the expected folders begin with 0.
             L.CategoryChecked(0, Node(0, 0, 3), true);
             L.CategoryChecked(0, Node(0, urlaub->GetId()), true);
             L.CategoryChecked(1, Node(1, berge->GetId()), true);
             L.CategoryChecked(1, Node(1, stadt->GetId()), true);
             L.SetTagsAll(true);
             L.CategoryChecked(2, Node(2, alpen->GetId()), true);
             L.CategoryChecked(3, Node(3, buch->GetId()), true);
         },
         [&](IOrvelaSearchOptions* O) {
             // No criterion is switched on by hand. Ticking a category does it for its kind, so
             // ticks in four trees give the four bits together.
             EXPECT_EQ(O->GetSearchCriteria(), scFolders | scTags | scRoutes | scProjects);
             EXPECT_EQ(Ids(O->GetFolders().Get()), (std::vector<int>{0, urlaub->GetId()}));
             std::vector<int> tags = Ids(O->GetTags().Get());
             // Sorted because only the set of themes matters here, not the order in which the tree
             // hands them out.
             std::sort(tags.begin(), tags.end());
             EXPECT_EQ(tags, (std::vector<int>{berge->GetId(), stadt->GetId()}));
             EXPECT_TRUE(IsTrue(O->GetTagsAll()));
             EXPECT_EQ(Ids(O->GetRoutes().Get()), std::vector<int>{alpen->GetId()});
             EXPECT_EQ(Ids(O->GetProjects().Get()), std::vector<int>{buch->GetId()});
         }},
        {"formats",
         [&](TSearchLogic& L) {
             L.SetFormatChecked(FormatIndex(ImageFormatJPEG), true);
             L.SetFormatChecked(FormatIndex(ImageFormatBMP), true);
         },
         [&](IOrvelaSearchOptions* O) {
             EXPECT_EQ(O->GetSearchCriteria(), scFormats);
             QStringList f = Texts(O->GetFormats().Get());
             f.sort();
             QStringList expected = {ImageFormatJPEG.ToString(), ImageFormatBMP.ToString()};
             expected.sort();
             EXPECT_EQ(f, expected);
             for (const QString& t : f)
                 EXPECT_TRUE(t.startsWith(u'{') && t.endsWith(u'}')) << qPrintable(t);
         }},
        {"sizes exchanged, in bytes",
         [&](TSearchLogic& L) {
             EXPECT_TRUE(L.SetSize(true, 500));
             EXPECT_TRUE(L.SetSize(false, 100));
             // 3000000 KB lies above the limit, so the call answers false and the 100 stays. In
             // the next case the limit is stored as 2147482624 bytes, which is 2097151 * 1024; one
             // KB more would be 2147483648, beyond a signed 32-bit number.
             EXPECT_FALSE(L.SetSize(false, 3000000));
             EXPECT_EQ(L.SizeTo, 100);
         },
         [&](IOrvelaSearchOptions* O) {
             EXPECT_EQ(O->GetSearchCriteria(), scFileSize);
             // The entries were 500 as lower and 100 as upper bound. Storing exchanges them and
             // multiplies by 1024: 100 KB is 102400 and 500 KB is 512000.
             EXPECT_EQ(O->GetFileSize().From, 102400);
             EXPECT_EQ(O->GetFileSize().To, 512000);
         }},
        {"largest size",
         [&](TSearchLogic& L) { EXPECT_TRUE(L.SetSize(false, MaxSearchSizeKB)); },
         [&](IOrvelaSearchOptions* O) { EXPECT_EQ(O->GetFileSize().To, 2147482624); }},
        {"dimensions exchanged, landscape",
         [&](TSearchLogic& L) {
             // The first argument is 0 and 1 for the width from and to, 2 and 3 for the height.
             // Both pairs are entered the wrong way round and must come back in order, each for
             // itself.
             L.SetDim(0, 800);
             L.SetDim(1, 100);
             L.SetDim(2, 600);
             L.SetDim(3, 50);
             L.SetOrientation(orLandscape);
         },
         [&](IOrvelaSearchOptions* O) {
             // The orientation has no bit of its own; it belongs to the dimensions.
             EXPECT_EQ(O->GetSearchCriteria(), scDimensions);
             EXPECT_EQ(O->GetDimensionX().FromX, 100);
             EXPECT_EQ(O->GetDimensionX().ToX, 800);
             EXPECT_EQ(O->GetDimensionY().FromY, 50);
             EXPECT_EQ(O->GetDimensionY().ToY, 600);
             EXPECT_EQ(O->GetOrientation(), orLandscape);
         }},
        {"portrait", [&](TSearchLogic& L) { L.SetOrientation(orPortrait); },
         [&](IOrvelaSearchOptions* O) { EXPECT_EQ(O->GetOrientation(), orPortrait); }},
        {"any orientation", [&](TSearchLogic& L) { L.SetOrientation(orAny); },
         [&](IOrvelaSearchOptions* O) { EXPECT_EQ(O->GetOrientation(), orAny); }},
        {"dates, empty to exchanged",
         [&](TSearchLogic& L) {
             L.SetDateText(true, QStringLiteral("24.12.2026"));
             L.SetDateText(false, QString());
         },
         [&](IOrvelaSearchOptions* O) {
             EXPECT_EQ(O->GetSearchCriteria(), scDate);
             // An empty date is stored as 0. As 0 is less than the lower bound, the two are
             // exchanged, and the search runs up to 24.12.2026 with no lower limit.
             EXPECT_DOUBLE_EQ(O->GetDate().From, 0);
             EXPECT_DOUBLE_EQ(O->GetDate().To, Day(2026, 12, 24));
         }},
        {"dates with time",
         [&](TSearchLogic& L) {
             L.SetDateText(true, QStringLiteral("01.05.2021 12:00:00"));
             L.SetDateText(false, QStringLiteral("02.05.2021"));
         },
         [&](IOrvelaSearchOptions* O) {
             EXPECT_DOUBLE_EQ(O->GetDate().From, Day(2021, 5, 1) + 0.5);
             EXPECT_DOUBLE_EQ(O->GetDate().To, Day(2021, 5, 2));
         }},
        {"fields and words",
         [&](TSearchLogic& L) {
             // Field 1 is "Description", so "Title" and "Keywords" remain of the three.
             L.SetFieldChecked(1, false);
             L.SetWords(QStringLiteral("Äpfel  Birnen "));
             L.SetAllWords(true);
             L.SetCaseSensitive(true);
         },
         [&](IOrvelaSearchOptions* O) {
             EXPECT_EQ(O->GetSearchCriteria(), scSearchItems);
             EXPECT_EQ(Texts(O->GetProperties().Get()), (QStringList{"Title", "Keywords"}));
             EXPECT_EQ(Texts(O->GetSearchWords().Get()), (QStringList{"Äpfel", "Birnen"}));
             EXPECT_TRUE(IsTrue(O->GetFindAll()));
             EXPECT_TRUE(IsTrue(O->GetCaseSensitive()));
         }},
    };
    // Each case starts with a new logic, so no criterion of the case before it can leak in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Open();
        c.Set(*logic);
        ComPtr<IOrvelaSearchOptions> first = Store();
        c.Check(first.Get());
        // Opening with the stored options replaces the logic that made them. What the second Store
        // yields can thus only come from the options themselves.
        Open(first.Get());
        ComPtr<IOrvelaSearchOptions> second = Store();
        c.Check(second.Get());
        // Comparing the XML also covers values that the case's own Check does not read.
        EXPECT_EQ(second->GetAsXML(), first->GetAsXML());
    }
}

TEST_F(SearchDialogsTest, SavedSearchXmlIsWellFormedAndReloadsEqual)
{
    TSearchLogic& L = Open();
    L.CategoryChecked(0, Node(0, 0, 3), true);
    // The text contains the characters that XML has to escape. It also splits at its blanks into
    // three words, of which the middle one consists of such characters only.
    L.SetWords(QStringLiteral("Äpfel <&> \"Birnen\""));
    L.SetFormatChecked(FormatIndex(ImageFormatJPEG), true);
    ComPtr<IOrvelaSearchOptions> stored = L.SaveSearch();
    ASSERT_TRUE(stored);
    // SaveSearch leaves the new entry with its name being edited, and this ends the naming.
    L.EndEdit(false);
    ComPtr<IOrvelaSavedSearches> clone = album->GetSavedSearches()->Clone(WordFalse);
    // The filter has to be set before First, so that the clone yields just the search with this
    // id.
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(stored->GetId())));
    ComPtr<IOrvelaSearchOptions> reloaded = clone->First();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->GetAsXML(), stored->GetAsXML());
    EXPECT_EQ(Texts(reloaded->GetSearchWords().Get()), (QStringList{"Äpfel", "<&>", "\"Birnen\""}));

    // A second object filled from the text must write the same text again, without the album being
    // involved.
    ComPtr<IOrvelaSearchOptions> copy = TOrvelaSearchOptions::Create();
    copy->SetAsXML(reloaded->GetAsXML());
    EXPECT_EQ(copy->GetAsXML(), reloaded->GetAsXML());

    // Only the check by the external tool is skipped where it is not installed. The comparisons
    // above have already run.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint not installed";
    const QString file = albums.dir.filePath(QStringLiteral("saved.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The bytes are written as Latin-1, which has room for the "Ä" of the sample. The tool judges
    // them by the encoding that the XML itself declares.
    out.write(reloaded->GetAsXML().toLatin1());
    out.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
}

// Pictures from the shared fixtures: each criterion set through the dialog finds exactly
// the expected pictures.
TEST_F(SearchDialogsTest, CriteriaFindTheExpectedPicturesOfARealAlbum)
{
    const QString fixtures = testsupport::SharedFixtureDir();
    if (fixtures.isEmpty() || testsupport::SharedFixture(QStringLiteral("cameras")).isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
    struct Pic {
        const char* File;
        Guid Format;
        TDateTime Date;
        const char* Title;
        const char* Keyword;
    };
    // The sizes noted beside the rows decide which pictures the criteria below find, so another
    // fixture file would need other expectations.
    const Pic pics[] = {
        {"cameras/DSC_3079.jpg", ImageFormatJPEG, Day(2020, 5, 1), "Äpfel vom Baum", nullptr}, // 720x1280, 118685 B
        {"cameras/FurnaceCreekInn.jpg", ImageFormatJPEG, Day(2021, 7, 15), "Hotel", "Birnen"}, // 400x300, 38821 B
        {"bmpsuite/g/rgb24.bmp", ImageFormatBMP, Day(2022, 1, 10), "Muster", nullptr},         // 127x64, 24630 B
    };
    std::vector<int> id;
    for (const Pic& p : pics) {
        // The album works with a copy in its temporary folder, so the shared fixture stays
        // untouched.
        const QString copy = albums.dir.filePath(QFileInfo(QString::fromLatin1(p.File)).fileName());
        ASSERT_TRUE(QFile::copy(fixtures + u'/' + QString::fromLatin1(p.File), copy));
        ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
        picture->SetImage(copy, p.Format.ToString(), WordTrue, WordFalse);
        picture->SetAttribute(QStringLiteral("Title"), Variant(QString::fromUtf8(p.Title)));
        // Noon of the day, so the value lies well inside the day and not on a border of a date
        // range.
        picture->SetAttribute(QStringLiteral("Date"), Variant::FromDate(p.Date + 0.5));
        if (p.Keyword)
            picture->GetKeywords()->Add(QString::fromLatin1(p.Keyword));
        id.push_back(picture->GetId());
    }
    {
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id[2])));
        ComPtr<IOrvelaPicture> p = all->First();
        ASSERT_TRUE(p);
        // The size read back matches the file, so SetImage has recorded the byte count that the
        // size search relies on.
        EXPECT_EQ(p->GetImageFileSize(), 24630);
        // Only the third picture gets a folder and a theme. "folder" and "theme" therefore find c,
        // and "folder not assigned" finds a and b.
        p->SetFolderId(urlaub->GetId());
        p->GetTagIds()->Add(natur->GetId());
    }
    const int a = id[0], b = id[1], c = id[2];
    struct Case {
        const char* What;
        std::function<void(TSearchLogic&)> Set;
        std::set<int> Expected;
    };
    const std::vector<Case> cases = {
        {"BMP", [&](TSearchLogic& L) { L.SetFormatChecked(FormatIndex(ImageFormatBMP), true); }, {c}},
        {"JPEG", [&](TSearchLogic& L) { L.SetFormatChecked(FormatIndex(ImageFormatJPEG), true); }, {a, b}},
        {"30 to 100 KB",
         [&](TSearchLogic& L) {
             // The bounds are exchanged to 30 and 100 KB, which is 30720 to 102400 bytes. Only b
             // with 38821 lies between them; a has 118685 and c has 24630.
             L.SetSize(true, 100);
             L.SetSize(false, 30);
         },
         {b}},
        {"width 300 to 800",
         [&](TSearchLogic& L) {
             // Widths of 720 and 400 lie between 300 and 800, the 127 of c does not.
             L.SetDim(0, 800);
             L.SetDim(1, 300);
         },
         {a, b}},
        {"landscape", [&](TSearchLogic& L) { L.SetOrientation(orLandscape); }, {b, c}},
        {"portrait", [&](TSearchLogic& L) { L.SetOrientation(orPortrait); }, {a}},
        {"2021 and 2022",
         [&](TSearchLogic& L) {
             // b is from July 2021 and c from January 2022, while a is from May 2020 and so lies
             // before the range.
             L.SetDateText(true, QStringLiteral("01.01.2021"));
             L.SetDateText(false, QStringLiteral("31.12.2022"));
         },
         {b, c}},
        {"title word in any case", [&](TSearchLogic& L) { L.SetWords(QStringLiteral("äpfel")); }, {a}},
        {"keyword", [&](TSearchLogic& L) { L.SetWords(QStringLiteral("Birnen")); }, {b}},
        {"any of two words", [&](TSearchLogic& L) { L.SetWords(QStringLiteral("Äpfel  Birnen ")); }, {a, b}},
        {"all of two words",
         [&](TSearchLogic& L) {
             // "Äpfel" stands only in the title of a and "Birnen" only in the keywords of b. No
             // picture has both, whereas the case before it, with any word enough, finds the two.
             L.SetWords(QStringLiteral("Äpfel Birnen"));
             L.SetAllWords(true);
         },
         {}},
        {"case-sensitive", [&](TSearchLogic& L) {
             // The title is written "Äpfel", so the small initial finds nothing here. The same
             // word without case sensitivity found a.
             L.SetWords(QStringLiteral("äpfel"));
             L.SetCaseSensitive(true);
         },
         {}},
        {"folder", [&](TSearchLogic& L) { L.CategoryChecked(0, Node(0, urlaub->GetId()), true); }, {c}},
        {"folder not assigned", [&](TSearchLogic& L) { L.CategoryChecked(0, Node(0, 0, 3), true); }, {a, b}},
        {"theme", [&](TSearchLogic& L) { L.CategoryChecked(1, Node(1, natur->GetId()), true); }, {c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        TSearchLogic& L = Open();
        k.Set(L);
        // 1 means that the search was accepted and the criteria were handed to the global options,
        // which the next line fetches. The album is searched separately, as the dialog logic does
        // not do it here.
        ASSERT_EQ(L.SearchClicked(), 1);
        ComPtr<IOrvelaSearchOptions> global = GetSearchOptions();
        album->Search(global.Get());
        std::set<int> found;
        for (int i : id)
            if (IsTrue(album->IsInSearchResult(i)))
                found.insert(i);
        EXPECT_EQ(found, k.Expected);
    }
}

TEST_F(SearchDialogsTest, OpeningDirectlyAndFromTheQuickSearch)
{
    // Opened without options, the dialog has no active criterion, so there is nothing to search,
    // save or reset yet.
    TSearchLogic& L = Open();
    for (int code : TSearchLogic::CriterionCodes())
        EXPECT_FALSE(L.Active(code)) << code;
    EXPECT_FALSE(L.SearchEnabled());
    EXPECT_FALSE(L.Modified);
    EXPECT_FALSE(L.SaveEnabled());
    EXPECT_EQ(L.ShownPanel(), 0);
    for (const auto& f : L.Fields)
        EXPECT_TRUE(f.Checked) << qPrintable(f.Text);
    // Fatal, because the next line reads the second field.
    ASSERT_EQ(L.Fields.size(), 3u);
    EXPECT_EQ(L.Fields[1].Text, QStringLiteral("Description"));
    const TDateTime now = LocalNow();
    // The preset range runs from yesterday to today. trunc cuts off the time: at 46000.6 the texts
    // are those of day 45999 and day 46000, both without a time.
    EXPECT_EQ(L.DateFrom, SearchDateText(std::trunc(now - 1)));
    EXPECT_EQ(L.DateTo, SearchDateText(std::trunc(now)));
    EXPECT_EQ(L.SizeTo, 10000);
    // The criteria tree: search items, the four kinds, the properties.
    QTreeWidget* tree = L.trvCriteria.get();
    // The children are reached by index below, so a wrong number of top nodes has to end the test
    // here.
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Themes"));
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(0), QStringLiteral("Date"));
    EXPECT_EQ(tree->topLevelItem(3)->text(0), QStringLiteral("Saved searches"));
    // Each category tree starts with its "[Not Assigned]" node.
    for (uint8_t kind = 0; kind < 4; ++kind) {
        ASSERT_GT(L.CategoryTrees[kind]->topLevelItemCount(), 1);
        EXPECT_EQ(L.CategoryTrees[kind]->topLevelItem(0)->text(0), QStringLiteral("[Not Assigned]"));
    }
    // Formats: decoders only, sorted.
    ASSERT_FALSE(L.Formats.empty());
    for (size_t i = 1; i < L.Formats.size(); ++i)
        EXPECT_LE(L.Formats[i - 1].Text.compare(L.Formats[i].Text, Qt::CaseInsensitive), 0);
    EXPECT_GE(FormatIndex(ImageFormatJPEG), 0);

    // Typing in an inactive criterion activates it.
    L.SelectNode(L.CriterionNode(scSearchItems));
    EXPECT_EQ(L.ShownPanel(), scSearchItems);
    L.SetWords(QStringLiteral("Meer"));
    EXPECT_TRUE(L.Active(scSearchItems));
    EXPECT_EQ(L.CriterionNode(scSearchItems)->checkState(0), Qt::Checked);
    EXPECT_TRUE(L.SearchEnabled());
    EXPECT_TRUE(L.SaveEnabled());
    EXPECT_TRUE(L.ResetEnabled());
    // Unticking the criterion switches it off, the words stay.
    L.CriteriaChecked(L.CriterionNode(scSearchItems), false);
    EXPECT_FALSE(L.SearchEnabled());
    // Store writes the words even while their criterion is off; only the criteria word tells
    // whether they count. Switching it on again therefore needs no new typing.
    EXPECT_EQ(Texts(Store()->GetSearchWords().Get()), QStringList{"Meer"});
    L.ResetAll();
    EXPECT_FALSE(L.Modified);
    EXPECT_TRUE(L.Words.isEmpty());
    // ResetAll also unticks the fields, unlike a newly opened dialog, where each of them is
    // ticked.
    EXPECT_FALSE(L.Fields[0].Checked);

    // From the quick search.
    TQuickSearchLogic quick;
    quick.Text = QStringLiteral(" Äpfel  Birnen ");
    quick.AllWords = true;
    // ResultOptions exists only after this call, which turns the text and the switches into search
    // options.
    quick.BuildResult();
    ASSERT_TRUE(quick.ResultOptions);
    // L refers to the logic that this call replaces, so from here on only Q may be used.
    TSearchLogic& Q = Open(quick.ResultOptions.Get());
    EXPECT_EQ(Q.ShownPanel(), scSearchItems);
    EXPECT_EQ(Q.SelectedData(), scSearchItems);
    EXPECT_TRUE(Q.Active(scSearchItems));
    EXPECT_TRUE(Q.SearchEnabled());
    // The text is rebuilt from the stored words with one blank after each, so the leading and
    // double blanks of the quick search are gone but one stands at the end.
    EXPECT_EQ(Q.Words, QStringLiteral("Äpfel Birnen "));
    EXPECT_TRUE(Q.AllWords);
    // The quick search's criteria can be saved at once.
    EXPECT_TRUE(Q.SaveEnabled());
    for (const auto& f : Q.Fields)
        EXPECT_TRUE(f.Checked);
    // Searching again without a change keeps the two words.
    EXPECT_EQ(Texts(Store()->GetSearchWords().Get()), (QStringList{"Äpfel", "Birnen"}));
}

TEST_F(SearchDialogsTest, InvalidDateStopsTheSearch)
{
    TSearchLogic& L = Open();
    // Setting the text does not check it. The check comes when the field is left, and once more
    // when the search starts.
    L.SetDateText(false, QStringLiteral("32.13.2026"));
    QString error;
    // Leaving the field reports the bad text through the answer and the message and does not
    // throw, whereas SearchClicked below does throw.
    EXPECT_FALSE(L.DateExit(false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("32.13.2026")));
    EXPECT_THROW(L.SearchClicked(), EConvertError);
    // 2 stands for the upper date, the one set with false above.
    EXPECT_EQ(L.InvalidDateField, 2);
    L.SetDateText(false, QStringLiteral("1.2.2026"));
    EXPECT_TRUE(L.DateExit(false));
    // A valid date is rewritten in the full form when the field is left, so "1.2.2026" becomes
    // "01.02.2026".
    EXPECT_EQ(L.DateTo, QStringLiteral("01.02.2026"));
}

TEST_F(SearchDialogsTest, SavedSearchNamesRenameLoadDeleteAndEditing)
{
    TSearchLogic& L = Open();
    L.SetWords(QStringLiteral("Berge"));
    // SaveSearch stores the criteria under a numbered name, selects the new node and starts
    // editing its name, all in one call.
    ComPtr<IOrvelaSearchOptions> one = L.SaveSearch();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetName(), QStringLiteral("Saved search 1"));
    EXPECT_TRUE(L.Editing());
    // Saved searches carry their id plus SavedSearchBase as node data, which keeps them apart from
    // the criterion codes in the same tree.
    EXPECT_EQ(L.SelectedData(), SavedSearchBase + one->GetId());
    EXPECT_TRUE(L.SavedButtonsVisible());
    EXPECT_EQ(L.ShownPanel(), 0);
    L.EndEdit(false);
    ComPtr<IOrvelaSearchOptions> two = L.SaveSearch();
    L.EndEdit(false);
    EXPECT_EQ(two->GetName(), QStringLiteral("Saved search 2"));

    L.SelectNode(L.SavedSearchNode(one->GetId()));
    L.DeleteSaved();
    EXPECT_EQ(SavedNames(), QStringList{"Saved search 2"});
    // The number 1 became free through the deletion and is used again, although "Saved search 2"
    // still exists. The name takes the lowest free number, not the highest plus one.
    ComPtr<IOrvelaSearchOptions> again = L.SaveSearch();
    EXPECT_EQ(again->GetName(), QStringLiteral("Saved search 1"));

    // "Search" while the name is edited only ends the edit and keeps the name.
    ASSERT_TRUE(L.Editing());
    // EditText is the text of the inline editor, so the test can type a name without a form.
    L.EditText = QStringLiteral("Gebirge");
    // 0 tells the form to stay open. Only the edit ends here, and the typed name is kept.
    EXPECT_EQ(L.SearchClicked(), 0);
    EXPECT_FALSE(L.Editing());
    EXPECT_EQ(SavedNames(), (QStringList{"Gebirge", "Saved search 2"}));
    // A rename gives a new id.
    QTreeWidgetItem* node = L.trvCriteria->currentItem();
    // The node's data must be read again after a rename, as an id remembered from before no longer
    // matches it.
    EXPECT_NE(node->data(0, Qt::UserRole + 1).toInt(), SavedSearchBase + again->GetId());
    EXPECT_EQ(node->text(0), QStringLiteral("Gebirge"));
    // "Cancel" while editing drops the edit.
    ASSERT_TRUE(L.BeginEdit(node));
    L.EditText = QStringLiteral("Verworfen");
    // The first Cancel answers 0 and only drops the edit. The second, with no edit open, answers 2
    // and closes.
    EXPECT_EQ(L.CancelClicked(), 0);
    EXPECT_EQ(SavedNames(), (QStringList{"Gebirge", "Saved search 2"}));
    EXPECT_EQ(L.CancelClicked(), 2);
    // Only saved searches can be edited.
    EXPECT_FALSE(L.BeginEdit(L.CriterionNode(scDate)));

    // Load copies the criteria and shows "Search items".
    L.ResetAll();
    L.SelectNode(L.CriterionNode(SavedSearchBase + L.SelectedData() - SavedSearchBase));
    // The node is looked up by its text, since the rename gave the search an id that the test has
    // not kept.
    QTreeWidgetItem* gebirge = nullptr;
    for (int i = 0; i < L.trvCriteria->topLevelItem(3)->childCount(); ++i)
        if (L.trvCriteria->topLevelItem(3)->child(i)->text(0) == QStringLiteral("Gebirge"))
            gebirge = L.trvCriteria->topLevelItem(3)->child(i);
    ASSERT_TRUE(gebirge);
    L.SelectNode(gebirge);
    L.LoadSaved();
    // Loaded words are joined with a blank after each, hence the blank after the single word.
    EXPECT_EQ(L.Words, QStringLiteral("Berge "));
    EXPECT_TRUE(L.Active(scSearchItems));
    EXPECT_EQ(L.ShownPanel(), scSearchItems);

    // A saved search added elsewhere appears after F5; one deleted elsewhere makes Load rebuild.
    ComPtr<IOrvelaSearchOptions> other = TOrvelaSearchOptions::Create();
    other->SetName(QStringLiteral("Anderswo"));
    album->GetSavedSearches()->Add(other.Get());
    // The album already holds three searches, but the tree shows two until Refresh reads them
    // again.
    EXPECT_EQ(L.trvCriteria->topLevelItem(3)->childCount(), 2);
    L.Refresh();
    ASSERT_EQ(L.trvCriteria->topLevelItem(3)->childCount(), 3);
    EXPECT_EQ(L.trvCriteria->topLevelItem(3)->child(0)->text(0), QStringLiteral("Anderswo"));
    QTreeWidgetItem* stale = L.trvCriteria->topLevelItem(3)->child(0);
    L.SelectNode(stale);
    // Deleting through the album leaves the node in the tree. The album wants the bare id, so the
    // base is subtracted from the node's data.
    album->GetSavedSearches()->Delete(stale->data(0, Qt::UserRole + 1).toInt() - SavedSearchBase);
    // The selected search no longer exists, so nothing can be loaded. The rebuilt list has two
    // nodes, and the pointer to the old one must not be used afterwards.
    L.LoadSaved();
    EXPECT_EQ(L.trvCriteria->topLevelItem(3)->childCount(), 2);
}

TEST_F(SearchDialogsTest, CategoryMenuAndLoadingDoNotSwitchOnWhileLoading)
{
    TSearchLogic& L = Open();
    QTreeWidgetItem* n = Node(1, natur->GetId());
    ASSERT_TRUE(n);
    // The third argument is the new state, the fourth extends it to the nodes below. "Natur" is
    // ticked together with its child "Berge".
    L.CategoryMenu(1, n, true, true);
    EXPECT_TRUE(L.Active(scTags));
    std::vector<int> tags = Ids(Store()->GetTags().Get());
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{natur->GetId(), berge->GetId()}));
    // Without the extension only "Natur" loses its tick, and the child keeps its own.
    L.CategoryMenu(1, n, false, false);
    EXPECT_EQ(Ids(Store()->GetTags().Get()), std::vector<int>{berge->GetId()});
    // Loading criteria activates only what they name.
    ComPtr<IOrvelaSearchOptions> o = TOrvelaSearchOptions::Create();
    // The options name a theme but no criterion in their criteria word. The theme is ticked, yet
    // the criterion stays off, because loading must not act like a click of the user.
    o->Clear();
    o->GetTags()->Add(stadt->GetId());
    L.LoadSearchOptions(o.Get());
    EXPECT_FALSE(L.Active(scTags));
    EXPECT_EQ(Node(1, stadt->GetId())->checkState(0), Qt::Checked);
    // The tick left from the menu calls is gone: loading replaces the ticks and does not add to
    // them.
    EXPECT_EQ(Node(1, berge->GetId())->checkState(0), Qt::Unchecked);
}

// ---------------------------------------------------------------------------------------
// Quick search, sort and shown properties

TEST_F(SearchDialogsTest, QuickSearchOptionsAndBlankText)
{
    // Enabled and Options differ for a text of blanks. The button only asks for a text that is not
    // empty, while the result needs at least one word.
    const struct {
        const char* Text;
        bool Enabled;
        QStringList Words;
        bool Options;
    } cases[] = {
        {"  Äpfel", true, {"Äpfel"}, true},
        {"Äpfel   Birnen", true, {"Äpfel", "Birnen"}, true},
        {"Äpfel Birnen   ", true, {"Äpfel", "Birnen"}, true},
        {"   ", true, {}, false},
        {"", false, {}, false},
    };
    for (const auto& c : cases) {
        TQuickSearchLogic q;
        q.Text = QString::fromUtf8(c.Text);
        EXPECT_EQ(q.SearchEnabled(), c.Enabled) << c.Text;
        q.BuildResult();
        // Fatal on a mismatch, since the checks below read the options.
        ASSERT_EQ(bool(q.ResultOptions), c.Options) << c.Text;
        if (!c.Options)
            continue;
        EXPECT_EQ(q.ResultOptions->GetSearchCriteria(), scSearchItems);
        EXPECT_EQ(Texts(q.ResultOptions->GetSearchWords().Get()), c.Words) << c.Text;
        // The quick search offers no choice of fields, so its options name all three, with any
        // word enough and case ignored.
        EXPECT_EQ(Texts(q.ResultOptions->GetProperties().Get()), (QStringList{"Title", "Description", "Keywords"}));
        EXPECT_FALSE(IsTrue(q.ResultOptions->GetFindAll()));
        EXPECT_FALSE(IsTrue(q.ResultOptions->GetCaseSensitive()));
    }
}

TEST_F(SearchDialogsTest, QuickSearchKeepsEightEntriesNewestFirst)
{
    for (int n = 1; n <= 9; ++n) {
        TQuickSearchDlg dlg;
        // Older entries may already be in the list, but the text starts empty and the button with
        // it.
        EXPECT_FALSE(dlg.btnOk->isEnabled());
        dlg.txtWords->setEditText(QStringLiteral("Wort %1").arg(n));
        EXPECT_TRUE(dlg.btnOk->isEnabled());
        dlg.chkAllWords->setChecked(true);
        // Odd numbers close with the quick search and even ones with the switch to the detail
        // search. Both ways must enter the text in the list.
        dlg.Close(n % 2 ? srQuickOK : srDetailSearch);
        EXPECT_EQ(dlg.result(), n % 2 ? srQuickOK : srDetailSearch);
        ASSERT_TRUE(dlg.Logic.ResultOptions);
        EXPECT_TRUE(IsTrue(dlg.Logic.ResultOptions->GetFindAll()));
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\MRUControls\\") +
                                    QString::fromLatin1(QuickSearchMRUKey)));
    QStringList names;
    reg.GetValueNames(names);
    // Nine texts were entered and eight places exist, so "Wort 1" has dropped out. The newest is
    // in value "0" and the oldest kept, "Wort 2", in value "7".
    EXPECT_EQ(names.size(), 8);
    EXPECT_EQ(reg.ReadString(QStringLiteral("0")), QStringLiteral("Wort 9"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("7")), QStringLiteral("Wort 2"));
    // A new dialog fills its list from the stored values, in the same order.
    TQuickSearchDlg last;
    EXPECT_EQ(last.txtWords->count(), 8);
    EXPECT_EQ(last.txtWords->itemText(0), QStringLiteral("Wort 9"));
}

TEST_F(SearchDialogsTest, SortDialogRowsAndStoredOrder)
{
    TUserSettings* settings = GetUserSettings();
    // The text begins with the switch for case sensitivity, followed by pairs of a field and 1 for
    // descending. "0;Date;1" thus ignores case and sorts by date in descending order.
    settings->GetSort()->SetAsText(QStringLiteral("0;Date;1"));
    TSortImagesLogic s;
    s.Show(settings);
    // Entry is the position in the row's list: 0 is no selection, 1 the title and 2 the date. A
    // field that is not offered gives -1.
    EXPECT_EQ(s.Rows[0].Entry, 2);
    EXPECT_TRUE(s.Rows[0].Descending);
    EXPECT_EQ(s.Rows[1].Entry, 0);
    EXPECT_EQ(s.Rows[2].Entry, 0);
    EXPECT_FALSE(s.CaseSensitive);
    // A field the dialog does not offer leaves its row without selection and is dropped.
    settings->GetSort()->SetAsText(QStringLiteral("1;Description;0;Title;1"));
    s.Show(settings);
    EXPECT_EQ(s.Rows[0].Entry, -1);
    EXPECT_EQ(s.Rows[1].Entry, 1);
    EXPECT_TRUE(s.CaseSensitive);
    s.Apply(settings);
    // Neither -1 nor 0 is written. The row of "Description" vanishes, and the title moves up to
    // first place.
    EXPECT_EQ(settings->GetSort()->GetAsText(), QStringLiteral("1;Title;1"));

    s.Rows[0] = {2, true};
    s.Rows[1] = {1, false};
    // A row without selection is left out even if it is marked as descending, so the stored text
    // ends after the title.
    s.Rows[2] = {0, true};
    s.CaseSensitive = false;
    s.Apply(settings);
    EXPECT_EQ(settings->GetSort()->GetAsText(), QStringLiteral("0;Date;1;Title;0"));
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")));
    // Apply writes to the registry at once as well, not only to the settings in memory.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Sort")), QStringLiteral("0;Date;1;Title;0"));
    reg.CloseKey();

    for (auto& row : s.Rows)
        row = {0, false};
    s.Apply(settings);
    // With no row selected the sort order is emptied, and the registry must follow and not keep
    // the old text.
    EXPECT_EQ(settings->GetSort()->GetCount(), 0);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Sort")), settings->GetSort()->GetAsText());

    // The form: the rows as stored, OK through the scripted run.
    settings->GetSort()->SetAsText(QStringLiteral("0;Title;0"));
    TScriptedDialogs run;
    run.Expect<TSortImagesDlg>([](TSortImagesDlg& dlg) {
        EXPECT_EQ(dlg.cbAttr[0]->currentText(), QStringLiteral("Title"));
        EXPECT_EQ(dlg.cbAttr[1]->currentText(), QStringLiteral("[No selection]"));
        // Position 2 in the second row is the date, which together with the tick below gives
        // "Date;1" at the end of the text.
        dlg.cbAttr[1]->setCurrentIndex(2);
        dlg.chkAttrDesc[1]->setChecked(true);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ExecuteSortImagesDlg(nullptr));
    EXPECT_EQ(settings->GetSort()->GetAsText(), QStringLiteral("0;Title;0;Date;1"));
}

TEST_F(SearchDialogsTest, ShownPropertiesFollowUpAndDown)
{
    TUserSettings* settings = GetUserSettings();
    // The settings are reached through a global function, so the list is emptied first and does
    // not depend on what was in it.
    settings->GetThumbDetails()->Clear();
    settings->GetThumbDetails()->Add(QStringLiteral("Title"));
    settings->GetThumbDetails()->Add(QStringLiteral("Date"));
    TSelectPropsLogic p;
    p.Show(settings);
    // The stored properties come first, in their order and ticked. The remaining one,
    // "Description", follows unticked.
    ASSERT_EQ(p.Entries.size(), 3u);
    EXPECT_EQ(p.Entries[2].Text, QStringLiteral("Description"));
    EXPECT_FALSE(p.Entries[2].Checked);
    EXPECT_EQ(p.Selected, 0);
    p.Up(); // nothing above
    EXPECT_EQ(p.Entries[0].Text, QStringLiteral("Title"));
    p.Selected = 2;
    p.Entries[2].Checked = true;
    // Two moves bring "Description" from position 2 to 0. The selection travels with the entry;
    // otherwise the second call would move a different one.
    p.Up();
    p.Up();
    EXPECT_EQ(p.Selected, 0);
    p.Down();
    p.Up();
    p.Apply(settings);
    // Apply keeps the ticked entries in the order shown, and that order is also the one of the
    // thumbnail details.
    EXPECT_EQ(Texts(settings->GetThumbDetails()), (QStringList{"Description", "Title", "Date"}));
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ThumbDetails")), QStringLiteral("Description;Title;Date"));
    reg.CloseKey();
    // -1 is no selection, and moving must then leave the entries alone and not reach outside the
    // list.
    p.Selected = -1;
    p.Down(); // no selection: nothing happens
    for (auto& e : p.Entries)
        e.Checked = false;
    p.Apply(settings);
    EXPECT_EQ(settings->GetThumbDetails()->GetCount(), 0);

    TScriptedDialogs run;
    run.Expect<TSelectPropsDlg>([](TSelectPropsDlg& dlg) {
        EXPECT_EQ(dlg.lstAttributes->count(), 3);
        // Nothing is stored at this point, and row 1 is the date. Ticking it and moving it up
        // leaves it as the only result, so the tick moves along with the row.
        dlg.lstAttributes->setCurrentRow(1);
        dlg.lstAttributes->item(1)->setCheckState(Qt::Checked);
        dlg.btnUp->click();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ExecuteSelectPropsDlg(nullptr));
    EXPECT_EQ(Texts(settings->GetThumbDetails()), QStringList{"Date"});
}

// ---------------------------------------------------------------------------------------
// Command scope and delete

TEST(DeletePictures, StepsBeforeAnyWindow)
{
    // The confirmation bit for deleting. A row with 0 in its place stands for a user who does not
    // want to be asked.
    const TFlagSet ask = FlagBit(cfDeletePictures);
    // Modes 0 and 1 need option bit 1 and become 2 without it. Modes 5 and 6 also become 2 and
    // lose their bit, 32 or 64. Mode 3 leads to the final question whatever the confirmations say;
    // the other modes show the dialog or return, as the bit decides.
    const struct {
        uint8_t Mode, Options;
        TFlagSet Confirmations;
        TDeleteStep Step;
        uint8_t OutMode, OutOptions;
    } cases[] = {
        {0, 0, ask, TDeleteStep::ShowDialog, 2, 0},
        {1, 0, ask, TDeleteStep::ShowDialog, 2, 0},
        {0, 1, ask, TDeleteStep::ShowDialog, 0, 1},
        {5, 1 | 32, ask, TDeleteStep::ShowDialog, 2, 1},
        {6, 64 | 16, ask, TDeleteStep::ShowDialog, 2, 16},
        {3, 1, ask, TDeleteStep::AskFinal, 3, 1},
        {3, 1, 0, TDeleteStep::AskFinal, 3, 1},
        {0, 0, 0, TDeleteStep::Return, 2, 0},
        {4, 16, 0, TDeleteStep::Return, 4, 16},
        {4, 16 | 32, ask, TDeleteStep::ShowDialog, 4, 16 | 32},
    };
    for (const auto& c : cases) {
        // Both values are passed by reference and may be changed, so the row's own are copied
        // first.
        uint8_t mode = c.Mode, options = c.Options;
        EXPECT_EQ(PrepareDeletePictures(mode, options, c.Confirmations), c.Step) << int(c.Mode) << '/' << int(c.Options);
        EXPECT_EQ(mode, c.OutMode) << int(c.Mode) << '/' << int(c.Options);
        EXPECT_EQ(options, c.OutOptions) << int(c.Mode) << '/' << int(c.Options);
    }
}

TEST(DeletePictures, CaptionsPerNodeTypeAndKind)
{
    // Node type 2 takes its words from the kind. Type 4 speaks of the mark and type 0 of a
    // category in general, although both rows have the kind of the themes.
    const struct {
        uint8_t NodeType, Kind;
        const char *Remove, *RemoveSub;
    } cases[] = {
        {2, 0, "Remove only from current folder", "Remove pictures from selected folder and all subfolders"},
        {2, 1, "Remove only from current theme", "Remove pictures from selected themes and all sub-themes"},
        {2, 2, "Remove only from current route", "Remove pictures from selected route and all subroutes"},
        {2, 3, "Remove only from current project", "Remove pictures from selected project and all subprojects"},
        {4, 1, "Remove \"marked\" only.", "Remove pictures from selected category and all subcategories"},
        {0, 1, "Delete only from current category", "Remove pictures from selected category and all subcategories"},
    };
    for (const auto& c : cases) {
        TDeletePicturesLogic l;
        // The arguments are the node type, the kind, the option bits and the mode preselected.
        l.Prepare(c.NodeType, c.Kind, 1, 0);
        EXPECT_EQ(l.RemoveText, QString::fromLatin1(c.Remove));
        EXPECT_EQ(l.RemoveSubText, QString::fromLatin1(c.RemoveSub));
        EXPECT_TRUE(l.RemoveEnabled);
        EXPECT_EQ(l.ResultMode(), 0);
    }
    TDeletePicturesLogic l;
    // With both series bits set, deleting the series goes before removing a picture from it.
    // Removing from the folder is disabled because bit 1 is missing.
    l.Prepare(2, 0, 32 | 64, 2);
    EXPECT_EQ(l.SerieText, QStringLiteral("Delete series"));
    EXPECT_FALSE(l.RemoveEnabled);
    EXPECT_EQ(l.ResultMode(), 2);
    l.Selected = 5;
    EXPECT_EQ(l.ResultMode(), 5);
    l.Prepare(2, 0, 64, 0);
    EXPECT_EQ(l.SerieText, QStringLiteral("Remove picture from series"));
    // The one series button is choice 5. With bit 32 it results in mode 5, with bit 64 alone in
    // mode 6.
    l.Selected = 5;
    EXPECT_EQ(l.ResultMode(), 6);
    l.Prepare(2, 0, 16, 4);
    EXPECT_EQ(l.ResultMode(), 4);
}

// Compares a dialog with each option against one without coordinates and series. Apply must follow
// Prepare, as it brings the logic's state into the controls.
TEST(DeletePictures, HiddenOptionsMoveTheRestUp)
{
    TDeletePicturesDlg full;
    full.Logic.Prepare(2, 0, 1 | 16 | 32, 0);
    full.Apply();
    TDeletePicturesDlg plain;
    plain.Logic.Prepare(2, 0, 1, 0);
    plain.Apply();
    // The distance between two neighbouring buttons, measured on the full dialog, so the test
    // needs no fixed pixel values.
    const int row = full.rbRemove->y() - full.rbCoordinates->y();
    EXPECT_GT(row, 0);
    // isVisibleTo asks whether the button would be seen if the dialog were shown, which never
    // happens in this test.
    EXPECT_FALSE(plain.rbCoordinates->isVisibleTo(&plain));
    EXPECT_FALSE(plain.rbDeleteSerie->isVisibleTo(&plain));
    EXPECT_TRUE(full.rbDeleteSerie->isVisibleTo(&full));
    EXPECT_EQ(plain.rbRemove->y(), full.rbCoordinates->y());
    EXPECT_EQ(plain.rbRemoveSub->y(), full.rbRemove->y());
    // The buttons below the coordinates move up by one row only. The check box and OK move by two,
    // since the hidden series button lies between them and "Delete".
    EXPECT_EQ(plain.rbDelete->y(), full.rbRemoveSub->y());
    EXPECT_EQ(plain.chkAlways->y(), full.chkAlways->y() - 2 * row);
    EXPECT_EQ(plain.btnOK->y(), full.btnOK->y() - 2 * row);
    EXPECT_EQ(plain.height(), full.height() - 2 * row);
    EXPECT_TRUE(plain.rbRemove->isChecked());
    EXPECT_EQ(plain.rbRemove->text(), QStringLiteral("Remove only from current folder"));
}

TEST_F(SearchDialogsTest, DoNotAskAgainClearsTheConfirmationButTheFinalDeletionStillAsks)
{
    TUserSettings* settings = GetUserSettings();
    // Sets the confirmation bit first, because without it the dialog would not appear and the
    // scripted step would be left over.
    settings->SetConfirmations(settings->GetConfirmations() | FlagBit(cfDeletePictures));
    {
        TScriptedDialogs run;
        run.Expect<TDeletePicturesDlg>([](TDeletePicturesDlg& dlg) {
            EXPECT_FALSE(dlg.rbRemove->isEnabled());
            EXPECT_FALSE(dlg.rbRemoveSub->isEnabled());
            EXPECT_TRUE(dlg.rbDelete->isChecked());
            EXPECT_FALSE(dlg.rbDeleteSerie->isVisibleTo(&dlg));
            dlg.chkAlways->setChecked(true);
            return int(QDialog::Accepted);
        });
        // Mode 5 comes in with option 32 only. The mode falls back to 2 and the series bit is
        // dropped, so the series button is hidden, and without bit 1 both remove buttons are
        // disabled.
        uint8_t mode = 5;
        EXPECT_TRUE(ExecuteDeletePicturesDlg(2, 0, 32, mode));
        EXPECT_EQ(mode, 2);
    }
    EXPECT_FALSE(HasFlag(settings->GetConfirmations(), cfDeletePictures));
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")));
    // The bit with the value 4 must be gone from the registry too, so the choice outlasts the
    // program run.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Confirmations")) & 4, 0);
    reg.CloseKey();
    {
        TScriptedDialogs none; // a shown dialog fails the test
        uint8_t mode = 0;
        // With the confirmation off the call returns true at once. Mode 0 without option 1 still
        // becomes 2, so the caller has to use the mode it gets back.
        EXPECT_TRUE(ExecuteDeletePicturesDlg(2, 0, 0, mode));
        EXPECT_EQ(mode, 2);
        mode = 1;
        EXPECT_TRUE(ExecuteDeletePicturesDlg(2, 1, 1, mode));
        EXPECT_EQ(mode, 1);
        // The final question is a message box, which is answered by another script than the
        // dialogs. It appears although the confirmation is off, and "No" makes the call answer
        // false.
        albums.dialogs.ExpectMessage(mrNo);
        mode = 3;
        EXPECT_FALSE(ExecuteDeletePicturesDlg(2, 0, 1, mode));
        albums.dialogs.ExpectMessage(mrYes);
        EXPECT_TRUE(ExecuteDeletePicturesDlg(2, 0, 1, mode));
        EXPECT_EQ(mode, 3);
    }
    // Only the two calls with mode 3 asked. Fatal, because the next line reads the first question.
    ASSERT_EQ(albums.dialogs.Asked.size(), 2);
    EXPECT_TRUE(albums.dialogs.Asked[0].contains(QString::fromLatin1(SDeleteFinally)));
    // Cancel leaves the mode.
    settings->SetConfirmations(settings->GetConfirmations() | FlagBit(cfDeletePictures));
    // The earlier scripts ended with their blocks, which also checked that none of their steps was
    // left. This one plays the same choice twice, first cancelled and then accepted.
    TScriptedDialogs run;
    run.Expect<TDeletePicturesDlg>([](TDeletePicturesDlg& dlg) {
        dlg.rbRemoveSub->setChecked(true);
        return int(QDialog::Rejected);
    });
    run.Expect<TDeletePicturesDlg>([](TDeletePicturesDlg& dlg) {
        dlg.rbRemoveSub->setChecked(true);
        return int(QDialog::Accepted);
    });
    uint8_t mode = 0;
    EXPECT_FALSE(ExecuteDeletePicturesDlg(2, 3, 1, mode));
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(ExecuteDeletePicturesDlg(2, 3, 1, mode));
    EXPECT_EQ(mode, 1);
    // Accepting without the tick on "do not ask again" leaves the confirmation on.
    EXPECT_TRUE(HasFlag(settings->GetConfirmations(), cfDeletePictures));
}

TEST_F(SearchDialogsTest, CommandScopeTextsAndAnswers)
{
    TScriptedDialogs run;
    run.Expect<TCommandScopeDlg>([](TCommandScopeDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Rebuild thumbnails"));
        EXPECT_EQ(dlg.rbAll->text(), QStringLiteral("Apply to all album pictures"));
        EXPECT_EQ(dlg.rbSelected->text(), QStringLiteral("Only for selected pictures"));
        // The scope comes in as 1, which preselects "selected"; 0 stands for all pictures.
        EXPECT_TRUE(dlg.rbSelected->isChecked());
        dlg.rbAll->setChecked(true);
        return int(QDialog::Accepted);
    });
    run.Expect<TCommandScopeDlg>([](TCommandScopeDlg& dlg) {
        EXPECT_EQ(dlg.rbAll->text(), QStringLiteral("Take back all offline pictures."));
        EXPECT_EQ(dlg.rbSelected->text(), QStringLiteral("Apply to selected pictures only"));
        EXPECT_TRUE(dlg.rbAll->isChecked());
        dlg.rbSelected->setChecked(true);
        return int(QDialog::Rejected);
    });
    uint8_t scope = 1;
    // An empty text keeps the dialog's own caption. Here that is the one for all pictures, in the
    // second call the one for the selected pictures.
    EXPECT_TRUE(ExecuteCommandScopeDlg(nullptr, scope, QStringLiteral("Rebuild thumbnails"), QString(),
                                       QStringLiteral("Only for selected pictures")));
    EXPECT_EQ(scope, 0);
    // The second dialog opens with "all" checked because the first one wrote 0 into scope. Cancel
    // must leave that 0, although the other button was chosen.
    EXPECT_FALSE(ExecuteCommandScopeDlg(nullptr, scope, QStringLiteral("Take back pictures"),
                                        QStringLiteral("Take back all offline pictures."), QString()));
    EXPECT_EQ(scope, 0);
}

// The form over the logic, offscreen: the words field switches the criterion on, a click
// on "Search" while a new saved search is being named only ends the naming.
TEST_F(SearchDialogsTest, FormTypingSavingAndSearching)
{
    TSearchDlg dlg;
    // The album must be set before show, as the form builds its trees when it appears.
    dlg.Logic.Database = album;
    dlg.show();
    QApplication::processEvents();
    EXPECT_FALSE(dlg.btnSearch->isEnabled());
    EXPECT_FALSE(dlg.btnSaveSearch->isEnabled());
    EXPECT_EQ(dlg.panels->currentWidget(), dlg.Panels[0]);
    dlg.Logic.trvCriteria->setCurrentItem(dlg.Logic.CriterionNode(scSearchItems));
    // Panels is indexed by the criterion code, and index 0 is the panel shown when no criterion is
    // selected.
    EXPECT_EQ(dlg.panels->currentWidget(), dlg.Panels[scSearchItems]);
    EXPECT_EQ(dlg.lstPropsFields->count(), 3);
    dlg.txtPropsWords->setFocus();
    // Real key events go through the field's signals, so this also covers the connection between
    // form and logic. The double and the trailing blank must not become words later.
    QTest::keyClicks(dlg.txtPropsWords, QStringLiteral("Meer  Strand "));
    EXPECT_TRUE(dlg.Logic.Active(scSearchItems));
    EXPECT_TRUE(dlg.btnSearch->isEnabled());
    EXPECT_TRUE(dlg.btnSaveSearch->isEnabled());

    QTest::mouseClick(dlg.btnSaveSearch, Qt::LeftButton);
    ASSERT_TRUE(dlg.Logic.Editing());
    // While the name is edited, "Search" is not the default button, so Enter in the editor cannot
    // trigger it.
    EXPECT_FALSE(dlg.btnSearch->isDefault());
    // The tree creates its inline editor as a child of the viewport, so it can only be found there
    // while an edit is open.
    QLineEdit* editor = dlg.Logic.trvCriteria->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Saved search 1"));
    // Selecting the whole text first makes insert replace the suggested name and not add to it.
    editor->selectAll();
    editor->insert(QStringLiteral("Küste"));
    QTest::mouseClick(dlg.btnSearch, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Logic.Editing());
    EXPECT_EQ(SavedNames(), QStringList{"Küste"});
    EXPECT_TRUE(dlg.btnSearch->isDefault());

    // F2 names it again; "Cancel" drops the typed name and the dialog stays.
    dlg.Logic.trvCriteria->setFocus();
    QTest::keyClick(dlg.Logic.trvCriteria.get(), Qt::Key_F2);
    ASSERT_TRUE(dlg.Logic.Editing());
    // Each edit has its own editor, so the pointer from the first one must not be used again.
    editor = dlg.Logic.trvCriteria->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    editor->insert(QStringLiteral("Verworfen"));
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Logic.Editing());
    EXPECT_EQ(SavedNames(), QStringList{"Küste"});

    // No name is being edited now, so the same button closes the dialog with 1 and hands the
    // criteria over.
    QTest::mouseClick(dlg.btnSearch, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_EQ(Texts(GetSearchOptions()->GetSearchWords().Get()), (QStringList{"Meer", "Strand"}));
    EXPECT_EQ(GetSearchOptions()->GetSearchCriteria(), scSearchItems);
}

// Offscreen PNGs for people to look at (FOTARIUM_DIALOG_SHOTS names the folder).
TEST_F(SearchDialogsTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
    // A fixed font and pixel size keep the pictures comparable between machines that have it.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    // The events have to be processed between showing and grabbing, so that layout and painting
    // are finished.
    auto save = [&](QWidget* W, const char* Name) {
        W->show();
        QApplication::processEvents();
        EXPECT_TRUE(W->grab().save(QDir(dir).filePath(QString::fromLatin1(Name))));
    };
    ComPtr<IOrvelaSearchOptions> saved = TOrvelaSearchOptions::Create();
    saved->Clear();
    saved->SetName(QStringLiteral("Berge im Sommer"));
    album->GetSavedSearches()->Add(saved.Get());
    TQuickSearchLogic quick;
    quick.Text = QStringLiteral("Äpfel Birnen");
    quick.BuildResult();
    TSearchDlg search;
    search.Logic.Database = album;
    // With the quick search's options the dialog opens on the "Search items" panel, which is the
    // first picture.
    search.Logic.InitialOptions = quick.ResultOptions;
    search.resize(700, 440);
    save(&search, "search-items.png");
    search.Logic.SelectNode(search.Logic.CriterionNode(scTags));
    save(&search, "search-themes.png");

    TDeletePicturesDlg plain;
    plain.Logic.Prepare(2, 1, 1, 0);
    plain.Apply();
    save(&plain, "delete-plain.png");
    TDeletePicturesDlg full;
    // The bits 1, 16 and 32 bring up each option of the dialog at once, with mode 2 preselected.
    full.Logic.Prepare(2, 0, 1 | 16 | 32, 2);
    full.Apply();
    save(&full, "delete-all-options.png");

    TQuickSearchDlg q;
    q.txtWords->setEditText(QStringLiteral("Äpfel Birnen"));
    save(&q, "quick-search.png");
    TSortImagesDlg sort;
    // Show reads the settings into the logic and ShowValues carries them into the controls. Done
    // by hand, as the dialog is not run through its Execute function here.
    sort.Logic.Show(GetUserSettings());
    sort.ShowValues();
    save(&sort, "sort.png");
    TSelectPropsDlg props;
    props.Logic.Show(GetUserSettings());
    props.ShowValues();
    save(&props, "select-props.png");
    TCommandScopeDlg scope;
    scope.setWindowTitle(QStringLiteral("Rebuild thumbnails"));
    scope.rbSelected->setChecked(true);
    save(&scope, "scope.png");
}

TEST_F(SearchDialogsTest, ProgramSearchDialogsHandOverTheOptions)
{
    TProgramSearchDialogs dialogs;
    TScriptedDialogs run;
    run.Expect<TQuickSearchDlg>([](TQuickSearchDlg& dlg) {
        dlg.txtWords->setEditText(QStringLiteral("Meer"));
        // The step closes the form itself and answers the result this left, because the scripted
        // run does not execute the dialog.
        dlg.Close(srDetailSearch);
        return dlg.result();
    });
    run.Expect<TSearchDlg>([](TSearchDlg& dlg) {
        // The script does not show the form, so the work otherwise done on showing has to be
        // started by hand before the panel and the words can be checked.
        dlg.FormShow();
        EXPECT_EQ(dlg.Logic.ShownPanel(), scSearchItems);
        EXPECT_EQ(dlg.txtPropsWords->text(), QStringLiteral("Meer "));
        dlg.btnSearch->click();
        return dlg.result();
    });
    run.Expect<TQuickSearchDlg>([](TQuickSearchDlg& dlg) {
        dlg.btnCancel->click();
        return dlg.result();
    });
    ComPtr<IOrvelaSearchOptions> options;
    EXPECT_EQ(dialogs.QuickSearch(options), srDetailSearch);
    ASSERT_TRUE(options);
    EXPECT_TRUE(dialogs.DetailSearch(album.Get(), options.Get()));
    EXPECT_EQ(Texts(GetSearchOptions()->GetSearchWords().Get()), QStringList{"Meer"});
    // Cancel answers 2 and also empties the pointer, which still held the options of the first
    // run.
    EXPECT_EQ(dialogs.QuickSearch(options), 2);
    EXPECT_FALSE(options);
}

// A level of more than ten categories loads on first expansion; loading criteria that name
// a category in it loads the level, ticks the node and expands its parent.
TEST_F(SearchDialogsTest, LargeLevelsLoadWhenCriteriaNameThem)
{
    ComPtr<IOrvelaFolder> big = AddFolder(album.Get(), QStringLiteral("Viele"));
    ComPtr<IOrvelaFolder> last;
    // Twelve folders, more than the ten up to which a level is loaded at once. The padded numbers
    // "00" to "11" sort as text in the order they were added, and last ends up as "Teil 11".
    for (int i = 0; i < 12; ++i)
        last = AddFolder(album.Get(), QStringLiteral("Teil %1").arg(i, 2, 10, QLatin1Char('0')), big.Get());
    TSearchLogic& L = Open();
    QTreeWidgetItem* parent = Node(0, big->GetId());
    ASSERT_TRUE(parent);
    // The parent has twelve folders but no child nodes yet, so the node for a folder in it cannot
    // be there before the level is loaded.
    EXPECT_EQ(parent->childCount(), 0);
    ComPtr<IOrvelaSearchOptions> o = TOrvelaSearchOptions::Create();
    o->Clear();
    o->SetSearchCriteria(scFolders);
    o->GetFolders()->Add(last->GetId());
    L.LoadSearchOptions(o.Get());
    // Loading the criteria has brought in the whole level, not just the folder they name.
    ASSERT_EQ(parent->childCount(), 12);
    EXPECT_TRUE(parent->isExpanded());
    QTreeWidgetItem* node = Node(0, last->GetId());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->checkState(0), Qt::Checked);
    EXPECT_EQ(parent->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Ids(Store()->GetFolders().Get()), std::vector<int>{last->GetId()});
    // A click on a loaded node's box (as the tree reports it) ticks it and switches the criterion on.
    L.SetActive(scFolders, false);
    // Changing the state on the item makes the tree report it as it would a click. The criterion
    // was switched off just before, so its being active again comes from this report.
    parent->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(L.Active(scFolders));
    // The folder from the loaded criteria and the one just ticked.
    EXPECT_EQ(Store()->GetFolders()->GetCount(), 2);
}

TEST_F(SearchDialogsTest, FormCancelClosesWithTwo)
{
    TSearchDlg dlg;
    dlg.Logic.Database = album;
    dlg.show();
    QApplication::processEvents();
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    // Cancel closes with 2, not with the 0 of QDialog::Rejected, so a caller must not test for
    // that value.
    EXPECT_EQ(dlg.result(), 2);
}
