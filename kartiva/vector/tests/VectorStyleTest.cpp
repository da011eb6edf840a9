// Drawing styles: assigned properties, value sets, the DrawingStyle XML, bitmaps by file,
// by handle and the silver pixel.

#include "kartiva/vector/VectorObjectStyle.h"
#include "platform/com/HandleTable.h"
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// "Element: Attr=value Attr=value" per child of the DrawingStyle root, in order.
QStringList Shape(const QString& config)
{
    // Going through the parser keeps the checks independent of quoting and line breaks in the
    // text, while the order of elements and attributes still counts.
    const XmlDocument doc = XmlDocument::ParseText(config);
    EXPECT_EQ(doc.Root().Name(), QStringLiteral("DrawingStyle"));
    QStringList out;
    for (const XmlElement& child : doc.Root().Children()) {
        QStringList attrs;
        for (const QString& name : child.AttributeNames())
            attrs << name + QLatin1Char('=') + child.Attribute(name);
        // The colon and blank are added before the attributes, so an element without any leaves a
        // trailing blank, which the expected texts must include.
        out << child.Name() + QStringLiteral(": ") + attrs.join(QLatin1Char(' '));
    }
    return out;
}

// A picture registered in the handle table for the test's lifetime.
struct TRegisteredPicture {
    // Members are initialised in the order of their declaration, so Picture must stay declared
    // before Handle: Register needs it.
    explicit TRegisteredPicture(const QImage& image)
        : Picture(CreateVectorBitmap(image)), Handle(HandleTable().Register(Picture.Get()))
    {
    }
    // The body runs before the members are destroyed, so the handle leaves the table while this
    // reference still holds the picture.
    ~TRegisteredPicture() { HandleTable().Unregister(Handle); }
    ComPtr<IVectorBitmap> Picture;
    intptr_t Handle;
};

QImage Filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(VectorStyle, ANewStyleWritesFourEmptyElements)
{
    TVectorObjectStyleImpl style;
    EXPECT_EQ(style.AssignedMask(), 0u);
    const QString config = style.GetConfig();
    EXPECT_TRUE(config.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")))
        << config.toStdString();
    // The elements are written even when nothing is assigned. Later tests pick them by position: 0
    // is PointStyle, 2 is AreaStyle.
    EXPECT_EQ(Shape(config), QStringList({"PointStyle: ", "LineStyle: ", "AreaStyle: ", "TextStyle: "}));
    // Cleared means the standard values.
    EXPECT_EQ(style.Get_Point_Size(), 10);
    EXPECT_EQ(style.Get_Text_FontName(), QStringLiteral("Arial"));
}

TEST(VectorStyle, StandardValuesRoundTrip)
{
    TVectorObjectStyleImpl style;
    style.SetDefaultValues(vosStandard);
    // Of the low 26 bits, 8 and 21 are clear. The 24 that are set match the 24 attributes in the
    // text below; the two bitmaps are left out, as a value set assigns none.
    EXPECT_EQ(style.AssignedMask(), 0x03DFFEFFu);
    const QString config = style.GetConfig();
    EXPECT_EQ(Shape(config),
              QStringList({"PointStyle: Type=Circle Size=10 LineStyle=0 LineSize=2 LineColor=0 LineColorSel=536870911 "
                           "FillStyle=0 FillColor=16711680",
                           "LineStyle: LineStyle=0 LineSize=2 LineColor=16711680 LineColorSel=536870911",
                           "AreaStyle: LineStyle=0 LineSize=2 LineColor=0 LineColorSel=536870911 FillStyle=0 "
                           "FillColor=16777215 MinPixels=0 MaxPixels=2147483647",
                           "TextStyle: FontName=Arial FontSize=8 FontColor=536870912 FontStyle=0"}));

    TVectorObjectStyleImpl read;
    read.SetConfig(config);
    EXPECT_EQ(read.AssignedMask(), 0x03DFFEFFu);
    // Value gives a number, so the font name is compared through its getter afterwards.
    for (int p = 0; p < spPropertyCount; ++p) {
        if (p != spPoint_Bitmap && p != spArea_Bitmap && p != spText_FontName) {
            EXPECT_EQ(read.Value(TVectorStyleProperty(p)), style.Value(TVectorStyleProperty(p))) << p;
        }
    }
    EXPECT_EQ(read.Get_Text_FontName(), QStringLiteral("Arial"));
    EXPECT_EQ(read.GetConfig(), config);

    // The DXF set differs in sizes and colours.
    style.SetDefaultValues(vosDXF);
    // The mask is the same as for the standard set, so only the values can tell the two apart.
    EXPECT_EQ(style.AssignedMask(), 0x03DFFEFFu);
    EXPECT_EQ(style.Get_Point_Size(), 1);
    EXPECT_EQ(style.Get_Point_LineSize(), 1);
    EXPECT_EQ(style.Get_Point_FillColor(), 0);
    EXPECT_EQ(style.Get_Line_Color(), 0);
    EXPECT_EQ(style.Get_Area_LineSize(), 1);
    EXPECT_EQ(style.Get_Area_FillColor(), 0xFFFFFF);
    EXPECT_EQ(style.Get_Text_FontColor(), 0x20000000);
    // Any other value set only drops the bitmaps.
    style.Set_Line_Size(7);
    style.SetDefaultValues(5);
    EXPECT_EQ(style.Get_Line_Size(), 7);
}

TEST(VectorStyle, EmptyTextAndEmptyElement)
{
    TVectorObjectStyleImpl style;
    style.Set_Line_Size(9);
    // An empty text stands for the standard set with its bits assigned, not for an empty style;
    // the earlier 9 is replaced by 2.
    style.SetConfig(QString());
    EXPECT_EQ(style.AssignedMask(), 0x03DFFEFFu);
    EXPECT_EQ(style.Get_Line_Size(), 2);

    style.SetConfig(QStringLiteral("<DrawingStyle/>"));
    // Nothing is assigned now, yet the getter still answers 2. A getter cannot tell an assigned
    // standard value from an unassigned one; the mask can.
    EXPECT_EQ(style.AssignedMask(), 0u);
    EXPECT_EQ(style.Get_Line_Size(), 2);

    // The document element is taken whatever its name.
    style.SetConfig(QStringLiteral("<Other><LineStyle LineSize=\"5\"/></Other>"));
    EXPECT_EQ(style.AssignedMask(), 1u << spLine_Size);
    EXPECT_EQ(style.Get_Line_Size(), 5);
}

TEST(VectorStyle, ValuesAreAppliedOnlyUnderTheirConditions)
{
    struct Case {
        const char* Xml;
        TVectorStyleProperty Property;
        bool Applied;
        int32_t Value;
    };
    // The sizes tried here must be above 0, while line styles and MaxPixels may be 0 and negative
    // colours are passed over. A refused value raises no error, and Value is then the standard
    // one. In the last two cases the number wraps: 300 - 256 = 44, and 200 - 256 = -56 because
    // that property is signed.
    const Case cases[] = {
        {"<PointStyle Type=\"Square\"/>", spPoint_Type, true, 1},
        {"<PointStyle Type=\"Bitmap\"/>", spPoint_Type, true, 2},
        {"<PointStyle Type=\"circle\"/>", spPoint_Type, false, 0}, // case matters
        {"<PointStyle Type=\"2\"/>", spPoint_Type, false, 0},
        {"<PointStyle Size=\"0\"/>", spPoint_Size, false, 10},
        {"<PointStyle Size=\"12\"/>", spPoint_Size, true, 12},
        {"<PointStyle LineStyle=\"0\"/>", spPoint_LineStyle, true, 0},
        {"<PointStyle LineStyle=\"-1\"/>", spPoint_LineStyle, false, 0},
        {"<PointStyle LineColorSel=\"536870911\"/>", spPoint_LineColorSel, true, 0x1FFFFFFF},
        {"<LineStyle LineColorSel=\"255\"/>", spLine_ColorSel, true, 255},
        {"<LineStyle LineColor=\"-16777216\"/>", spLine_Color, false, 0xFF0000},
        {"<AreaStyle MinPixels=\"6\"/>", spArea_MinPixels, true, 6},
        {"<AreaStyle MaxPixels=\"0\"/>", spArea_MaxPixels, true, 0},
        {"<AreaStyle LineSize=\"0\"/>", spArea_LineSize, false, 2},
        {"<TextStyle FontSize=\"0\"/>", spText_FontSize, false, 8},
        {"<TextStyle FontStyle=\"5\"/>", spText_FontStyle, true, 5},
        {"<PointStyle FillColor=\"-1\"/>", spPoint_FillColor, false, 0xFF0000},
        // Read through the property's put: narrowed to its width.
        {"<PointStyle LineSize=\"300\"/>", spPoint_LineSize, true, 44},
        {"<LineStyle LineStyle=\"200\"/>", spLine_Style, true, -56},
    };
    for (const Case& c : cases) {
        TVectorObjectStyleImpl style;
        style.SetConfig(QStringLiteral("<DrawingStyle>%1</DrawingStyle>").arg(QLatin1String(c.Xml)));
        // Both checks are needed: LineStyle="0" is applied, but 0 is also the standard value, so
        // the bit alone reveals it.
        EXPECT_EQ(style.IsAssigned(c.Property), c.Applied) << c.Xml;
        EXPECT_EQ(style.Value(c.Property), c.Value) << c.Xml;
    }

    TVectorObjectStyleImpl style;
    style.SetConfig(QStringLiteral("<DrawingStyle><TextStyle FontName=\"\"/></DrawingStyle>"));
    EXPECT_FALSE(style.IsAssigned(spText_FontName));

    // The puts narrow.
    style.Set_Point_Size(70000);
    EXPECT_EQ(style.Get_Point_Size(), 4464);
    style.Set_Area_FillStyle(257);
    EXPECT_EQ(style.Get_Area_FillStyle(), 1);
    EXPECT_EQ(style.AssignedMask(), (1u << spPoint_Size) | (1u << spArea_FillStyle));
}

TEST(VectorStyle, FailuresOfSetConfig)
{
    TVectorObjectStyleImpl style;
    style.Set_Line_Size(9);
    // Not XML: the style is unchanged.
    EXPECT_THROW(style.SetConfig(QStringLiteral("<DrawingStyle>")), platform::xml::EXmlError);
    // The text is parsed before the style is touched, so a parse error leaves the old bits and
    // values whole.
    EXPECT_EQ(style.AssignedMask(), 1u << spLine_Size);
    EXPECT_EQ(style.Get_Line_Size(), 9);

    // Not a number: what came before stays applied.
    EXPECT_THROW(style.SetConfig(QStringLiteral("<DrawingStyle><PointStyle Size=\"4\" LineSize=\"x\"/>"
                                                "<LineStyle LineSize=\"6\"/></DrawingStyle>")),
                 EVariantError);
    // This text was well formed, so the style was cleared and Size applied before LineSize failed.
    // The line size has no bit because the old 9 was cleared and the 6 in the next element was not
    // reached.
    EXPECT_EQ(style.Get_Point_Size(), 4);
    EXPECT_TRUE(style.IsAssigned(spPoint_Size));
    EXPECT_FALSE(style.IsAssigned(spLine_Size));
}

TEST(VectorStyle, SelectionColourAndFontRoundTrip)
{
    TVectorObjectStyleImpl style;
    style.Set_Line_ColorSel(clNoSelectionColor);
    // Some of these letters lie outside the declared ISO-8859-1, so the name survives only if the
    // writer escapes them.
    style.Set_Text_FontName(QStringLiteral("Łódź Sans"));
    const QString config = style.GetConfig();
    EXPECT_TRUE(config.contains(QStringLiteral("LineColorSel=\"536870911\""))) << config.toStdString();

    TVectorObjectStyleImpl read;
    read.SetConfig(config);
    EXPECT_EQ(read.Get_Line_ColorSel(), 0x1FFFFFFF);
    EXPECT_EQ(read.Get_Text_FontName(), QStringLiteral("Łódź Sans"));
    EXPECT_EQ(read.AssignedMask(), style.AssignedMask());
}

TEST(VectorStyle, XmllintAcceptsTheConfig)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint not installed";
    TVectorObjectStyleImpl style;
    style.SetDefaultValues(vosStandard);
    // Markup characters, quotes and letters beyond Latin-1 in one attribute put both reasons for
    // escaping to the test.
    style.Set_Text_FontName(QStringLiteral("Ærial & <Ŋ> \"€\""));
    style.Set_Area_Bitmap(-1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("style.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The text declares ISO-8859-1; everything beyond it is a character reference.
    const QString config = style.GetConfig();
    // This must hold before toLatin1 below, which has no byte for characters from 256 on and would
    // lose them.
    for (QChar c : config)
        ASSERT_LT(c.unicode(), 256) << config.toStdString();
    out.write(config.toLatin1());
    // Closing flushes the file; xmllint opens it by name and must find the whole text.
    out.close();
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), file});
    ASSERT_TRUE(lint.waitForFinished());
    // The streamed message is evaluated only on failure, so with exit code 0 the error output is
    // still unread for the next check.
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    EXPECT_TRUE(lint.readAllStandardError().isEmpty());

    TVectorObjectStyleImpl read;
    read.SetConfig(config);
    EXPECT_EQ(read.Get_Text_FontName(), style.Get_Text_FontName());
}

TEST(VectorStyle, SilverAreaBitmap)
{
    // Counted before the block and again after it, when the styles and the picture reference
    // inside are gone. An equal count means that the silver bitmap's handle was given back.
    const int before = HandleTable().Count();
    {
        TVectorObjectStyleImpl style;
        // For areas -1 is not looked up as a handle; it makes the style create and own a picture
        // of one silver pixel.
        style.Set_Area_Bitmap(-1);
        EXPECT_TRUE(style.IsAssigned(spArea_Bitmap));
        EXPECT_TRUE(style.Get_Area_OwnsBitmap());
        EXPECT_TRUE(style.Get_Area_BitmapFile().isEmpty());
        const intptr_t handle = style.Get_Area_Bitmap();
        ASSERT_NE(handle, 0);
        ComPtr<IVectorBitmap> picture = VectorBitmapFromHandle(handle);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Image().size(), QSize(1, 1));
        EXPECT_EQ(picture->Image().depth(), 24);
        // The top byte of pixel is alpha, so it is masked off before the colour is compared.
        EXPECT_EQ(picture->Image().pixel(0, 0) & 0xFFFFFFu, 0xC0C0C0u);

        const QString config = style.GetConfig();
        // Without a file name the bitmap is written by its handle, which means something only
        // while the picture is registered in this process.
        EXPECT_EQ(Shape(config)[2], QStringLiteral("AreaStyle: BitmapHandle=%1").arg(quint64(handle)));

        // Read back in this process the handle names that picture, taken without owning it.
        TVectorObjectStyleImpl read;
        read.SetConfig(config);
        EXPECT_EQ(read.Get_Area_Bitmap(), handle);
        EXPECT_FALSE(read.Get_Area_OwnsBitmap());
        EXPECT_EQ(read.AreaBitmap(), picture);

        // -1 names no picture for points.
        EXPECT_THROW(style.Set_Point_Bitmap(-1), EOleSysError);
    }
    EXPECT_EQ(HandleTable().Count(), before);
}

// A stored text can name any number: only a handle under which the handle table holds a
// picture is taken; anything else is ignored without touching memory.
TEST(VectorStyle, AStoredHandleTheTableDoesNotHoldIsIgnored)
{
    intptr_t stale = 0;
    {
        TRegisteredPicture gone(Filled(2, 2, 0xFF0000FF));
        stale = gone.Handle;
    }
    TVectorObjectStyleImpl other; // an object the table holds that is no picture
    class TThing : public TComObject<IUnknown> {};
    // The reference keeps the object alive while it is registered, so the lookup finds something
    // and only its kind is wrong.
    ComPtr<IUnknown> thing(new TThing);
    const intptr_t notAPicture = HandleTable().Register(thing.Get());

    // In order: a made-up number, one too large for a handle, one already unregistered, one
    // registered for an object that is no picture, and the address of a live object that was not
    // registered.
    const QString texts[] = {
        QStringLiteral("12345678"),
        QStringLiteral("18446744073709551615"), // does not fit: a conversion error
        QString::number(quint64(stale)),
        QString::number(quint64(notAPicture)),
        QString::number(quint64(reinterpret_cast<intptr_t>(&other))),
    };
    for (const QString& number : texts) {
        TVectorObjectStyleImpl style;
        // arg puts the same number in both places. Size stands before BitmapHandle so that it is
        // applied before the too large number throws, which lets the loop expect 3 for each text.
        const QString xml = QStringLiteral("<DrawingStyle><PointStyle Size=\"3\" BitmapHandle=\"%1\"/>"
                                           "<AreaStyle BitmapHandle=\"%1\"/></DrawingStyle>")
                                .arg(number);
        try {
            style.SetConfig(xml);
        } catch (const EVariantError&) {
            // too large for a handle
        }
        EXPECT_EQ(style.Get_Point_Size(), 3) << number.toStdString();
        EXPECT_FALSE(style.IsAssigned(spPoint_Bitmap)) << number.toStdString();
        EXPECT_FALSE(style.IsAssigned(spArea_Bitmap)) << number.toStdString();
        EXPECT_EQ(style.Get_Point_Bitmap(), 0);
        EXPECT_EQ(style.Get_Area_Bitmap(), 0);
    }
    HandleTable().Unregister(notAPicture);

    // The put itself refuses such a handle and keeps what it had.
    TRegisteredPicture kept(Filled(3, 3, 0xFF00FF00));
    TVectorObjectStyleImpl style;
    // A good handle comes first, so the refusal can be seen to leave it in place rather than reset
    // it to 0.
    style.Set_Point_Bitmap(kept.Handle);
    try {
        style.Set_Point_Bitmap(12345678);
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_HANDLE);
    }
    EXPECT_EQ(style.Get_Point_Bitmap(), kept.Handle);
}

TEST(VectorStyle, BitmapsByHandleAndByFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("symbol.png"));
    ASSERT_TRUE(Filled(4, 2, 0xFF112233).save(file));

    TVectorObjectStyleImpl style;
    style.Set_Point_BitmapFile(file);
    EXPECT_TRUE(style.IsAssigned(spPoint_Bitmap));
    EXPECT_TRUE(style.Get_Point_OwnsBitmap());
    EXPECT_EQ(style.Get_Point_BitmapFile(), file);
    ASSERT_TRUE(style.PointBitmap());
    EXPECT_EQ(style.PointBitmap()->Image().size(), QSize(4, 2));
    EXPECT_EQ(style.PointBitmap()->Image().pixel(1, 1) & 0xFFFFFFu, 0x112233u);
    // A bitmap loaded from a file gets a handle in the table too, and that handle leads back to
    // the same object.
    EXPECT_EQ(VectorBitmapFromHandle(style.Get_Point_Bitmap()), style.PointBitmap());
    const QString config = style.GetConfig();
    // A bitmap from a file is written by its path and not by its handle, so the text can also be
    // read after the handle has lost its meaning.
    EXPECT_EQ(Shape(config)[0], QStringLiteral("PointStyle: Bitmap=") + file);

    TVectorObjectStyleImpl read;
    read.SetConfig(config);
    EXPECT_EQ(read.Get_Point_BitmapFile(), file);
    ASSERT_TRUE(read.PointBitmap());
    EXPECT_NE(read.PointBitmap(), style.PointBitmap()); // loaded again

    // A file that cannot be loaded: no bitmap, name and bit as before.
    EXPECT_ANY_THROW(style.Set_Point_BitmapFile(dir.filePath(QStringLiteral("missing.png"))));
    // The bit alone does not promise a picture: after a failed load it is still set while the
    // handle is 0, so code that uses the bitmap has to check the picture as well.
    EXPECT_FALSE(style.PointBitmap());
    EXPECT_EQ(style.Get_Point_Bitmap(), 0);
    EXPECT_EQ(style.Get_Point_BitmapFile(), file);
    EXPECT_TRUE(style.IsAssigned(spPoint_Bitmap));
    // After SetConfig the bit is clear, the style having been cleared first.
    TVectorObjectStyleImpl broken;
    EXPECT_ANY_THROW(broken.SetConfig(QStringLiteral("<DrawingStyle><AreaStyle Bitmap=\"%1\"/></DrawingStyle>")
                                          .arg(dir.filePath(QStringLiteral("missing.png")))));
    EXPECT_FALSE(broken.IsAssigned(spArea_Bitmap));

    // By handle: not owned, the file name cleared; 0 clears the bit.
    TRegisteredPicture picture(Filled(5, 5, 0xFF000000));
    style.Set_Point_Bitmap(picture.Handle);
    EXPECT_EQ(style.Get_Point_Bitmap(), picture.Handle);
    EXPECT_FALSE(style.Get_Point_OwnsBitmap());
    EXPECT_TRUE(style.Get_Point_BitmapFile().isEmpty());
    EXPECT_EQ(Shape(style.GetConfig())[0], QStringLiteral("PointStyle: BitmapHandle=%1").arg(quint64(picture.Handle)));
    // 0 means no bitmap and is not looked up, so it does not raise the error that an unknown
    // handle does.
    style.Set_Point_Bitmap(0);
    EXPECT_FALSE(style.IsAssigned(spPoint_Bitmap));
    EXPECT_EQ(style.Get_Point_Bitmap(), 0);
    // An empty file name drops the bitmap.
    style.Set_Area_BitmapFile(file);
    style.Set_Area_BitmapFile(QString());
    EXPECT_FALSE(style.IsAssigned(spArea_Bitmap));
    EXPECT_FALSE(style.AreaBitmap());
}

TEST(VectorStyle, AssignCopiesWhatIsAssigned)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fill.png"));
    ASSERT_TRUE(Filled(2, 2, 0xFF445566).save(file));

    TVectorObjectStyleImpl source;
    source.Set_Line_ColorSel(255);
    source.Set_Text_FontName(QStringLiteral("DejaVu Sans"));
    source.Set_Area_BitmapFile(file);

    TVectorObjectStyleImpl target;
    target.Set_Point_Size(3);
    // With false the target is cleared first, so its mask ends up equal to the source's and the
    // point size falls back from 3 to the standard 10.
    target.Assign_(&source, false);
    EXPECT_EQ(target.AssignedMask(), source.AssignedMask());
    EXPECT_EQ(target.Get_Line_ColorSel(), 255);
    EXPECT_EQ(target.Get_Point_Size(), 10); // cleared first
    EXPECT_EQ(target.Get_Text_FontName(), QStringLiteral("DejaVu Sans"));
    // The bitmap by handle, not owned, with its file name but not loaded again.
    EXPECT_EQ(target.Get_Area_Bitmap(), source.Get_Area_Bitmap());
    EXPECT_EQ(target.AreaBitmap(), source.AreaBitmap());
    EXPECT_FALSE(target.Get_Area_OwnsBitmap());
    EXPECT_EQ(target.Get_Area_BitmapFile(), file);

    // Additive keeps what the target had.
    TVectorObjectStyleImpl layered;
    layered.Set_Point_Size(3);
    layered.Set_Line_ColorSel(1);
    layered.Assign_(&source, true);
    // The source has no point size assigned, so the 3 stays. The selection colour is assigned in
    // both, and the source's 255 replaces the 1.
    EXPECT_EQ(layered.Get_Point_Size(), 3);
    EXPECT_EQ(layered.Get_Line_ColorSel(), 255);

    // The copy keeps a usable bitmap when the source goes.
    const ComPtr<IVectorBitmap> shared = source.AreaBitmap();
    {
        TVectorObjectStyleImpl gone;
        gone.Set_Area_Bitmap(-1);
        layered.Assign_(&gone, true);
    }
    ASSERT_TRUE(layered.AreaBitmap());
    // The handle must still resolve after its first owner has gone: the picture has to stay
    // registered as long as a style refers to it, even one that does not own it.
    EXPECT_EQ(VectorBitmapFromHandle(layered.Get_Area_Bitmap()), layered.AreaBitmap());
    EXPECT_EQ(layered.AreaBitmap()->Image().size(), QSize(1, 1));

    // No source: only the clearing.
    target.Assign_(nullptr, false);
    // A null source is accepted and, together with false, works as a reset.
    EXPECT_EQ(target.AssignedMask(), 0u);
}
