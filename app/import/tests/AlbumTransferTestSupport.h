/*
 * Builds two albums in a temporary folder, fills the source with nested categories, pictures, a
 * series and a presentation, and leaves the target empty for a transfer to fill. Tests judge the
 * result on two ways: through the model, where the look-ups clear a collection's filter before
 * they search it, and through a separate sqlite3 process that reads the album's database
 * read-only. The fixture keeps the ids of the objects it creates, so a test can ask for exactly
 * those afterwards. A scripted progress stands in for the user and refuses a chosen step, which
 * lets a test stop a transfer at a known point.
 */
#pragma once
// The album transfer tests' own: two real local albums in a temporary folder, the source
// filled through the album model, a progress whose Cancel is scripted, and look-ups of
// the results through the model and through sqlite3.

#include "app/import/AlbumTransfer.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/Progress.h"
#include "model/OrvelaLists.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace transfertest {

using namespace cattest;

// The rows sqlite3 answers for a query on an album's database, "|" between columns.
inline QStringList Query(const QString& AlbumFile, const QString& Sql)
{
    const QFileInfo album(AlbumFile);
    QString file;
    // The database lies in a subfolder named after its album, so the path is matched against the
    // base name and a dash: for Source.ova a path with "Source-" in it counts, which keeps
    // Target.ova's database in the same folder apart. With several matches the last one found is
    // taken.
    QDirIterator it(album.absolutePath(), {QStringLiteral("Album.db")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.contains(album.completeBaseName() + QStringLiteral("-")))
            file = f;
    }
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, Sql});
    // Waits without a time limit; the exit code and the output below are complete only after the
    // process has ended.
    p.waitForFinished(-1);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // Empty lines are dropped, so a query without rows gives an empty list, and a row whose single
    // column is empty does not appear either.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}


// A progress without a window whose Cancel is pressed at a scripted step of a bar.
class TScriptedProgress : public TProgress {
public:
    TScriptedProgress() : TProgress(nullptr, TWithoutWindow{}) {}
    // Follows bar 1 when the caller sets it directly instead of stepping it. The count of bar 2
    // starts again, since a new position of bar 1 begins a new round of bar 2.
    void SetPosition(int Bar, int Value) override
    {
        if (Bar == 1) {
            bar1Steps = Value;
            bar2Steps = 0;
        }
    }
    // A false result is the pressed Cancel. With CancelInStep1 = 2 and CancelAtStep2 = 3 the third
    // step of bar 2 made while bar 1 stands at 2 returns false, and so do further ones at that
    // position.
    bool StepIt(int Bar) override
    {
        if (Bar == 1)
            ++bar1Steps;
        // The order of the conditions matters: bar2Steps is raised only when bar 1 already stands
        // at the scripted position, so steps of earlier rounds do not count.
        if (Bar == 2 && bar1Steps == CancelInStep1 && ++bar2Steps >= CancelAtStep2)
            return false;
        return true;
    }
    int CancelInStep1 = -1; // the bar 1 position in which Cancel is pressed
    // The step of bar 2, counted from 1, that is refused; 0 refuses the first one just as 1 does.
    int CancelAtStep2 = 0;
    int bar1Steps = 0;
    int bar2Steps = 0;
};

// Gives an empty array for a file that cannot be opened. Two unreadable files therefore compare
// equal, so a test that compares hashes should also check that one is not empty.
inline QByteArray Sha256(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

inline QString Name(const Variant& V)
{
    return VariantToDisplayText(V);
}

// Searches a clone, so the filter of the caller's collection stays as it was. Clearing first
// leaves the id as the sole condition; without a match the result is a null pointer.
template <class TColl>
auto Find(const ComPtr<TColl>& Collection, int Id)
{
    auto clone = Collection->Clone(false);
    clone->GetFilter()->Clear();
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return clone->First();
}

// Names of the children of a category, in order.
template <class TObj>
QStringList ChildNames(TObj* Category)
{
    QStringList names;
    auto children = Category->GetChildren();
    // A filter left on the children would hide some of them from the list.
    children->GetFilter()->Clear();
    for (auto c = children->First(); c; c = children->Next())
        names << Name(c->GetAttribute(QStringLiteral("Name")));
    return names;
}

template <class TColl>
QStringList TopNames(const ComPtr<TColl>& Collection)
{
    auto clone = Collection->Clone(false);
    clone->GetFilter()->Clear();
    // A null parent selects the top level, so nested categories such as "Alps" below "Trips" are
    // left out.
    clone->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    QStringList names;
    for (auto c = clone->First(); c; c = clone->Next())
        names << Name(c->GetAttribute(QStringLiteral("Name")));
    return names;
}

// Compares display names one by one and returns the first match in the collection's order; the
// same name on a deeper level is not found.
template <class TColl>
auto TopNamed(const ComPtr<TColl>& Collection, const QString& Wanted)
{
    auto clone = Collection->Clone(false);
    clone->GetFilter()->Clear();
    clone->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    for (auto c = clone->First(); c; c = clone->Next())
        if (Name(c->GetAttribute(QStringLiteral("Name"))) == Wanted)
            return c;
    // A null pointer of the type First() returns. Both return statements need the same type, or
    // the deduced return type would not compile.
    return decltype(clone->First())();
}

// Looks at direct children only; for a deeper category call it again on the result.
template <class TObj>
auto ChildNamed(TObj* Parent, const QString& Wanted)
{
    auto children = Parent->GetChildren();
    children->GetFilter()->Clear();
    for (auto c = children->First(); c; c = children->Next())
        if (Name(c->GetAttribute(QStringLiteral("Name"))) == Wanted)
            return c;
    return decltype(children->First())();
}

// The list holds its own references, so the pictures stay usable after the clone is gone.
inline std::vector<ComPtr<IOrvelaPicture>> AllPictures(IOrvelaDatabase* Db)
{
    ComPtr<IOrvelaPictures> all = Db->GetPictures()->Clone(false);
    all->GetFilter()->Clear();
    std::vector<ComPtr<IOrvelaPicture>> list;
    for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
        list.push_back(p);
    return list;
}

// Walks the whole album on each call and takes the first of several pictures with the same title.
inline ComPtr<IOrvelaPicture> PictureTitled(IOrvelaDatabase* Db, const QString& Title)
{
    for (const ComPtr<IOrvelaPicture>& p : AllPictures(Db))
        if (Name(p->GetAttribute(QStringLiteral("Title"))) == Title)
            return p;
    return {};
}

// Stamp and Prefix belong together: 09:30:12 on 2007-05-14 appears in the prefix to the minute,
// without the seconds. Change both or neither.
inline const QDateTime Stamp(QDate(2007, 5, 14), QTime(9, 30, 12));
inline const QString Prefix = QStringLiteral("[Import 2007-05-14 09:30]");

class AlbumTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = albums.New(QStringLiteral("Source.ova"));
        target = albums.New(QStringLiteral("Target.ova"));
        // Ends SetUp here when an album is missing, because Fill uses source without a check.
        ASSERT_TRUE(source && target);
        Fill();
    }
    void TearDown() override
    {
        // The references go before the albums are closed, so that no pointer of the fixture
        // outlives its album.
        source.Reset();
        target.Reset();
        albums.CloseAll();
    }

    // The format is passed explicitly and not taken from the name, so a name with another ending
    // works too, as "note.wav" does below.
    QString MakeJpeg(const QString& Name, QRgb Color)
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Color);
        const QString file = albums.dir.filePath(Name);
        EXPECT_TRUE(image.save(file, "JPEG"));
        return file;
    }
    // The picture comes back with image and title set; the caller adds the rest and then calls
    // Unlock, as Fill does.
    ComPtr<IOrvelaPicture> AddPicture(const QString& Title, QRgb Color, bool WithOriginal = false)
    {
        ComPtr<IOrvelaPicture> p = source->GetPictures()->Add(0);
        // The "-org" file goes in first, so the file named after the title is the one set last.
        // The two differ in colour and can be told apart.
        if (WithOriginal)
            p->SetImage(MakeJpeg(Title + QStringLiteral("-org.jpg"), qRgb(1, 2, 3)), QStringLiteral("JPEG"), WordTrue,
                        WordFalse);
        p->SetImage(MakeJpeg(Title + QStringLiteral(".jpg"), Color), QStringLiteral("JPEG"), WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        p->Complete();
        return p;
    }

    void Fill()
    {
        // Four nested trees.
        ComPtr<IOrvelaFolder> f1 = AddFolder(source.Get(), QStringLiteral("Trips"));
        f1->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("All trips")));
        ComPtr<IOrvelaFolder> f2 = AddFolder(source.Get(), QStringLiteral("Alps"), f1.Get());
        ComPtr<IOrvelaTag> t1 = AddTheme(source.Get(), QStringLiteral("Nature"));
        ComPtr<IOrvelaTag> t2 = AddTheme(source.Get(), QStringLiteral("Lakes"), t1.Get(), QStringLiteral("Water"));
        ComPtr<IOrvelaRoute> r1 = AddRoute(source.Get(), QStringLiteral("Tour"));
        ComPtr<IOrvelaRoute> r2 = AddRoute(source.Get(), QStringLiteral("Day 1"), r1.Get());
        ComPtr<IOrvelaProject> j1 = AddProject(source.Get(), QStringLiteral("Book"));
        ComPtr<IOrvelaProject> j2 = AddProject(source.Get(), QStringLiteral("Chapter"), j1.Get());
        ComPtr<IOrvelaWaypoints> w = r2->GetWaypoints();
        // Brackets the thousand additions as one update of the list.
        w->BeginUpdate();
        // Each value depends on i, so a lost or swapped waypoint shows. The last one, i = 999, is
        // "P999" at 47.0999, 10.9001 with 1499 and 39000.69375; the times lie one minute apart, a
        // day having 1440.
        for (int i = 0; i < 1000; ++i)
            w->Add(QStringLiteral("P%1").arg(i), QStringLiteral("c%1").arg(i), 47.0 + i * 1e-4, 11.0 - i * 1e-4,
                   500 + i, 39000.0 + i / 1440.0);
        w->EndUpdate();
        f1->Unlock(); f2->Unlock(); t1->Unlock(); t2->Unlock(); r1->Unlock(); r2->Unlock(); j1->Unlock(); j2->Unlock();
        folderAlps = f2->GetId();
        themeLakes = t2->GetId();

        ComPtr<IOrvelaPicture> single = AddPicture(QStringLiteral("Lake"), qRgb(10, 200, 30), true);
        // The audio file holds JPEG bytes under a .wav name; for a transfer that copies files the
        // content does not matter.
        single->SetAudio(MakeJpeg(QStringLiteral("note.wav"), qRgb(9, 9, 9)));
        // This picture is attached to the lower category of all four trees, so carrying it over
        // needs the parents as well.
        single->SetFolderId(f2->GetId());
        single->GetTagIds()->Add(t2->GetId());
        single->SetRouteId(r2->GetId());
        single->SetProjectId(j2->GetId());
        single->GetKeywords()->Add(QStringLiteral("blue"));
        single->GetKeywords()->Add(QStringLiteral("cold"));
        single->Unlock();
        singleId = single->GetId();

        ComPtr<IOrvelaPicture> m1 = AddPicture(QStringLiteral("Member 1"), qRgb(200, 0, 0));
        ComPtr<IOrvelaPicture> m2 = AddPicture(QStringLiteral("Member 2"), qRgb(0, 0, 200));
        // Member 1 gets a folder and member 2 none, which gives the series members different
        // assignments.
        m1->SetFolderId(f1->GetId());
        m1->Unlock();
        m2->Unlock();
        member1 = m1->GetId();
        member2 = m2->GetId();
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        ids->Add(member1);
        ids->Add(member2);
        ComPtr<IOrvelaPicture> series = source->GetPictures()->AddSeries(ids.Get());
        series->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Series")));
        series->Unlock();
        seriesId = series->GetId();

        // A presentation with a cover, a map section, the single picture and a series member.
        ComPtr<IOrvelaComposition> show = source->GetCompositions()->AddNamed(QStringLiteral("Show"));
        show->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Evening")));
        show->SetConfig(3, QStringLiteral("<cfg map=\"17\"/>"));
        // Negative numbers add items without a picture, -1 the cover and -2 the map section; the
        // items after them take picture ids.
        show->AddItem(-1)->SetConfig(3, QStringLiteral("cover text"));
        show->AddItem(-2);
        show->AddItem(singleId);
        show->AddItem(member2);
        show->Unlock();
    }

    // Declared before the references below, so it is destroyed after them.
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> source, target;
    // Ids in the source album, 0 until Fill has run.
    int folderAlps = 0, themeLakes = 0, singleId = 0, member1 = 0, member2 = 0, seriesId = 0;
};

} // namespace transfertest
