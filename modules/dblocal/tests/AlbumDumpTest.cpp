// The stored format of a local album, byte for byte: one fixed run of changes through the
// module (every kind of object, every setter that writes a column) and the sqlite3 dump of
// the album's two database files compared with the recorded dump in data/AlbumDump.sql.
//
// Masked, because they differ from run to run: date-times the run stamps with the current
// time (any real value between the start and the end of the run becomes 'now'), the random
// identifier of the default presentation and the temporary folder of the run.
//
// FOTARIUM_ALBUM_DUMP=<file> writes the masked dump of this run to <file> as well, to
// compare two trees by hand or to record a new dump on purpose.

#include "AlbumFixture.h"

#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/FakeHost.h"
#include "model/tests/support/ListHelpers.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Given to SetImage() as the format of a file. The test files hold plain text, so the format comes
// from this argument and not from their content.
constexpr const char* kJpeg = "{b96b3cae-0728-11d3-9d7b-0000f81ef32e}";
constexpr const char* kPng = "{b96b3caf-0728-11d3-9d7b-0000f81ef32e}";

// Puts n, padded to twelve digits, into the last group of the identifier: G(10) ends in
// 000000000010. Fixed identifiers keep the dump equal from run to run, so each object needs its
// own number; a negative n would not parse.
Guid G(int n)
{
    return *Guid::Parse(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Counts days from 30 December 1899, with the hours as a fraction: Day(2001, 2, 3, 4.5) is 36925 +
// 4.5 / 24 = 36925.1875. Dates made this way lie years before the run, outside the window that
// Dump() masks, so they show in the dump as they are.
TDateTime Day(int y, int m, int d, double hours = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + hours / 24.0;
}

// A host whose answers depend only on what it is asked: thumbnails and hashes from the
// file's name and size, media found in their own directory.
class TProbeClient : public TFakeClient {
public:
    void CreateThumbnail(uint8_t, const QString& FileName, const Variant&, IStream* Stream, int Size,
                         const QString&, int, uint8_t, WordBool, int& ThumbSize, int& DataSize, int& Width,
                         int& Height, int& Resolution, int& Bits) override
    {
        const QFileInfo fi(FileName);
        // Takes the bare file name, since the folder is a new temporary one in each run. For
        // two.jpg and Size 96 the stream gets "thumb two.jpg 96", 16 bytes.
        const QByteArray bytes = "thumb " + fi.fileName().toUtf8() + ' ' + QByteArray::number(Size);
        ULONG written = 0;
        Stream->Write(bytes.constData(), ULONG(bytes.size()), &written);
        ThumbSize = int(bytes.size());
        // The numbers hang on the file's length so that a mix-up of files shows in the dump: the
        // 11 bytes of "first image" give a DataSize of 33 and a Width of 651.
        DataSize = int(fi.size()) * 3;
        Width = 640 + int(fi.size());
        Height = 480;
        Resolution = 72;
        Bits = 24;
    }
    // The date is ignored, because a file's time changes with each run and would make the hash
    // differ.
    int HashDateTime(const QString& Name, TDateTime, int64_t Size) override
    {
        // Unsigned, so that a long name wraps instead of overflowing.
        uint32_t sum = 0;
        for (QChar c : Name)
            sum = sum * 31 + c.unicode();
        // The mask keeps 20 bits, at most 1048575, so adding the size of these small files stays
        // within int. For "ab" and 11 bytes: 97 * 31 + 98 = 3105, plus 11 is 3116.
        return int(sum & 0xFFFFF) + int(Size);
    }
    WordBool LocateMedium(IOrvelaMedium* Medium, uint8_t, QString& Path) override
    {
        // A medium counts as found as soon as it has a directory; whether that folder exists is
        // not looked at, so the test has to create it.
        Path = Medium->GetDirectory();
        return ToWordBool(!Path.isEmpty());
    }
};

class AlbumDumpTest : public AlbumFixture {
protected:
    // Puts a source file under src/ in the test's folder and returns its path. The QFile closes on
    // return, so the content is on disk before the album reads it.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString f = Path(QStringLiteral("src/") + name);
        QDir().mkpath(QFileInfo(f).path());
        QFile out(f);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return f;
    }

    // Every write path of the module once, in a fixed order.
    void Fill(TOrvelaDatabaseNX* album);
    // The dump of the album's database files with the run's own values masked.
    QString Dump(const QString& databaseFolder, TDateTime from, TDateTime to);

    // Both are passed to OpenLocalAlbum(). The test reads client->Shown after the album is closed,
    // so the fixture keeps its own reference.
    ComPtr<TProbeClient> client{new TProbeClient()};
    ComPtr<TFakeUndo> undo{new TFakeUndo()};
};

// The steps depend on their order: later ones use, move or delete what earlier ones made. A call
// added, dropped or moved can change ids and rows further on, and then the recorded dump has to be
// made anew.
void AlbumDumpTest::Fill(TOrvelaDatabaseNX* album)
{
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(160)));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Probe")));
    album->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("All write paths")));

    // Category trees.
    auto folders = album->GetFolders();
    auto holiday = folders->AddNamedWithIdentifier(QStringLiteral("Urlaub"), G(1));
    auto beach = holiday->GetChildren()->AddNamedWithIdentifier(QStringLiteral("Strand"), G(2));
    auto second = folders->AddNamedWithIdentifier(QStringLiteral("Urlaub"), G(3)); // "Urlaub (2)"
    second->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Zweiter Teil")));
    // The folder starts at the top level and is moved below its namesake, so the dump shows the
    // name it got there together with its new parent.
    second->SetParent(holiday.Get());
    beach->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Küste")));
    beach->SetArchiveFlag(WordFalse);
    holiday->SetModified(Day(2001, 2, 3, 4.5));
    // This folder and the next but one each get a child and later a picture, and are then deleted
    // with the two values of the flag of Delete(), so the dump shows what either does to child and
    // picture.
    auto gone = folders->AddNamedWithIdentifier(QStringLiteral("Weg"), G(4));
    gone->GetChildren()->AddNamedWithIdentifier(QStringLiteral("Auch weg"), G(5));
    auto moved = folders->AddNamedWithIdentifier(QStringLiteral("Ebene"), G(6));
    moved->GetChildren()->AddNamedWithIdentifier(QStringLiteral("Bleibt"), G(7));

    auto tags = album->GetTags();
    auto sea = tags->AddNamedWithIdentifier(QStringLiteral("Meer"), G(10));
    auto hills = tags->AddNamedWithIdentifier(QStringLiteral("Berge"), G(11));
    hills->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Alpen")));
    // A null Variant, where the medium further down gets an empty string for the same attribute;
    // the dump shows how each is stored.
    hills->SetAttribute(QStringLiteral("Description"), Variant());
    auto dropped = tags->AddWithIdentifier(G(12));
    auto brief = tags->AddNamedWithIdentifier(QStringLiteral("Kurz"), G(13));

    auto routes = album->GetRoutes();
    auto tour = routes->AddNamedWithIdentifier(QStringLiteral("Tour"), G(20));
    {
        // The inner block lets go of the waypoint list as soon as the edits are done.
        auto w = tour->GetWaypoints();
        w->Add(QStringLiteral("Start"), QStringLiteral("Parkplatz"), 47.5, 11.25, 800, Day(2001, 2, 3, 8));
        w->Add(QStringLiteral("Hütte"), QString(), 47.55, 11.3, 1500.5, Day(2001, 2, 3, 11));
        w->Add(QStringLiteral("Gipfel"), QStringLiteral("Kreuz"), 47.6, 11.35, 2100, Day(2001, 2, 3, 13));
        // Goes in second place although its row is the fourth one made, so the order of the route
        // differs from the order of the rows. The two NaN are an absent altitude and date.
        w->Insert(1, QStringLiteral("Brücke"), QString(), 47.52, 11.27, std::nan(""), std::nan(""));
        w->SetWaypoint(0, QStringLiteral("Anfang"), QStringLiteral("Parkplatz Nord"), 47.49, 11.24, 790,
                       Day(2001, 2, 3, 7.75));
        // The list is now Anfang, Brücke, Hütte, Gipfel, so index 2 removes Hütte, a row from the
        // middle. With the two points of the batch the route ends with five.
        w->Delete(2);
        w->BeginUpdate();
        w->Add(QStringLiteral("Abstieg"), QString(), 47.58, 11.33, 1700, Day(2001, 2, 3, 15));
        // A point with nothing but a date: texts and numbers are stored as NULL. Both points of
        // this batch are written in one pass by EndUpdate().
        w->Add(QString(), QString(), std::nan(""), std::nan(""), std::nan(""), Day(2001, 2, 3, 17));
        w->EndUpdate();
    }
    auto lost = routes->AddNamedWithIdentifier(QStringLiteral("Verworfen"), G(21));
    lost->GetWaypoints()->Add(QStringLiteral("X"), QString(), 1, 2, 3, Day(2002, 1, 1));

    // Maps and projects.
    auto maps = album->GetMaps();
    auto map = maps->AddWithIdentifier(G(30));
    map->SetOption(QStringLiteral("PrivateUse"), Variant(true));
    {
        auto files = TOrvelaStringList::Create();
        files->Add(QStringLiteral("kachel-1.png"));
        files->Add(QStringLiteral("kachel-2.png"));
        map->SetMapFile(QStringLiteral("karte.xml"), QStringLiteral("<map scale=\"25000\"/>"), files.Get());
    }
    // Takes the two ends of a period, here the year 2001.
    map->SetScope(WordTrue, Day(2001, 1, 1), Day(2001, 12, 31));
    auto other = maps->AddWithIdentifier(G(31));
    // The counterpart to the first map: empty content and no list of further files.
    other->SetMapFile(QStringLiteral("leer.xml"), QString(), nullptr);
    other->SetArchiveFlag(WordFalse);
    auto gonemap = maps->AddWithIdentifier(G(32));
    gonemap->Delete();

    auto projects = album->GetProjects();
    auto project = projects->AddNamedWithIdentifier(QStringLiteral("Projekt"), G(40));
    project->SetOption(QStringLiteral("SameBounding"), Variant(true));
    // The project refers to two maps, so the dump shows a list of ids with more than one entry.
    project->GetMapIds()->Add(map->GetId());
    project->GetMapIds()->Add(other->GetId());
    project->GetChildren()->AddNamedWithIdentifier(QStringLiteral("Teil"), G(41))->SetAttribute(
        QStringLiteral("Description"), Variant(QStringLiteral("Unterprojekt")));

    // Offline medium.
    auto media = album->GetMedia();
    auto medium = media->AddWithIdentifier(G(50));
    const QString mediumFolder = Path(QStringLiteral("medium"));
    // The folder must exist before files are copied into it further down; QFile::copy() makes no
    // directories.
    QDir().mkpath(mediumFolder);
    medium->SetMediumType(mtFolder);
    medium->SetDirectory(mediumFolder);
    medium->SetLabel(QStringLiteral("SICHERUNG"));
    medium->SetUsedBytes(1000);
    // 5 * 2^32 is 21474836480, too large for 32 bits, so a narrowed value would show in the dump.
    medium->SetFreeBytes(int64_t(5) << 32);
    medium->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Platte")));
    medium->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("")));
    auto disc = media->AddWithIdentifier(G(51));
    disc->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Scheibe")));
    // Last call on this medium, so no later change to it can replace the fixed date.
    disc->SetModified(Day(2003, 3, 3));

    // Pictures with every field.
    auto pictures = album->GetPictures();
    const QString jpeg = QString::fromLatin1(kJpeg);
    auto one = pictures->AddWithIdentifier(picSingle, G(100));
    // With the first flag true the file is later found in the album's Pictures folder under its
    // own name; the copies to the medium below rely on that.
    one->SetImage(Write(QStringLiteral("one.jpg"), "first image"), jpeg, WordTrue, WordFalse);
    one->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Erstes Bild")));
    // Both kinds of quote in one text, so that a value pasted into a statement instead of bound
    // would break or come out changed.
    one->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Mit \"Anführung\" und 'Strich'")));
    one->SetAttribute(QStringLiteral("Date"), Variant::FromDate(Day(2001, 2, 3, 12.25)));
    // Nine decimals, so that a coordinate rounded on its way to the column shows in the dump.
    one->SetAttribute(QStringLiteral("GPS_Latitude"), Variant(47.123456789));
    one->SetAttribute(QStringLiteral("GPS_Longitude"), Variant(11.987654321));
    one->SetAttribute(QStringLiteral("Marked"), Variant(true));
    one->SetAttribute(QStringLiteral("ImageFilter"), Variant(QStringLiteral("Rotate(90)")));
    one->SetFolderId(holiday->GetId());
    one->SetRouteId(tour->GetId());
    one->SetProjectId(project->GetId());
    one->GetTagIds()->Add(sea->GetId());
    one->GetTagIds()->Add(hills->GetId());
    one->GetKeywords()->Add(QStringLiteral("Sonne"));
    one->GetKeywords()->Add(QStringLiteral("Sand"));
    // The sound is set before the image is replaced, so this picture has an edited image, an
    // original and a sound when CopyFilesFrom() reads it.
    one->SetAudio(Write(QStringLiteral("one.wav"), "sound note"));
    // An edited image keeps the first one as the original.
    one->SetImage(Write(QStringLiteral("one-edited.png"), "edited image!"), QString::fromLatin1(kPng), WordTrue,
                  WordFalse);

    auto two = pictures->AddWithIdentifier(picSingle, G(101));
    // The one SetImage() call here with the first flag false; the file stays in src/, and its path
    // in the dump begins with $DIR.
    two->SetImage(Write(QStringLiteral("two.jpg"), "second image, left where it lies"), jpeg, WordFalse, WordFalse);
    // The second way to write a position, in one call instead of two attributes, with a southern
    // latitude for the negative sign.
    two->SetPosition(Variant(-33.5), Variant(151.25));
    two->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("")));
    two->SetAttribute(QStringLiteral("_Hash_"), Variant(int32_t(4711)));
    two->GetKeywords()->Add(QStringLiteral("Sand"));
    two->GetTagIds()->Add(sea->GetId());
    // The tag list is filled and emptied again, so the dump shows what an emptied list leaves
    // behind, unlike one never touched.
    two->GetTagIds()->Clear();
    two->RebuildThumbnail(96, jpeg, 0x26200A, 2, 1);
    two->SetArchiveFlag(WordFalse);

    auto three = pictures->AddWithIdentifier(picSingle, G(102));
    three->SetImage(Write(QStringLiteral("three.jpg"), "third"), jpeg, WordTrue, WordFalse);
    three->SetImage(Write(QStringLiteral("three-b.jpg"), "third, edited"), jpeg, WordTrue, WordFalse);
    // The second image is taken back, which covers the way from an edited picture to its original.
    three->ResetImage();
    three->SetAttribute(QStringLiteral("Date"), Variant());
    // Nothing touches this picture afterwards, so the date given here is the one that stays.
    three->SetModified(Day(2004, 4, 4));

    auto four = pictures->AddWithIdentifier(picSingle, G(103));
    four->CopyFilesFrom(one.Get());
    four->SetBinaryModified(Day(2005, 5, 5));

    // Offline and back.
    auto five = pictures->AddWithIdentifier(picSingle, G(104));
    five->SetImage(Write(QStringLiteral("five.jpg"), "fifth image"), jpeg, WordTrue, WordFalse);
    five->SetAudio(Write(QStringLiteral("five.wav"), "fifth sound"));
    // The files are placed on the medium by hand before TakeOffline() names them, with paths
    // relative to the medium's directory.
    QFile::copy(album->Store().Pictures + QStringLiteral("five.jpg"), mediumFolder + QStringLiteral("/five.jpg"));
    QFile::copy(album->Store().Audio + QStringLiteral("five.wav"), mediumFolder + QStringLiteral("/five.wav"));
    five->TakeOffline(medium.Get(), QStringLiteral("five.jpg"), QString(), QStringLiteral("five.wav"));
    // The three pictures end differently: this one comes back online, six stays offline, and seven
    // has its offline state cleared.
    five->TakeOnline();

    auto six = pictures->AddWithIdentifier(picSingle, G(105));
    six->SetImage(Write(QStringLiteral("six.jpg"), "sixth"), jpeg, WordTrue, WordFalse);
    QFile::copy(album->Store().Pictures + QStringLiteral("six.jpg"), mediumFolder + QStringLiteral("/six.jpg"));
    six->TakeOffline(medium.Get(), QStringLiteral("six.jpg"), QString(), QString());
    auto seven = pictures->AddWithIdentifier(picSingle, G(106));
    seven->SetImage(Write(QStringLiteral("seven.jpg"), "seventh"), jpeg, WordTrue, WordFalse);
    QFile::copy(album->Store().Pictures + QStringLiteral("seven.jpg"), mediumFolder + QStringLiteral("/seven.jpg"));
    seven->TakeOffline(medium.Get(), QStringLiteral("seven.jpg"), QString(), QString());
    seven->ClearOffline();

    // A series.
    auto eight = pictures->AddWithIdentifier(picSingle, G(107));
    eight->SetImage(Write(QStringLiteral("eight.jpg"), "eighth"), jpeg, WordTrue, WordFalse);
    auto nine = pictures->AddWithIdentifier(picSingle, G(108));
    nine->SetImage(Write(QStringLiteral("nine.jpg"), "ninth"), jpeg, WordTrue, WordFalse);
    auto ten = pictures->AddWithIdentifier(picSingle, G(109));
    auto series = pictures->AddSeriesWithIdentifier(IntList({eight->GetId(), nine->GetId()}).Get(), G(110));
    // The series begins with eight and nine, takes in ten and gives up eight, so nine and ten
    // remain. The default child is nine and thus still a member at the end.
    series->SetDefaultChildId(nine->GetId());
    series->AddChildren(IntList({ten->GetId()}).Get());
    series->RemoveChildren(IntList({eight->GetId()}).Get());
    series->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Serie")));

    // Recycle bin and deletion.
    auto eleven = pictures->AddWithIdentifier(picSingle, G(111));
    eleven->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Papierkorb")));
    // With the flag false the picture goes to the recycle bin and its object stays usable: this
    // one later gets a folder and a place in a presentation.
    eleven->Delete(WordFalse);
    auto twelve = pictures->AddWithIdentifier(picSingle, G(112));
    twelve->Delete(WordFalse);
    // Takes the same step back, so one picture remains in the bin and one has been there and
    // returned.
    twelve->Undelete();
    auto thirteen = pictures->AddWithIdentifier(picSingle, G(113));
    thirteen->SetImage(Write(QStringLiteral("thirteen.jpg"), "gone"), jpeg, WordTrue, WordFalse);
    thirteen->GetKeywords()->Add(QStringLiteral("Weg"));
    // With the flag true the picture goes for good. It has an image and a keyword of its own, so
    // the dump would show leftovers of either.
    thirteen->Delete(WordTrue);

    // Deletions that reach the pictures.
    one->GetKeywords()->Delete(one->GetKeywords()->IndexOf(QStringLiteral("Sonne")));
    // The pictures are tied to the folders, the route and the tag before these are deleted; the
    // other way round the deletions would find no picture to update.
    twelve->SetFolderId(gone->GetId());
    eleven->SetFolderId(moved->GetId());
    twelve->SetRouteId(lost->GetId());
    one->GetTagIds()->Add(brief->GetId());
    gone->Delete(WordTrue);
    moved->Delete(WordFalse);
    lost->Delete(WordTrue);
    brief->Delete(WordTrue);
    dropped->Delete(WordFalse);
    // A project with a map and a picture of its own, so that its deletion has to deal with both
    // references.
    auto oldProject = projects->AddNamedWithIdentifier(QStringLiteral("Alt"), G(42));
    auto oldMap = maps->AddWithIdentifier(G(33));
    oldProject->GetMapIds()->Add(oldMap->GetId());
    eight->SetProjectId(oldProject->GetId());
    oldProject->Delete(WordTrue);
    auto lent = media->AddWithIdentifier(G(52));
    const QString lentFolder = Path(QStringLiteral("lent"));
    QDir().mkpath(lentFolder);
    lent->SetMediumType(mtFolder);
    lent->SetDirectory(lentFolder);
    // Lies offline on the medium when that medium is deleted, which is the case to be recorded;
    // the first medium keeps its pictures.
    auto fourteen = pictures->AddWithIdentifier(picSingle, G(114));
    fourteen->SetImage(Write(QStringLiteral("fourteen.jpg"), "fourteenth"), jpeg, WordTrue, WordFalse);
    QFile::copy(album->Store().Pictures + QStringLiteral("fourteen.jpg"), lentFolder + QStringLiteral("/fourteen.jpg"));
    fourteen->TakeOffline(lent.Get(), QStringLiteral("fourteen.jpg"), QString(), QString());
    lent->Delete();

    // Presentations.
    auto compositions = album->GetCompositions();
    auto show = compositions->AddNamedWithIdentifier(QStringLiteral("Vortrag"), G(120));
    show->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Reisebericht")));
    show->SetConfig(1, QStringLiteral("speed=3"));
    // The same key again with another value, so the dump shows whether the entry is replaced or
    // doubled; key 7 is a separate one.
    show->SetConfig(1, QStringLiteral("speed=4"));
    show->SetConfig(7, QStringLiteral("music=on"));
    show->AddItem(one->GetId());
    // A negative number is no id of a picture added here; such items are stored beside the
    // pictures.
    show->AddItem(-1);
    show->AddItem(two->GetId());
    // Put in front of three items, it makes four, with indexes 0 to 3. The 3 in MoveItem() and
    // DeleteItem() is therefore the last place each time.
    show->InsertItem(0, five->GetId());
    show->MoveItem(3, 1);
    show->GetItem(2)->SetConfig(2, QStringLiteral("caption=Titel"));
    show->DeleteItem(3);
    // The two items are added as one batch, the other write path beside the single calls above.
    show->BeginItemUpdate();
    show->AddItem(eleven->GetId());
    show->AddItem(-2);
    show->EndItemUpdate();
    show->SetArchiveFlag(WordFalse);
    auto empty = compositions->AddWithIdentifier(G(121));
    empty->AddItem(-1);
    // Emptied but kept, whereas the next presentation is deleted while it still has an item.
    empty->ClearItems();
    auto goneShow = compositions->AddNamedWithIdentifier(QStringLiteral("Weg"), G(122));
    goneShow->AddItem(-1);
    goneShow->Delete();
    // The default presentation is not made here but comes with the album, and its identifier is
    // random; Dump() masks it by the column DefaultEntry.
    compositions->GetDefaultEntry()->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Standard")));

    // Saved searches and the search result.
    auto searches = album->GetSavedSearches();
    auto options = TOrvelaSearchOptions::Create();
    options->SetName(QStringLiteral("Sand"));
    options->SetSearchCriteria(scSearchItems);
    options->GetSearchWords()->Add(QStringLiteral("Sand"));
    options->GetProperties()->Add(QStringLiteral("Keywords"));
    options->SetDate({Day(2001, 1, 1), Day(2001, 12, 31)});
    searches->Add(options.Get());
    auto unnamed = TOrvelaSearchOptions::Create();
    // Add() gives back the saved entry, whose id is used at once to delete it, so a search without
    // a name is stored and removed.
    searches->Delete(searches->Add(unnamed.Get())->GetId());
    // Last, so that the stored result reflects the album after the changes above and not a state
    // in between.
    album->Search(options.Get());
}

// Runs an sqlite3 script on a database file; answers what it prints.
QString Sqlite(const QString& database, const QString& script)
{
    // Closing the write channel is what ends the script: sqlite3 reads standard input to its end
    // and would otherwise wait until the timeout. The option -bail stops at the first error
    // instead of going on with a half-masked copy.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), database});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function has
    // to return one. Text on standard error fails the test even when the exit code is 0.
    EXPECT_TRUE(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && errors.isEmpty())
        << errors.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first script prints, for each column, an UPDATE that turns real values between from and to
// into 'now'; the second runs these and dumps the copy. Integers and texts are left alone by
// typeof. The window is widened by 1e-6 day, about 0.09 seconds, on both sides, more than the
// rounding to nine decimals. A fixed date such as 36925.1875 lies far below it and stays.
QString AlbumDumpTest::Dump(const QString& databaseFolder, TDateTime from, TDateTime to)
{
    QString out;
    for (const QString& name : {QStringLiteral("Album.db"), QStringLiteral("Thumbnails.db")}) {
        // The masks go into a copy; the album stays as it was written.
        const QString copy = Path(QStringLiteral("dump-") + name);
        // QFile::copy() does not overwrite, so a copy from an earlier call would make it fail.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(databaseFolder + name, copy));
        // sqlite3 has no loops: a first pass writes one UPDATE per column.
        QString masks = Sqlite(
            copy, QStringLiteral("SELECT printf('UPDATE \"%w\" SET \"%w\" = ''now'' WHERE typeof(\"%w\") = ''real'' "
                                 "AND \"%w\" BETWEEN %1 AND %2;', m.name, c.name, c.name, c.name) "
                                 "FROM sqlite_master m, pragma_table_info(m.name) c "
                                 "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%';\n")
                      .arg(from - 1e-6, 0, 'f', 9)
                      .arg(to + 1e-6, 0, 'f', 9));
        // Compositions is a table of the album file, so the statement is not run on the
        // thumbnails.
        if (name == u"Album.db")
            masks += QStringLiteral("UPDATE Compositions SET UUID = 'random' WHERE DefaultEntry = 1;\n");
        // Masks and .dump go to one sqlite3 run in this order, so the dump already shows the
        // masked values.
        out += QStringLiteral("-- ") + name + u'\n' + Sqlite(copy, masks + QStringLiteral(".dump\n"));
    }
    // Paths of the temporary folder inside stored texts become $DIR; they are replaced in the
    // finished text, whatever column they stand in.
    return out.replace(dir.path(), QStringLiteral("$DIR"));
}

TEST_F(AlbumDumpTest, StoredAlbumMatchesTheRecordedDump)
{
    QProcess version;
    version.start(QStringLiteral("sqlite3"), {QStringLiteral("-version")});
    // waitForFinished() also answers false when the program could not be started, so a machine
    // without sqlite3 skips the test instead of failing it.
    if (!version.waitForFinished() || version.exitCode() != 0)
        GTEST_SKIP() << "sqlite3 is not installed";
    const QString file = Path(QStringLiteral("Probe.ova"));
    TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{71111111-2222-3333-4444-555555555555}"));
    // Taken before the album is opened; the end of the window is taken after it is closed, so what
    // Fill() stamps lies between the two.
    const TDateTime from = NXNow();
    QString warnings, databaseFolder;
    {
        ComPtr<TOrvelaDatabaseNX> album =
            TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), undo.Get(), 0, false);
        ASSERT_TRUE(album);
        // Kept for Dump(), which runs when the album object is gone.
        databaseFolder = album->Store().Database;
        Fill(album.Get());
        // Closed, and released by the end of the block, before the files are copied, so that
        // Dump() does not read a database still in use.
        album->Close();
    }
    // Anything the host was asked to show fails the test, with its text. As an EXPECT it lets the
    // comparison run as well, which helps to find the cause.
    EXPECT_TRUE(client->Shown.isEmpty()) << client->Shown.join(u'\n').toStdString();
    const QString dump = Dump(databaseFolder, from, NXNow());

    // Written before the comparison, so that the dump of a run that differs is there to look at or
    // to record.
    if (const QByteArray target = qgetenv("FOTARIUM_ALBUM_DUMP"); !target.isEmpty()) {
        QFile f(QString::fromLocal8Bit(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dump.toUtf8());
    }
    QFile recorded(testsupport::FixtureDir() + QStringLiteral("/data/AlbumDump.sql"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly)) << recorded.fileName().toStdString();
    const QString expected = QString::fromUtf8(recorded.readAll());
    // Line by line, so that a difference names its row.
    const QStringList a = expected.split(u'\n'), b = dump.split(u'\n');
    // Runs to the longer of the two, with an empty line for what the shorter lacks, so surplus
    // rows at the end are found too. ASSERT stops at the first difference; after one inserted row
    // the lines behind it would differ as well.
    for (int i = 0; i < std::max(a.size(), b.size()); ++i)
        ASSERT_EQ((i < a.size() ? a[i] : QString()).toStdString(), (i < b.size() ? b[i] : QString()).toStdString())
            << "line " << i + 1;
}

} // namespace
