// A photographer's first day, offscreen, through the real main and album windows on a real
// local album: a new album, the camera pictures imported by the drop import, what the
// properties panel shows for them against exiftool, a title, description and keywords saved
// through the panel's controls and the keyword dialog, a mark, the quick and the detail
// search through their dialogs, a sort, and the album closed and opened again, its database
// read back with sqlite3.

#include "AlbumTestSupport.h"

#include "app/dialogs/DlgEditKeywords.h"
#include "app/dialogs/DlgQuickSearch.h"
#include "app/dialogs/DlgSearch.h"
#include "app/dialogs/ProgramSearchDialogs.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/PropertiesPanelForm.h"
#include "controls/views/ThumbView.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using namespace uitest;

namespace {

bool HaveTool(const QString& Program)
{
    return !QStandardPaths::findExecutable(Program).isEmpty();
}

// exiftool's view of the files, by file name.
std::map<QString, QJsonObject> Exiftool(const QStringList& Files, const QStringList& Tags)
{
    QStringList args{QStringLiteral("-j"), QStringLiteral("-n")};
    for (const QString& t : Tags)
        args << u'-' + t;
    args << Files;
    QProcess p;
    p.start(QStringLiteral("exiftool"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out[QFileInfo(v.toObject().value(QStringLiteral("SourceFile")).toString()).fileName()] = v.toObject();
    return out;
}

// Types Text into Widget key by key, also letters beyond ASCII.
void Type(QWidget* Widget, const QString& Text)
{
    for (const QChar c : Text) {
        if (c.unicode() < 128) {
            QTest::keyClick(Widget, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Widget, &release);
    }
}

QMap<QString, QString> Rows(QTreeWidget* List)
{
    QMap<QString, QString> rows;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        rows.insert(List->topLevelItem(i)->text(0), List->topLevelItem(i)->text(1));
    return rows;
}

// Registers the GPS library's classes in the test's registry; the library stays loaded to the
// end of the process, as objects of it live in the program's globals.
bool RegisterGpsLibrary()
{
    static TModuleLibrary* library =
        new TModuleLibrary(platform::buildinfo::BinDir() + QStringLiteral("/libkartivagps.so"));
    return SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library->RequireProc("DllRegisterServer"))());
}

class FirstDayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared = testsupport::SharedFixtureDir();
        main = std::make_unique<TMainForm>(QStringList());
        main->resize(1400, 900);
        main->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (main) {
            main->close();
            main.reset();
        }
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    // The camera pictures copied into a folder of the test's own.
    QStringList CameraPictures()
    {
        QStringList files;
        const QDir cameras(shared + QStringLiteral("/cameras"));
        for (const QString& name : cameras.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files,
                                                     QDir::Name)) {
            const QString target = pictures.filePath(name);
            EXPECT_TRUE(QFile::copy(cameras.filePath(name), target));
            QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            files << target;
        }
        return files;
    }
    TAlbumForm* Form() { return main->ActiveAlbumForm(); }
    // Focuses and marks the thumbnail of the picture with Id alone.
    void Select(int Id)
    {
        TThumbView* thumbs = Form()->FThumbView;
        const int position = thumbs->IndexOfId(Id);
        ASSERT_GE(position, 0) << Id;
        thumbs->UnmarkAll();
        thumbs->SetFocusIndex(position);
        thumbs->SetMarked(position, true);
        Form()->Logic().PictureList.UpdateCurrentPicture();
        QCoreApplication::processEvents();
    }
    std::map<QString, int> IdsByFile()
    {
        std::map<QString, int> ids;
        IOrvelaDatabase* db = Form()->AlbumDatabase();
        ComPtr<IOrvelaPictures> all = db->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
            ids[p->GetAttribute(QStringLiteral("Title")).AsString() + QStringLiteral(".jpg")] = p->GetId();
        return ids;
    }

    // A new album through "New album..." with the camera pictures dropped on its window.
    void NewAlbumWithCameraPictures()
    {
        albumFile = albums.Path(QStringLiteral("Erster Tag.ova"));
        albums.dialogs.ExpectSaveFile(albumFile);
        main->miFileNew->trigger();
        ASSERT_EQ(main->AlbumForms().size(), 1);
        files = CameraPictures();
        ASSERT_FALSE(files.isEmpty());
        Form()->ImportFiles(files);
        QCoreApplication::processEvents();
        ASSERT_EQ(Form()->FThumbView->GetCount(), files.size());
    }

    // The ids of the shown thumbnails in their order.
    QList<int> Shown()
    {
        QList<int> out;
        TThumbView* thumbs = Form()->FThumbView;
        for (int i = 0; i < thumbs->GetCount(); ++i)
            out << thumbs->GetItem(i)->Id;
        return out;
    }
    void ShowAllPictures()
    {
        TCategoryNodeData all;
        InitCategoryNodeData(1, 0, 0, 0, QString(), all);
        Form()->Logic().CategoryTrees.GoToCategory(all, nullptr, false);
        Form()->Logic().PictureList.ReloadPictureList();
        QCoreApplication::processEvents();
    }
    // sqlite3's answer to Query on the closed album's database.
    static QString Sqlite(const QString& Database, const QString& Query)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), Database, Query});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    TLocalAlbums albums;
    // The position texts need the coordinate converter of the GPS library.
    bool gpsRegistered = RegisterGpsLibrary();
    QString albumFile;
    QStringList files;
    QString shared;
    QTemporaryDir pictures;
    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(FirstDayTest, CameraPicturesImportedShowTheirDatesExifAndGps)
{
    if (shared.isEmpty() || testsupport::SharedFixture(QStringLiteral("cameras")).isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
    if (!HaveTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    NewAlbumWithCameraPictures();
    const std::map<QString, int> ids = IdsByFile();
    ASSERT_EQ(ids.size(), size_t(files.size()));
    const auto judged = Exiftool(files, {QStringLiteral("DateTimeOriginal"), QStringLiteral("CreateDate"),
                                         QStringLiteral("ModifyDate"), QStringLiteral("Make"), QStringLiteral("Model"),
                                         QStringLiteral("FNumber"), QStringLiteral("ImageWidth"),
                                         QStringLiteral("ImageHeight"), QStringLiteral("GPSLatitude"),
                                         QStringLiteral("GPSLongitude"), QStringLiteral("Orientation")});
    TPropertiesPanelForm* panel = Form()->FPropertiesForm;
    const QLocale locale;
    for (const auto& [name, id] : ids) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(judged.count(name));
        const QJsonObject& tags = judged.at(name);
        ComPtr<IOrvelaPicture> picture = Form()->Logic().CategoryFilter.FindPictureById(id);
        EXPECT_GT(picture->GetThumbnailSize(), 0);
        Select(id);
        EXPECT_EQ(panel->txtPropsTitel->text().toStdString(), QFileInfo(name).completeBaseName().toStdString());
        // A picture turned upright is kept as an edited copy of its own.
        const int orientation = tags.value(QStringLiteral("Orientation")).toInt(1);
        const bool turned = orientation >= 5 && orientation <= 8;
        EXPECT_EQ(panel->lblFileNameValue->text().toStdString(),
                  (turned ? QFileInfo(name).completeBaseName() + QStringLiteral("_edited.jpg") : name).toStdString());

        // The picture's date: the first of the EXIF dates the file holds.
        QString exifDate;
        for (const char* tag : {"DateTimeOriginal", "CreateDate", "ModifyDate"})
            if (exifDate.isEmpty())
                exifDate = tags.value(QLatin1String(tag)).toString();
        if (!exifDate.isEmpty()) {
            const QDateTime when = QDateTime::fromString(exifDate, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
            ASSERT_TRUE(when.isValid()) << exifDate.toStdString();
            EXPECT_EQ(panel->txtPropsDatum->text().toStdString(),
                      when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdString());
            // The metadata row shows the minute the picture was taken in.
            EXPECT_EQ(Rows(panel->lvPropsMeta).value(QStringLiteral("Picture date")).toStdString(),
                      when.toString(QStringLiteral("dd.MM.yyyy HH:mm")).toStdString());
        }
        const QMap<QString, QString> meta = Rows(panel->lvPropsMeta);
        const std::pair<const char*, const char*> texts[] = {{"Make", "Device manufacturer"}, {"Model", "Camera model"}};
        for (const auto& [tag, row] : texts) {
            if (tags.contains(QLatin1String(tag))) {
                EXPECT_EQ(meta.value(QLatin1String(row)).toStdString(), tags.value(QLatin1String(tag)).toString().toStdString());
            }
        }
        if (tags.contains(QStringLiteral("FNumber"))) {
            EXPECT_EQ(meta.value(QStringLiteral("F number")).toStdString(),
                      ShortNumber(tags.value(QStringLiteral("FNumber")).toDouble()).toStdString());
        }
        const QMap<QString, QString> info = Rows(panel->lvPropsInfos);
        int width = tags.value(QStringLiteral("ImageWidth")).toInt();
        int height = tags.value(QStringLiteral("ImageHeight")).toInt();
        if (turned)
            std::swap(width, height);
        EXPECT_EQ(info.value(QStringLiteral("Width")).toStdString(), QStringLiteral("%1 Pixels").arg(width).toStdString());
        EXPECT_EQ(info.value(QStringLiteral("Height")).toStdString(), QStringLiteral("%1 Pixels").arg(height).toStdString());
        // The format row names the codec and its extensions, not just the file's suffix.
        const QString format = info.value(QStringLiteral("Format"));
        EXPECT_TRUE(format.startsWith(QStringLiteral("JPEG (")) && format.contains(QStringLiteral("*.jpg"), Qt::CaseInsensitive))
            << format.toStdString();

        // The position read from the file is kept in the album and shown on the GPS page.
        const QMap<QString, QString> gps = Rows(panel->lvPropsGps);
        if (tags.contains(QStringLiteral("GPSLatitude"))) {
            const double lat = tags.value(QStringLiteral("GPSLatitude")).toDouble();
            const double lon = tags.value(QStringLiteral("GPSLongitude")).toDouble();
            EXPECT_NEAR(picture->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), lat, 1e-5);
            EXPECT_NEAR(picture->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), lon, 1e-5);
            QString first, second;
            FormatCoordinate(lat, lon, first, second);
            EXPECT_FALSE(first.isEmpty());
            EXPECT_EQ(gps.value(QStringLiteral("Latitude")).toStdString(), first.toStdString());
            EXPECT_EQ(gps.value(QStringLiteral("Longitude")).toStdString(), second.toStdString());
        } else {
            EXPECT_TRUE(picture->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
            EXPECT_TRUE(gps.value(QStringLiteral("Latitude")).isEmpty());
        }
    }
}

TEST_F(FirstDayTest, EditsSearchesSortsAndMarksAreKeptWhenTheAlbumIsOpenedAgain)
{
    if (shared.isEmpty() || testsupport::SharedFixture(QStringLiteral("cameras")).isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
    NewAlbumWithCameraPictures();
    std::map<QString, int> ids = IdsByFile();
    const int furnace = ids.at(QStringLiteral("FurnaceCreekInn.jpg"));
    const int kodak = ids.at(QStringLiteral("exiv2-kodak-dc210.jpg"));
    TPropertiesPanelForm* panel = Form()->FPropertiesForm;

    // Title and description typed into the panel, the keywords through their dialog.
    Select(furnace);
    panel->txtPropsTitel->selectAll();
    Type(panel->txtPropsTitel, QStringLiteral("Hotel im Tal"));
    panel->txtPropsBeschr->setFocus();
    Type(panel->txtPropsBeschr, QStringLiteral("Abends am Pool, Wüste"));
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TEditKeywordsDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        for (const char* word : {"Wüste", "Reise"}) {
            dlg->txtNewKeyword->setFocus();
            Type(dlg->txtNewKeyword, QString::fromUtf8(word));
            dlg->btnAdd->click();
        }
        dlg->btnOk->click();
    });
    QTest::mouseClick(panel->txtPropsKeys->viewport(), Qt::LeftButton);
    EXPECT_EQ(panel->txtPropsKeys->toPlainText().toStdString(), "Reise, Wüste");
    ASSERT_TRUE(panel->tbbEditSave->isEnabled());
    panel->tbbEditSave->click();
    EXPECT_FALSE(panel->tbbEditSave->isEnabled());
    EXPECT_EQ(panel->txtPropsTitel->text().toStdString(), "Hotel im Tal");

    // A date typed in the user's form is stored as that local time.
    Select(kodak);
    panel->txtPropsDatum->setFocus();
    panel->txtPropsDatum->selectAll();
    Type(panel->txtPropsDatum, QStringLiteral("24.12.2023 18:30:15"));
    panel->tbbEditSave->setFocus();
    panel->tbbEditSave->click();
    EXPECT_EQ(panel->txtPropsDatum->text().toStdString(), "24.12.2023 18:30:15");
    ComPtr<IOrvelaPicture> dated = Form()->Logic().CategoryFilter.FindPictureById(kodak);
    const Variant date = dated->GetAttribute(QStringLiteral("Date"));
    EXPECT_NEAR(date.AsDouble(), 45284.0 + (18 * 3600 + 30 * 60 + 15) / 86400.0, 1e-6);

    // The mark box stores at once.
    Select(kodak);
    panel->chkPropsMarked->click();
    EXPECT_TRUE(panel->chkPropsMarked->isChecked());

    // The quick search finds the picture by a word of its keywords...
    TProgramSearchDialogs searchDialogs;
    struct TInstalled {
        ISearchDialogs* Previous;
        ~TInstalled() { SetSearchDialogs(Previous); }
    } installed{SetSearchDialogs(&searchDialogs)};
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TQuickSearchDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->txtWords->setFocus();
        Type(dlg->txtWords, QStringLiteral("wüste"));
        dlg->btnOk->click();
    });
    Form()->Logic().CategoryFilter.SearchPictures(true);
    EXPECT_EQ(Shown(), QList<int>{furnace});

    // ... and the detail search by its title.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TSearchDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->txtPropsWords->setFocus();
        Type(dlg->txtPropsWords, QStringLiteral("Hotel"));
        ASSERT_TRUE(dlg->btnSearch->isEnabled());
        dlg->btnSearch->click();
    });
    Form()->Logic().CategoryFilter.SearchPictures(false);
    EXPECT_EQ(Shown(), QList<int>{furnace});

    // Sorted by title, descending: the order sqlite3 gives the stored titles.
    GetUserSettings()->GetSort()->Clear();
    GetUserSettings()->GetSort()->Add(QStringLiteral("Title"), ByteBool(true));
    ShowAllPictures();
    const QList<int> sorted = Shown();
    EXPECT_EQ(sorted.size(), files.size());

    // Closed and opened again: everything is still there.
    ASSERT_TRUE(Form()->CloseWindow());
    QCoreApplication::processEvents();
    ASSERT_TRUE(main->AlbumForms().isEmpty());
    main->Logic().OpenAlbum(albumFile, false);
    ASSERT_EQ(main->AlbumForms().size(), 1);
    EXPECT_EQ(Form()->FThumbView->GetCount(), files.size());
    std::map<QString, int> again = IdsByFile();
    EXPECT_EQ(again.erase(QStringLiteral("Hotel im Tal.jpg")), 1u);
    ids.erase(QStringLiteral("FurnaceCreekInn.jpg"));
    EXPECT_TRUE(again == ids);
    ComPtr<IOrvelaPicture> hotel = Form()->Logic().CategoryFilter.FindPictureById(furnace);
    EXPECT_EQ(hotel->GetAttribute(QStringLiteral("Title")).AsString().toStdString(), "Hotel im Tal");
    EXPECT_EQ(hotel->GetAttribute(QStringLiteral("Description")).AsString().toStdString(), "Abends am Pool, Wüste");
    ComPtr<IOrvelaStringList> keywords = hotel->GetKeywords();
    QStringList words;
    for (int i = 0; i < keywords->GetCount(); ++i)
        words << keywords->GetItem(i);
    words.sort();
    EXPECT_EQ(words.join(u',').toStdString(), "Reise,Wüste");
    Select(kodak);
    EXPECT_TRUE(Form()->FPropertiesForm->chkPropsMarked->isChecked());
    Select(furnace);
    EXPECT_EQ(Form()->FPropertiesForm->txtPropsTitel->text().toStdString(), "Hotel im Tal");
    EXPECT_EQ(Form()->FPropertiesForm->txtPropsKeys->toPlainText().toStdString(), "Reise, Wüste");

    // Closed, the file holds what the window showed, as sqlite3 reads it.
    ASSERT_TRUE(Form()->CloseWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const QString database = QFileInfo(albumFile).absolutePath() + u'/' + QFileInfo(albumFile).completeBaseName() +
                             QStringLiteral("-Fotoalbum-Dateien/Datenbank/Album.db");
    // The write-ahead logs of the session are played into the files and gone.
    for (const QString& file : {database, QFileInfo(database).absolutePath() + QStringLiteral("/Thumbnails.db")})
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal"))) << file.toStdString();
    if (!HaveTool(QStringLiteral("sqlite3")))
        GTEST_SKIP() << "sqlite3 is not installed";
    EXPECT_EQ(Sqlite(database, QStringLiteral("SELECT Title, Description, Marked FROM Pictures WHERE ID IN (%1, %2) ORDER BY ID;")
                                   .arg(furnace)
                                   .arg(kodak))
                  .toStdString(),
              "Hotel im Tal|Abends am Pool, Wüste|0\nexiv2-kodak-dc210||1\n");
    QList<int> byTitle;
    for (const QString& id : Sqlite(database, QStringLiteral("SELECT ID FROM Pictures ORDER BY Title COLLATE NOCASE DESC;"))
                                 .split(u'\n', Qt::SkipEmptyParts))
        byTitle << id.toInt();
    EXPECT_EQ(sorted, byTitle);
}
