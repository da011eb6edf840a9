// The photobook's settings and its dialog logic on a kit album: the settings record and
// how stored settings pick template and variant, the page navigation, the picture and
// text sources of a design, and designs the module cannot use.

#include "PhotobookTestSupport.h"

#include "common/graphics/KorGraphics.h"
#include "model/OrvelaLists.h"

#include <QBuffer>

using namespace booktest;

namespace {

// Writes small templates, opens them through the fixture and checks what the dialog logic and the
// output make of them. A fixture test first adds its templates and, where it matters, stores
// settings in the composition; Open then yields the logic, which chooses template and variant and
// renders, and the output, which answers for pictures and texts. Results are read as page count,
// label and message, or as the mean colour of a spot on the rendered page. The two settings tests
// need no album.
class PhotobookDesignTest : public TBookFixture {};

// The mean colour of a rectangle of a picture.
QRgb Mean(TKorGraphic* Picture, const QRect& Box)
{
    QImage image;
    Picture->AssignTo(image);
    image = image.convertToFormat(QImage::Format_RGB32);
    // QRect's bottom() and right() are the last row and column inside the box, hence the <= in
    // both loops: QRect(380, 280, 40, 40) covers x 380 to 419 and y 280 to 319, 1600 pixels.
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
        }
    // An empty box leaves n at 0 and yields 0 instead of a division by zero.
    return n ? qRgb(int(r / n), int(g / n), int(b / n)) : 0;
}

} // namespace

TEST(PhotobookSettings, RecordReadsBackAndReadsTolerantly)
{
    TGeneralConfig c;
    c.FormatIndex = 0;
    c.Width = 2700;
    c.Height = 2040;
    c.DesignTemplate = QStringLiteral("/vorlagen/Klassisch.ovt");
    c.VariantMode = QStringLiteral("1");
    c.VariantName = QStringLiteral("Weiß");
    // The sizes are stored as little-endian floats in hex: 2700 is 0x4528C000 and so reads
    // 00C02845, 2040 is 0x44FF0000 and reads 0000FF44.
    const QString text = EncodeGeneralConfig(c);
    EXPECT_EQ(text, text.toUpper());
    // 1 + 4 + 4 + 1 + 16 bytes, then the three texts with their lengths.
    EXPECT_TRUE(text.startsWith(QStringLiteral("00") + QStringLiteral("00C02845") + QStringLiteral("0000FF44") +
                                QStringLiteral("00") + QString(32, u'0')))
        << qPrintable(text);
    const TGeneralConfig back = DecodeGeneralConfig(text);
    EXPECT_EQ(back.DesignTemplate, c.DesignTemplate);
    EXPECT_EQ(back.VariantMode, c.VariantMode);
    EXPECT_EQ(back.VariantName, c.VariantName);
    EXPECT_EQ(back.Width, 2700.0f);
    EXPECT_EQ(back.Height, 2040.0f);

    // Nothing at all, no hex digits, a pair with one wrong digit, and a record that ends inside
    // the width: after the index byte 00 only one of the width's four bytes is left. None may
    // throw.
    for (const char* bad : {"", "zz", "0G", "00C0"}) {
        const TGeneralConfig d = DecodeGeneralConfig(QString::fromLatin1(bad));
        EXPECT_EQ(d.FormatIndex, 0) << bad;
        EXPECT_TRUE(d.DesignTemplate.isEmpty()) << bad;
        EXPECT_EQ(d.Width, 0.0f) << bad;
    }
    // Cut inside the variant's name: the template stays.
    const TGeneralConfig cut = DecodeGeneralConfig(text.left(text.size() - 4));
    EXPECT_EQ(cut.DesignTemplate, c.DesignTemplate);
    EXPECT_EQ(cut.VariantMode, c.VariantMode);
}

TEST(PhotobookSettings, TheOneFormat)
{
    ASSERT_EQ(PhotobookCount(), 1);
    const TPhotobook& f = Photobook(0);
    EXPECT_EQ(f.Name, QStringLiteral("Photobook (20 x 27 cm)"));
    EXPECT_EQ(f.Width, 2700);
    EXPECT_EQ(f.Height, 2040);
    EXPECT_EQ(f.Resolution, 300);
    EXPECT_EQ(f.MinPages, 24);
    EXPECT_EQ(f.MaxPages, 24);
    EXPECT_FALSE(f.HasCover);
    // With a single format, index 0 is the only valid one; the next must throw.
    EXPECT_THROW(Photobook(1), Exception);
}

TEST_F(PhotobookDesignTest, StoredSettingsPickTemplateAndVariantWithoutRegardToCase)
{
    // Added first but absent from the list expected below, so the default is the first template
    // that remains in the list, Erste, and not the first one added.
    AddTemplate(QStringLiteral("Slides.ovt"), QStringLiteral("Nur Dias"), {{QStringLiteral("Dia"), PagesXsl(1), 0, QStringLiteral("1"), 1}});
    AddTemplate(QStringLiteral("Erste.ovt"), QStringLiteral("Erste"), {{QStringLiteral("Eins"), PagesXsl(1)}});
    const QString second = AddTemplate(QStringLiteral("Zweite.ovt"), QStringLiteral("Zweite"),
                                       {{QStringLiteral("Hell"), PagesXsl(2)}, {QStringLiteral("Dunkel"), PagesXsl(3)}});
    struct TCase {
        QString Stored;
        QString Template;
        QString Variant;
        int Pages;
    } cases[] = {
        {QString(), QStringLiteral("Erste"), QStringLiteral("Eins"), 1},
        {QStringLiteral("nicht hexadezimal"), QStringLiteral("Erste"), QStringLiteral("Eins"), 1},
        {[&] {
             // Path and variant name in capitals still have to find Zweite and its second variant,
             // which has 3 pages.
             TGeneralConfig c;
             c.DesignTemplate = second.toUpper();
             c.VariantMode = QStringLiteral("1");
             c.VariantName = QStringLiteral("DUNKEL");
             return EncodeGeneralConfig(c);
         }(),
         QStringLiteral("Zweite"), QStringLiteral("Dunkel"), 3},
        {[&] {
             // No variant has this name: the template stays Zweite and the choice falls back to
             // its first variant, Hell with 2 pages.
             TGeneralConfig c;
             c.DesignTemplate = second;
             c.VariantName = QStringLiteral("Fehlt");
             return EncodeGeneralConfig(c);
         }(),
         QStringLiteral("Zweite"), QStringLiteral("Hell"), 2},
    };
    for (const TCase& c : cases) {
        // Has to come before Open, because the choice is checked straight after opening. It also
        // replaces what Accept stored in the round before.
        composition->SetConfig(PhotobookModuleId, c.Stored);
        TOpened o = Open();
        ASSERT_EQ(o.Logic->TemplateNames(), (QStringList{QStringLiteral("Erste"), QStringLiteral("Zweite")}));
        // value() returns an empty string for an index outside the list, so a missing choice fails
        // the comparison instead of stopping the program.
        EXPECT_EQ(o.Logic->TemplateNames().value(o.Logic->TemplateIndex()), c.Template) << qPrintable(c.Stored);
        EXPECT_EQ(o.Logic->VariantNames().value(o.Logic->VariantIndex()), c.Variant) << qPrintable(c.Stored);
        EXPECT_EQ(o.Logic->PageCount(), c.Pages) << qPrintable(c.Stored);
        // What OK stores reads back to the same choice.
        o.Logic->Accept();
        const TGeneralConfig stored = DecodeGeneralConfig(composition->GetConfig(PhotobookModuleId));
        EXPECT_EQ(QFileInfo(stored.DesignTemplate).fileName(),
                  c.Template == QLatin1String("Erste") ? QStringLiteral("Erste.ovt") : QStringLiteral("Zweite.ovt"));
        EXPECT_EQ(stored.VariantName, c.Variant);
        // No case sets a width; 2700 is that of the one format, and it has to be in the stored
        // record.
        EXPECT_EQ(stored.Width, 2700.0f);
    }
}

// Walks through pages 1, 2, 3, 2, 1 of the longer variant. Buttons that lead nowhere are off:
// First and Previous on the first page, Next and Last on the last, all four with a single page.
TEST_F(PhotobookDesignTest, NavigationWithOneAndWithSeveralPages)
{
    AddTemplate(QStringLiteral("A.ovt"), QStringLiteral("A"), {{QStringLiteral("Eine"), PagesXsl(1)}, {QStringLiteral("Drei"), PagesXsl(3)}});
    TOpened o = Open();
    TGeneralConfigLogic& l = *o.Logic;
    EXPECT_EQ(l.PageCount(), 1);
    EXPECT_EQ(l.PageLabel(), QStringLiteral("Page 1 of 1"));
    EXPECT_FALSE(l.FirstEnabled() || l.PrevEnabled() || l.NextEnabled() || l.LastEnabled());
    l.SelectVariant(1);
    EXPECT_EQ(l.PageLabel(), QStringLiteral("Page 1 of 3"));
    EXPECT_FALSE(l.FirstEnabled() || l.PrevEnabled());
    EXPECT_TRUE(l.NextEnabled() && l.LastEnabled());
    l.GoNext();
    EXPECT_EQ(l.PageLabel(), QStringLiteral("Page 2 of 3"));
    EXPECT_TRUE(l.FirstEnabled() && l.NextEnabled());
    l.GoLast();
    EXPECT_EQ(l.CurrentPage(), 3);
    EXPECT_FALSE(l.NextEnabled() || l.LastEnabled());
    l.GoPrev();
    EXPECT_EQ(l.CurrentPage(), 2);
    l.GoFirst();
    EXPECT_EQ(l.CurrentPage(), 1);
    ASSERT_TRUE(l.PageGraphic());
    // Fitted into the preview area of 800 x 600.
    EXPECT_EQ(l.PageGraphic()->GetHeight(), 600);
    // The height is the limit: 600 * 2700 / 2040 is 794.1, while a width of 800 would need a
    // height of 604.
    EXPECT_EQ(l.PageGraphic()->GetWidth(), 794);
}

TEST_F(PhotobookDesignTest, ItemPicturesAndTextsAndTheirBadIndexes)
{
    AddTemplate(QStringLiteral("A.ovt"), QStringLiteral("A"), {{QStringLiteral("Eine"), PagesXsl(1)}});
    TOpened o = Open();
    TOutput& out = *o.Output;
    // Items: 0 cover, 1-3 positioned pictures, 4 the unpositioned one, 5 map section, 6 series.
    const auto graphic = [&](const QString& Source) {
        QString s = Source;
        std::unique_ptr<TKorGraphic> picture;
        bool handled = false;
        out.ExternalGraphic(s, picture, handled, 200, 100);
        EXPECT_EQ(handled, bool(picture)) << qPrintable(Source);
        return picture;
    };
    std::unique_ptr<TKorGraphic> first = graphic(QStringLiteral("image::1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 600); // the full picture outside the preview
    EXPECT_EQ(host.Loader->HeldLocks(), 0);
    // The items run from 0 to 6, so 7 is the first index past the end. Item 0 is the cover and
    // gives no picture; the others have a negative number, no number, or another prefix.
    for (const char* bad : {"image::-1", "image::x", "image::7", "image::", "image::0", "map::anything"})
        EXPECT_FALSE(graphic(QString::fromLatin1(bad))) << bad;
    // The map section without maps, only answered consistently.
    graphic(QStringLiteral("image::5"));

    const auto text = [&](int Item, int Field, TTextFuncType Func = tftImage) {
        // The preset word shows whether a call left the variable alone: the result is either the
        // handled text or a marker holding what the variable then contains.
        QString t = QStringLiteral("vorher");
        bool handled = false;
        out.ExternalText(t, ttDynamic, Func, {QString::number(Item), Field}, handled);
        return handled ? t : QStringLiteral("<unhandled:%1>").arg(t);
    };
    EXPECT_EQ(text(0, 1), QStringLiteral("Wetterstein 2024"));
    EXPECT_EQ(text(0, 2), QString());
    EXPECT_EQ(text(1, 1), QStringLiteral("Zugspitze"));
    EXPECT_EQ(text(1, 4), QString());
    EXPECT_EQ(text(8, 1), QStringLiteral("<unhandled:vorher>"));
    EXPECT_EQ(text(-1, 1), QStringLiteral("<unhandled:vorher>"));
    // A map text is not handled either, but here the variable is cleared; for a page number it
    // stays untouched.
    EXPECT_EQ(text(1, 1, tftMap), QStringLiteral("<unhandled:>"));
    EXPECT_EQ(text(1, 1, tftPageNumber), QStringLiteral("<unhandled:vorher>"));
}

// Renders the same page before and after its picture is deleted from the album. The composition
// keeps the item, so the page still has its layer, only without content.
TEST_F(PhotobookDesignTest, ADeletedPictureDrawsAnEmptyLayerAndEmptyTexts)
{
    // Page 1 shows item 1's picture and title.
    AddTemplate(QStringLiteral("A.ovt"), QStringLiteral("A"), {{QStringLiteral("Eine"), PagesXsl(1)}});
    {
        TOpened o = Open();
        TKorGraphic* page = o.Logic->PageGraphic();
        ASSERT_TRUE(page);
        // The thumbnail's blue fills the layer in the preview.
        EXPECT_LT(qRed(Mean(page, QRect(380, 280, 40, 40))), 100);
    }
    const int id = composition->GetItem(1)->GetItemType();
    {
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(false);
        ids->Add(id);
        album->GetPictures()->DeleteBatch(ids.Get(), WordTrue);
    }
    // The picture cache has it no more either.
    host.Loader = ComPtr<frametest::TCountingObjectLoader>(new frametest::TCountingObjectLoader());
    TOpened o = Open();
    TKorGraphic* page = o.Logic->PageGraphic();
    ASSERT_TRUE(page);
    // The layer's background only, and no title below it.
    const QRgb layer = Mean(page, QRect(380, 280, 40, 40));
    // Red was below 100 with the picture in place; red and blue both above 200 mean a light
    // background.
    EXPECT_GT(qRed(layer), 200);
    EXPECT_GT(qBlue(layer), 200);
    QString t;
    bool handled = false;
    o.Output->ExternalText(t, ttDynamic, tftImage, {QStringLiteral("1"), 1}, handled);
    // Still handled, because item 1 exists; only its text is gone.
    EXPECT_TRUE(handled);
    EXPECT_TRUE(t.isEmpty()) << qPrintable(t);
    ExpectNoUnexpected();
}

TEST_F(PhotobookDesignTest, DesignsTheModuleCannotUseShowTheirMessage)
{
    AddTemplate(QStringLiteral("A.ovt"), QStringLiteral("A"),
                {{QStringLiteral("Gut"), PagesXsl(2)},
                 {QStringLiteral("Gespeichert"), QByteArray("TPF0 binary"), 2},
                 {QStringLiteral("Kaputt"), QByteArray("<xsl:stylesheet version=\"1.0\"")},
                 {QStringLiteral("Schreibend"),
                  QByteArray(R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/"><exsl:document href="/tmp/photobook-escape.xml"><x/></exsl:document>
  <orvelina-design/></xsl:template></xsl:stylesheet>)")}});
    // Not hex, so the first template and variant open as if nothing were stored. It also serves as
    // a mark: choosing variants without accepting must not overwrite it.
    const QString stored = QStringLiteral("stays");
    composition->SetConfig(PhotobookModuleId, stored);
    TOpened o = Open();
    TGeneralConfigLogic& l = *o.Logic;
    EXPECT_EQ(l.PageCount(), 2);
    EXPECT_TRUE(l.MessageText().isEmpty());
    l.SelectVariant(1);
    EXPECT_EQ(l.PageCount(), 0);
    EXPECT_TRUE(l.PageLabel().isEmpty());
    EXPECT_FALSE(l.PageGraphic());
    EXPECT_TRUE(l.MessageText().contains(QLatin1String("not supported"))) << qPrintable(l.MessageText());
    l.SelectVariant(2);
    EXPECT_EQ(l.PageCount(), 0);
    EXPECT_FALSE(l.MessageText().isEmpty());
    // Broken XML gets a message of its own, distinct from the one for an unsupported design.
    EXPECT_FALSE(l.MessageText().contains(QLatin1String("not supported"))) << qPrintable(l.MessageText());
    // This stylesheet tries to write a file while it is transformed. The render has to fail, and
    // the disk is checked as well.
    l.SelectVariant(3);
    EXPECT_EQ(l.PageCount(), 0);
    EXPECT_FALSE(l.MessageText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/photobook-escape.xml")));
    l.SelectVariant(0);
    EXPECT_EQ(l.PageCount(), 2);
    EXPECT_TRUE(l.MessageText().isEmpty()) << qPrintable(l.MessageText());
    EXPECT_EQ(composition->GetConfig(PhotobookModuleId), stored);
    ExpectNoUnexpected();
}

TEST_F(PhotobookDesignTest, TemplatePicturesComeFromTheTemplateScaledForThePreview)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 10));
    QByteArray png;
    {
        // The buffer writes into png and is closed at the end of this block, before the bytes go
        // to AddTemplate.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    AddTemplate(QStringLiteral("A.ovt"), QStringLiteral("A"),
                {{QStringLiteral("Eine"), PagesXsl(1, QStringLiteral("template::pics/grün.png"))}},
                {{QStringLiteral("pics/grün.png"), png}});
    TOpened o = Open();
    TKorGraphic* page = o.Logic->PageGraphic();
    ASSERT_TRUE(page);
    EXPECT_GT(qGreen(Mean(page, QRect(380, 280, 40, 40))), 150);
    QString source = QStringLiteral("template::pics/grün.png");
    std::unique_ptr<TKorGraphic> full;
    bool handled = false;
    o.Output->ExternalGraphic(source, full, handled, -1, -1);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetWidth(), 40); // outside the preview as it is
    source = QStringLiteral("template::fehlt.png");
    full.reset();
    handled = false;
    o.Output->ExternalGraphic(source, full, handled, -1, -1);
    EXPECT_FALSE(full);
}

TEST_F(PhotobookDesignTest, AScriptDesignLaysOutThePresentationAndItsWarningsShow)
{
    // The script adds one output page for each input entry, which is why the page count below
    // equals the composition's item count.
    const QByteArray script = R"~(var i: Integer; page, text: TKorXMLItem;
begin
  for i := 0 to xmlInput.Count - 1 do
  begin
    page := xmlOutput.Add;
    page.Name := 'page';
    text := page.Add;
    text.Name := 'text';
    text.SetAttributes('left', '10');
    text.SetAttributes('top', '10');
    text.SetAttributes('width', IntToStr(pageWidth - 20));
    text.SetAttributes('height', '100');
    text.SetAttributes('value', 'Seite ' + IntToStr(i + 1));
  end;
  if not hasCover then
    Warning('ohne Umschlag, ' + IntToStr(maxPages) + ' Seiten');
end.)~";
    AddTemplate(QStringLiteral("S.ovt"), QStringLiteral("Skript"), {{QStringLiteral("Seiten"), script, 3}});
    TOpened o = Open();
    EXPECT_EQ(o.Logic->PageCount(), composition->GetItemCount());
    // The one format has no cover and at most 24 pages, so the script reaches its Warning call;
    // the leading "Warning: " is not part of the script's text.
    EXPECT_EQ(o.Logic->MessageText(), QStringLiteral("Warning: ohne Umschlag, 24 Seiten"));
    // A new render starts the messages afresh.
    o.Logic->SelectVariant(0);
    // Messages kept from the first render would make this line appear twice.
    EXPECT_EQ(o.Logic->MessageText(), QStringLiteral("Warning: ohne Umschlag, 24 Seiten"));
}
