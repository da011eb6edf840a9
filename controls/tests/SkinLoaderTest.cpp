/*
 * Runs LoadSkin() on packages, plain files, built-in skins and made-up libraries and checks which
 * skin arrives and how many messages are reported. Packages are real zip archives built in a
 * temporary folder, in which skin.xml names the members holding the stored skin and the icon
 * strips. A chosen skin that cannot be loaded ends in the default skin with one message, while a
 * broken default skin throws to the caller. The message hook and the library factory are global,
 * so the fixture resets both after each test.
 */
#include "controls/skin/SkinLoader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray StoredSkinStream(const QByteArray& description)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(description, stored);
    TMemoryStream out;
    stored.SaveToStream(&out);
    return out.Memory();
}

// A failed open leaves only this helper, since ASSERT_TRUE returns from the function it stands in.
// The file is closed, and so flushed, when f goes out of scope, before zip reads it.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class SkinLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so no hook is installed and the test body does not run;
        // TearDown still does.
        if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
            GTEST_SKIP() << "zip is not installed";
        SetSkinMessageProc([this](const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        // The hook refers to this fixture and must be gone before the fixture is destroyed. A
        // factory left behind would change the skins the next test sees.
        SetSkinMessageProc(nullptr);
        SetSkinLibraryFactory(nullptr);
    }

    // A package of the given members made by the zip tool.
    QString MakePackage(const QString& name, const QList<std::pair<QString, QByteArray>>& members)
    {
        // The members get a folder of their own and zip runs inside it, so the archive holds bare
        // names. The archive is given with its full path for the same reason.
        const QString folder = dir.path() + u'/' + name + QStringLiteral(".d");
        QDir().mkpath(folder);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-X"), dir.path() + u'/' + name};
        for (const auto& [member, data] : members) {
            WriteFile(folder + u'/' + member, data);
            args << member;
        }
        QProcess zip;
        zip.setWorkingDirectory(folder);
        zip.start(QStringLiteral("zip"), args);
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_TRUE(zip.waitForFinished(30000));
        EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().constData();
        return dir.path() + u'/' + name;
    }

    static QByteArray SkinXml(const QString& skinMember)
    {
        return QStringLiteral("<?xml version=\"1.0\"?>\n<Skin><SkinFile FileName=\"%1\"/></Skin>\n")
            .arg(skinMember)
            .toUtf8();
    }

    QTemporaryDir dir;
    QStringList messages;
    // All entries are null, so a load with these lists fills in no icons.
    TSkinImageLists lists{};
};

} // namespace

TEST_F(SkinLoaderTest, PackageMadeWithZipLoads)
{
    const QString package = MakePackage(QStringLiteral("ocean.SKN"),
                                        {{QStringLiteral("skin.xml"), SkinXml(QStringLiteral("ocean.dat"))},
                                         {QStringLiteral("ocean.dat"), StoredSkinStream(BuiltInSkinDescription(1))}});
    TspSkinData data;
    LoadSkin(SkinKindFile, 0, package, lists, &data);
    EXPECT_EQ(data.SkinName(), "Ocean"); // the capital extension still means a package
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SkinLoaderTest, BrokenPackagesFallBackToTheDefaultWithOneMessage)
{
    const QByteArray skin = StoredSkinStream(BuiltInSkinDescription(1));
    // Padding inside an XML comment takes the member over MaxSkinXmlSize while the text stays
    // well-formed, so its size is the only reason to refuse it.
    QByteArray bigXml = SkinXml(QStringLiteral("ocean.dat"));
    bigXml.append("<!--").append(QByteArray(MaxSkinXmlSize, 'x')).append("-->\n");
    QByteArray bigSkin = StoredSkinStream(BuiltInSkinDescription(1));
    bigSkin.append(QByteArray(MaxCompressedSkinSize, '\0')); // length field unchanged, member oversized
    // Each case spoils one thing in an otherwise loadable package. In case-differs.skn the name
    // OCEAN.DAT must not find ocean.dat: member names are compared with case, unlike the package's
    // extension.
    const struct {
        const char* name;
        QList<std::pair<QString, QByteArray>> members;
    } cases[] = {
        {"missing-member.skn", {{"skin.xml", SkinXml("missing.dat")}, {"ocean.dat", skin}}},
        {"no-skin-xml.skn", {{"other.xml", SkinXml("ocean.dat")}, {"ocean.dat", skin}}},
        {"case-differs.skn", {{"skin.xml", SkinXml("OCEAN.DAT")}, {"ocean.dat", skin}}},
        {"oversized-xml.skn", {{"skin.xml", bigXml}, {"ocean.dat", skin}}},
        {"oversized-skin.skn", {{"skin.xml", SkinXml("ocean.dat")}, {"ocean.dat", bigSkin}}},
        {"not-a-skin.skn", {{"skin.xml", SkinXml("ocean.dat")}, {"ocean.dat", QByteArray("PK rubbish")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const QString package = MakePackage(QString::fromLatin1(c.name), c.members);
        // A new object for each case, so the default name has to come from this load and not from
        // the one before.
        TspSkinData data;
        LoadSkin(SkinKindFile, 0, package, lists, &data);
        EXPECT_EQ(data.SkinName(), "Fotarium");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(package))) << messages[0].toStdString();
    }
}

TEST_F(SkinLoaderTest, ChosenSkinThatCannotBeLoadedIsReportedOnce)
{
    // One object serves all four loads and messages is cleared between them; the counts show that
    // falling back adds no second message.
    TspSkinData data;
    // Neither a package nor a stored skin.
    const QString junk = dir.path() + QStringLiteral("/junk.skn");
    WriteFile(junk, QByteArray("hello"));
    LoadSkin(SkinKindFile, 0, junk, lists, &data);
    EXPECT_EQ(data.SkinName(), "Fotarium");
    EXPECT_EQ(messages.size(), 1);

    messages.clear();
    LoadSkin(SkinKindFile, 0, dir.path() + QStringLiteral("/absent.skn"), lists, &data);
    EXPECT_EQ(messages.size(), 1);

    messages.clear();
    LoadSkin(SkinKindFile, 0, dir.path() + QStringLiteral("/absent.json"), lists, &data);
    EXPECT_EQ(messages.size(), 1);

    messages.clear();
    // The built-in skins have the indices 0 to 2, so 99 is out of range and reported, whereas -1
    // gives the default without a message.
    LoadSkin(SkinKindBuiltIn, 99, QString(), lists, &data);
    EXPECT_EQ(data.SkinName(), "Fotarium");
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(SkinLoaderTest, KindsAndPlainFiles)
{
    TspSkinData data;
    LoadSkin(SkinKindBuiltIn, 2, QString(), lists, &data);
    EXPECT_EQ(data.SkinName(), "Sand");
    LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &data);
    EXPECT_EQ(data.SkinName(), "Fotarium");
    // Loads Graphite first, so the default name after the unknown kind 7 cannot be left over from
    // the load before.
    LoadSkin(SkinKindBuiltIn, 0, QString(), lists, &data);
    LoadSkin(7, 0, QString(), lists, &data);
    EXPECT_EQ(data.SkinName(), "Fotarium");

    // A plain stored skin under the package extension, and a skin file of another kind.
    const QString plain = dir.path() + QStringLiteral("/plain.skn");
    // A .skn file need not be a zip archive: a bare stored skin is accepted too. The .skin file
    // below holds the description uncompressed.
    WriteFile(plain, StoredSkinStream(BuiltInSkinDescription(0)));
    LoadSkin(SkinKindFile, 0, plain, lists, &data);
    EXPECT_EQ(data.SkinName(), "Graphite");
    const QString file = dir.path() + QStringLiteral("/sand.skin");
    WriteFile(file, BuiltInSkinDescription(2));
    LoadSkin(SkinKindFile, 0, file, lists, &data);
    EXPECT_EQ(data.SkinName(), "Sand");
    EXPECT_TRUE(messages.isEmpty());
}

namespace {

// A library filled by the test. An unknown string id gives an empty text, while unknown raw data
// gives nullopt and so stays distinct from data that is present but empty.
class TestLibrary : public TSkinLibrary {
public:
    QMap<int, QString> strings;
    QMap<int, QByteArray> raw;
    QString LoadStringResource(int Id) const override { return strings.value(Id); }
    std::optional<QByteArray> LoadRawData(int Id) const override
    {
        if (!raw.contains(Id))
            return std::nullopt;
        return raw.value(Id);
    }
};

} // namespace

TEST_F(SkinLoaderTest, LibraryNamesAndMissingLibrary)
{
    TSkinNameList names;
    ListBuiltInSkins(names);
    EXPECT_EQ(names.Names, (QStringList{"Graphite", "Ocean", "Sand"}));
    EXPECT_EQ(names.Objects, (QList<int>{0, 1, 2}));

    // Each call of the factory makes a new library, so the strings are filled in here. Names are
    // read from id 10 upwards until one is missing, so C at 12 is not reached.
    SetSkinLibraryFactory([] {
        auto lib = std::make_unique<TestLibrary>();
        lib->strings = {{10, "A"}, {12, "C"}};
        return std::unique_ptr<TSkinLibrary>(std::move(lib));
    });
    ListBuiltInSkins(names);
    EXPECT_EQ(names.Names, QStringList{"A"}); // the gap at 11 ends the list

    // No library: nothing changes, no message.
    SetSkinLibraryFactory([] { return std::unique_ptr<TSkinLibrary>(); });
    ListBuiltInSkins(names);
    EXPECT_EQ(names.Names, QStringList{"A"});
    TspSkinData data;
    LoadSkin(SkinKindBuiltIn, 0, QString(), lists, &data);
    EXPECT_TRUE(data.Empty());
    EXPECT_TRUE(messages.isEmpty());

    // A broken default skin reaches the caller.
    SetSkinLibraryFactory([] {
        auto lib = std::make_unique<TestLibrary>();
        // Raw data 1001 is the default skin. Nothing is left to fall back to, so the error is
        // thrown instead of reported.
        lib->raw = {{1001, "broken"}};
        return std::unique_ptr<TSkinLibrary>(std::move(lib));
    });
    EXPECT_THROW(LoadSkin(0, 0, QString(), lists, &data), ESkinError);
}

// ---------------------------------------------------------------------------------------
// Icon strips

#include "controls/base/XControls.h"

#include <QBuffer>
#include <QPainter>

namespace {

// One row of square cells in a single colour; 5 cells of 16 make an image of 80 x 16 pixels.
QByteArray StripPng(int cells, int size, QColor colour)
{
    QImage img(cells * size, size, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST_F(SkinLoaderTest, PackageStripsFillTheListsThatExist)
{
    const QByteArray xml =
        "<?xml version=\"1.0\"?>\n<Skin><SkinFile FileName=\"s.dat\"/>"
        "<Icons Icons16=\"i16.png\" Icons32=\"i32.png\" MessageDlg=\"msg.png\" FileDlg=\"fd.png\" "
        "FileDlgSF=\"sf.png\"/></Skin>\n";
    // The strips differ in cell count and colour, so one that lands in the wrong list is noticed.
    const QString package = MakePackage(
        QStringLiteral("icons.skn"),
        {{"skin.xml", xml}, {"s.dat", StoredSkinStream(BuiltInSkinDescription(2))}, {"i16.png", StripPng(5, 16, Qt::red)},
         {"i32.png", StripPng(3, 32, Qt::green)}, {"fd.png", StripPng(4, 16, Qt::blue)},
         {"sf.png", StripPng(2, 32, Qt::yellow)}}); // no msg.png: its list is nil
    TXImageList small, large, fileDlg, special, maps;
    // The cell size has to be set before loading: cut into the default 16-pixel cells, the
    // 96-pixel strip of three large icons would count as 6.
    large.SetSize(32, 32);
    special.SetSize(32, 32);
    auto mapStrip = TKorGraphic::Create();
    mapStrip->Assign(QImage::fromData(StripPng(7, 16, Qt::black)));
    maps.SetGraphic(mapStrip.get());
    // The entries follow the order of the Icons attributes, with the maps list last. A null entry
    // is skipped, so the absent msg.png causes no error here.
    const TSkinImageLists withNil{&small, &large, nullptr, &fileDlg, &special, &maps};
    TspSkinData data;
    LoadSkin(SkinKindFile, 0, package, withNil, &data);
    EXPECT_EQ(data.SkinName(), "Sand");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(small.Count(), 5);
    EXPECT_EQ(large.Count(), 3);
    EXPECT_EQ(fileDlg.Count(), 4);
    EXPECT_EQ(special.Count(), 2);
    EXPECT_EQ(maps.GetGraphic(), mapStrip.get()); // never touched
    const std::unique_ptr<TKorGraphic> cell = fileDlg.GetImageGraphic(1, true);
    ASSERT_TRUE(cell);
    // Opaque blue in ARGB order, the colour of fd.png.
    EXPECT_EQ(cell->GetPixel(3, 3), 0xFF0000FFu);

    // With the message box list present the missing member is an error: nothing of the
    // package is used.
    TXImageList message;
    message.SetSize(32, 32);
    const TSkinImageLists all{&small, &large, &message, &fileDlg, &special, nullptr};
    LoadSkin(SkinKindFile, 0, package, all, &data);
    EXPECT_EQ(data.SkinName(), "Fotarium");
    EXPECT_EQ(messages.size(), 1);
    // The default skin brings the theme's strips.
    EXPECT_EQ(small.Count(), SkinIconNames(TSkinIconStrip::Commands).size());
    EXPECT_EQ(message.Count(), 4);
}

TEST_F(SkinLoaderTest, ThemeStripsHaveACellPerIcon)
{
    for (TSkinIconStrip strip : {TSkinIconStrip::Commands, TSkinIconStrip::MessageDlg, TSkinIconStrip::FileDlg,
                                 TSkinIconStrip::FileDlgSpecialFolders}) {
        for (int size : {16, 32}) {
            const QImage img = BuildThemeIconStrip(strip, size);
            EXPECT_EQ(img.size(), QSize(size * int(SkinIconNames(strip).size()), size));
            // Every cell shows something, from the theme or from the fallback strip.
            for (int i = 0; i < SkinIconNames(strip).size(); ++i) {
                // The scan ends at the first pixel that is not fully transparent; i * size moves
                // it into the cell of icon i.
                bool drawn = false;
                for (int y = 0; y < size && !drawn; ++y)
                    for (int x = 0; x < size && !drawn; ++x)
                        drawn = qAlpha(img.pixel(i * size + x, y)) > 0;
                EXPECT_TRUE(drawn) << SkinIconNames(strip)[i].toStdString();
            }
        }
    }
}

TEST_F(SkinLoaderTest, LibraryStripsKeepTheirTransparency)
{
    TXImageList message;
    message.SetSize(32, 32);
    TSkinImageLists only{};
    // Only the slot of the message box icons is filled; the other lists stay null.
    only[2] = &message;
    TspSkinData data;
    LoadSkin(0, 0, QString(), only, &data);
    ASSERT_EQ(message.Count(), 4);
    QImage target(32, 32, QImage::Format_ARGB32);
    // The white ground shows wherever the icon is transparent. If the strip lost its alpha channel
    // on the way into the list, the corner would be painted over.
    target.fill(Qt::white);
    QPainter p(&target);
    message.Draw(&p, 0, 0, 0, true);
    p.end();
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::white)); // the corner of the round icon
}
