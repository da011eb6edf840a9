/*
 * Builds small albums and checks what Build makes of a composition: an XML document and an item
 * tree. Two tests compare these with golden files or single attributes; the third sends the tree
 * through a design script and the layout processor and checks the pages. The fixture makes the
 * databases, and its client reports the picture sizes when NewAlbum rebuilds the thumbnails.
 * Compositions made here are filled, then unlocked, then described.
 */
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/photobook/design/AlbumDescription.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace frametest;
using platform::xml::XmlDocument;
using platform::xml::XmlWriteOptions;

namespace {

// A file that cannot be opened counts as a failure but does not stop the test; the text is then
// empty. Trimming lets the file end with a line break.
QString Golden(const char* name)
{
    QFile f(testsupport::FixtureDir() + QStringLiteral("/golden/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

// On a difference the actual text is left in the temporary folder, to compare by eye.
void ExpectGolden(const QString& Actual, const char* Name)
{
    const QString expected = Golden(Name);
    if (Actual == expected)
        return;
    QFile out(QDir::temp().filePath(QLatin1String(Name)));
    if (out.open(QIODevice::WriteOnly))
        out.write(Actual.toUtf8() + '\n');
    // A non-fatal failure, so a test that compares two documents reports both.
    ADD_FAILURE() << Name << " differs:\n" << qPrintable(Actual) << "\nexpected:\n" << qPrintable(expected);
}

QString Saved(const XmlDocument& d)
{
    return QString::fromUtf8(d.Save(XmlWriteOptions{"UTF-8", true, true, false})).trimmed();
}

// Holds both results of one Build: the document lands in Descriptions, the tree in Input, which
// must exist beforehand because Build fills it by reference.
struct TDescribed {
    TAlbumDescriptions Descriptions;
    std::shared_ptr<TKorXMLItem> Input = TKorXMLItem::Create();
};

// The host's thumbnail maker, as far as the album keeps the picture's size from it.
class TSizingClient : public TFakeClient {
public:
    void CreateThumbnail(uint8_t, const QString& Path, const Variant&, IStream*, int, const QString&, int, uint8_t,
                         WordBool, int&, int&, int& Width, int& Height, int&, int&) override
    {
        // Asks the reader for the size instead of loading the picture. The other reference
        // parameters stay as the caller set them.
        const QSize size = QImageReader(Path).size();
        Width = size.width();
        Height = size.height();
    }
};

class AlbumDescription : public ::testing::Test {
protected:
    AlbumDescription() { albums.Client = new TSizingClient(); }

    ComPtr<IOrvelaDatabase> NewAlbum(const QString& Name)
    {
        ComPtr<IOrvelaDatabase> db = albums.NewKitAlbum(Name, content);
        // A null database is passed on, so each test asserts on the result before using it.
        if (!db)
            return db;
        QList<int> ids = content.Positioned;
        ids << content.Unpositioned << content.SeriesMembers;
        ComPtr<IOrvelaPictures> pictures = db->GetPictures();
        for (int id : ids) {
            // Setting the id in the filter makes First a lookup by id.
            pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
            ComPtr<IOrvelaPicture> p = pictures->First();
            // Fatal assertions need a function that returns void, so a missing picture is recorded
            // here and then skipped.
            EXPECT_TRUE(p);
            if (!p)
                continue;
            p->Lock();
            p->RebuildThumbnail(60, QString(), 0, 0, false);
            p->Unlock();
        }
        return db;
    }

    TKitAlbums albums{DESIGN_TESTS_LOCAL_MODULE};
    TKitContent content;
};

} // namespace

TEST_F(AlbumDescription, CoverPicturesCoverAndMapSectionAsTheGoldenDocuments)
{
    ComPtr<IOrvelaDatabase> db = NewAlbum(QStringLiteral("case.ovd"));
    ASSERT_TRUE(db);
    ComPtr<IOrvelaComposition> c = db->GetCompositions()->AddNamed(QStringLiteral("Tom & Jerry"));
    // The title and this text carry &, <, > and letters outside Latin-1, so the golden files also
    // pin how these are written.
    c->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Łódź <2024>")));
    TCoverConfig first;
    first.SetTitle(QStringLiteral("Vorne"));
    first.SetDescription(QStringLiteral("Umschlag"));
    c->AddItem(citCoverPage)->SetConfig(citCoverPage, first.GetAsXML());
    c->AddItem(content.Positioned[0]);
    c->AddItem(content.Positioned[1]);
    TCoverConfig second;
    second.SetTitle(QStringLiteral("Hinten"));
    c->AddItem(citCoverPage)->SetConfig(citCoverPage, second.GetAsXML());
    TCoverConfig section(QString(), ctMapSection);
    section.SetTitle(QStringLiteral("Karte"));
    c->AddItem(citMapSection)->SetConfig(citMapSection, section.GetAsXML());
    c->AddItem(987654); // a picture the album does not have: left out, the ids keep the gap
    c->Unlock();

    TDescribed d;
    d.Descriptions.Build(db.Get(), c.Get(), *d.Input);
    ASSERT_TRUE(d.Descriptions.Document);
    ExpectGolden(Saved(*d.Descriptions.Document), "album-case.xml");
    ExpectGolden(KorXMLToText(*d.Input, true), "pressentation-case.xml");
}

TEST_F(AlbumDescription, EmptyPresentationAndSeries)
{
    ComPtr<IOrvelaDatabase> db = NewAlbum(QStringLiteral("empty.ovd"));
    ASSERT_TRUE(db);
    ComPtr<IOrvelaComposition> empty = db->GetCompositions()->AddNamed(QStringLiteral("Leer"));
    empty->Unlock();
    TDescribed d;
    d.Descriptions.Build(db.Get(), empty.Get(), *d.Input);
    ExpectGolden(Saved(*d.Descriptions.Document), "album-empty.xml");
    // An empty composition still gives the root with both attributes; the description that was not
    // set is written as an empty value.
    EXPECT_EQ(KorXMLToText(*d.Input, false), QStringLiteral("<pressentation title=\"Leer\" description=\"\"/>"));

    // A series of three: one picture in the document, an item with three children in the tree.
    ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create(false);
    for (int id : content.Positioned)
        members->Add(id);
    ComPtr<IOrvelaPicture> series = db->GetPictures()->AddSeries(members.Get());
    series->Unlock();
    ComPtr<IOrvelaComposition> c = db->GetCompositions()->AddNamed(QStringLiteral("Serie"));
    c->AddItem(series->GetId());
    c->Unlock();
    // Reuses the objects of the first Build. Its tree had no items, so the single item counted
    // below comes from this call.
    d.Descriptions.Build(db.Get(), c.Get(), *d.Input);
    const auto pictures = d.Descriptions.Document->Root().FindDescendant(QStringLiteral("picture-group")).Children();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].Attribute(QStringLiteral("id")), QStringLiteral("0"));
    ASSERT_EQ(d.Input->GetCount(), 1);
    const TKorXMLItem* item = d.Input->GetItems(0);
    ASSERT_EQ(item->GetCount(), 3);
    // All three members carry id 0, the id of the one picture in the document, so each child leads
    // back to the series there. Their titles remain their own, as the check after the loop shows.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(item->GetItems(i)->GetProp(QStringLiteral("type")), QStringLiteral("2"));
        EXPECT_EQ(item->GetItems(i)->GetProp(QStringLiteral("id")), QStringLiteral("0"));
        EXPECT_EQ(item->GetItems(i)->GetProp(QStringLiteral("width")), QStringLiteral("120"));
    }
    EXPECT_EQ(item->GetItems(1)->GetProp(QStringLiteral("title")), QStringLiteral("Eibsee"));
}

// The whole way of a script design: the album's item tree in, the page variables at 300 dpi,
// pages out.
TEST_F(AlbumDescription, ScriptSeesTheTreeAndThePageVariables)
{
    ComPtr<IOrvelaDatabase> db = albums.NewKitAlbum(QStringLiteral("script.ovd"), content);
    ASSERT_TRUE(db);
    ComPtr<IOrvelaComposition> kit = TKitAlbums::Composition(db.Get(), content.CompositionName);
    ASSERT_TRUE(kit);
    TOVDPrintProcessor layout;
    // At 300 dpi, 270 mm are 270 / 25.4 * 300 = 3188.98, so 3189 pixels, and a margin of 10 mm is
    // 118.11, so 118. The last check of the test therefore expects a printable width of 3189 - 236
    // = 2953.
    layout.SetPageFormat({270, 204, 10, 10, 10, 10, 300});
    TScriptProcessor script;
    TAlbumDescriptions descriptions;
    descriptions.Build(db.Get(), kit.Get(), *script.Input());
    script.MarkChanged();
    TDesignParameters values = DesignParameters(layout, layout.PrintableWidth(), layout.PrintableHeight(), 1);
    values.HasCover = true;
    values.MaxPages = 24;
    // Runs inside Process, after the engine was cleared and set up again. The values are captured
    // by reference, so they must be complete before Execute and outlive it.
    script.OnProcess = [&](TCustomProcessor&) { DefineScriptVariables(script.Script(), values); };
    QStringList messages;
    // Collects script errors instead of opening a message box; they are printed if Execute fails.
    script.OnMessage = [&](const QString& m) { messages << m; };
    // Makes one page per input item, with the item's type as its level, and writes the page
    // variables into a text element, where the checks below can read them.
    script.SetText(QStringLiteral(R"~(var i: Integer; page, text: TKorXMLItem;
begin
  for i := 0 to xmlInput.Count - 1 do
  begin
    page := xmlOutput.Add;
    page.Name := 'page';
    page.SetAttributes('title', xmlInput.Items(i).GetAttributes('title'));
    page.SetAttributes('level', xmlInput.Items(i).GetAttributes('type'));
    text := page.Add;
    text.Name := 'text';
    text.SetAttributes('value', IntToStr(mmX) + ' ' + IntToStr(inX) + ' ' + IntToStr(cols) + ' ' + IntToStr(pageWidth)
      + ' ' + outputModule + ' ' + outputType + ' ' + IntToStr(maxPages) + ' ' + BoolToStr(hasCover));
  end;
end.)~"));
    layout.SetProcessor(&script);
    ASSERT_EQ(layout.Execute(), 1) << qPrintable(messages.join(u'\n'));
    ASSERT_EQ(layout.GetPageCount(), kit->GetItemCount());
    EXPECT_EQ(layout.GetPage(0)->Title, QStringLiteral("Wetterstein 2024"));
    EXPECT_EQ(layout.GetPage(0)->Level, 0);
    EXPECT_EQ(layout.GetPage(1)->Title, QStringLiteral("Zugspitze"));
    EXPECT_EQ(layout.GetPage(1)->Level, 2);
    EXPECT_EQ(layout.GetPage(5)->Level, 1);
    const auto& text = static_cast<const TOVDText&>(*layout.GetPage(0)->Contents.at(0));
    // In order: mmX is 300 / 25.4 = 11.81, rounded to 12; inX is 300; then cols, the page width,
    // the two output names, MaxPages 24, and -1, which BoolToStr gives for True.
    EXPECT_EQ(text.Value, QStringLiteral("12 300 1 %1 print static 24 -1").arg(layout.PrintableWidth()))
        << qPrintable(text.Value);
    EXPECT_EQ(layout.PrintableWidth(), 3189 - 2 * 118);
}
