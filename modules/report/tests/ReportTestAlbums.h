#pragma once
// Albums for the report module's tests: the kit's local albums, pictures made the way a
// test needs them, presentations of given items, the sqlite3 tool's view of a database,
// and a progress window that clicks its own Cancel at a given step.

#include "controls/dialogs/Progress.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "model/OrvelaLists.h"
#include "modules/report/ReportDatabase.h"
#include "platform/report/tests/ReportTestSupport.h"

#include <QProcess>

#include <functional>

namespace reporttest {

using frametest::TKitAlbums;
using frametest::TKitContent;

// Rows of a query as the sqlite3 tool prints them: fields joined by "|", Null as "NULL".
inline QStringList SqliteRows(const QString& File, const QString& Sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), QStringLiteral("-separator"),
                                        QStringLiteral("|"), QStringLiteral("-nullvalue"), QStringLiteral("NULL"), File, Sql});
    if (!p.waitForFinished(30000)) {
        ADD_FAILURE() << "sqlite3 did not finish";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

inline QString SqliteText(const QString& File, const QString& Command)
{
    return SqliteRows(File, Command).join(u'\n');
}

// A picture of the album with what the test gives; answers its id.
struct TPictureData {
    QString Title;
    Variant Latitude, Longitude;
    Variant Date;
    QStringList Keywords;
    QList<int> Tags;
    int Folder = 0, Route = 0, Project = 0;
};

inline int AddPicture(TKitAlbums& Albums, IOrvelaDatabase* Album, const TPictureData& Wanted)
{
    static int made = 0;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(10 * (made % 20), 90, 160));
    const QString file = Albums.Path(QStringLiteral("bilder/Bild %1.jpg").arg(++made));
    QDir().mkpath(QFileInfo(file).path());
    EXPECT_TRUE(testsupport::WritePicture(file, image));
    ComPtr<IOrvelaPicture> p = Album->GetPictures()->Add(picSingle);
    p->SetImage(file, platform::imaging::ImageFormatJPEG.ToString(), WordTrue, WordFalse);
    p->SetAttribute(QStringLiteral("Title"), Variant(Wanted.Title));
    if (!Wanted.Latitude.IsEmpty())
        p->SetPosition(Wanted.Latitude, Wanted.Longitude);
    if (!Wanted.Date.IsEmpty())
        p->SetAttribute(QStringLiteral("Date"), Wanted.Date);
    for (const QString& k : Wanted.Keywords)
        p->GetKeywords()->Add(k);
    for (int t : Wanted.Tags)
        p->GetTagIds()->Add(t);
    if (Wanted.Folder)
        p->SetFolderId(Wanted.Folder);
    if (Wanted.Route)
        p->SetRouteId(Wanted.Route);
    if (Wanted.Project)
        p->SetProjectId(Wanted.Project);
    p->Complete();
    p->Unlock();
    return p->GetId();
}

inline ComPtr<IOrvelaPicture> PictureOf(IOrvelaDatabase* Album, int Id)
{
    ComPtr<IOrvelaPictures> all = Album->GetPictures()->Clone(WordFalse);
    all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return all->First();
}

// A theme below Parent (0: at the top).
inline int AddTheme(IOrvelaDatabase* Album, const QString& Name, int Parent)
{
    ComPtr<IOrvelaTag> tag = Album->GetTags()->AddNamed(Name);
    if (Parent) {
        ComPtr<IOrvelaTags> parents = Album->GetTags()->Clone(WordFalse);
        parents->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Parent)));
        tag->SetParent(parents->First().Get());
    }
    tag->Unlock();
    return tag->GetId();
}

// A presentation of these item types (picture ids, citCoverPage, citMapSection).
inline ComPtr<IOrvelaComposition> AddPresentation(IOrvelaDatabase* Album, const QString& Name, const QList<int>& Items,
                                                  const std::function<void(TCoverConfig&)>& Cover = {})
{
    ComPtr<IOrvelaComposition> c = Album->GetCompositions()->AddNamed(Name);
    for (int type : Items) {
        ComPtr<IOrvelaCompositionItem> item = c->AddItem(type);
        if (type == citCoverPage) {
            TCoverConfig cover;
            if (Cover)
                Cover(cover);
            item->SetConfig(citCoverPage, cover.GetAsXML());
        } else if (type == citMapSection) {
            TCoverConfig section(QString(), ctMapSection);
            section.SetTitle(QStringLiteral("Karte"));
            item->SetConfig(citMapSection, section.GetAsXML());
        }
    }
    c->Unlock();
    return TKitAlbums::Composition(Album, Name);
}

// Gives every picture of a closed album the size of its file (the kit's host makes no
// thumbnails, which is where the import reads sizes); the album is opened again.
inline ComPtr<IOrvelaDatabase> WithPictureSizes(TKitAlbums& Albums, ComPtr<IOrvelaDatabase> Album, const QString& Name)
{
    const QString file = Albums.Path(Name);
    Albums.Close(Album);
    {
        auto store = platform::sql::Database::Open(QFileInfo(file).absolutePath() + u'/' + QFileInfo(file).completeBaseName() +
                                                   QStringLiteral("-Fotoalbum-Dateien/Datenbank/Album.db"));
        store->Execute(QStringLiteral("UPDATE Pictures SET ImageWidth = 40, ImageHeight = 30 WHERE PicType = 0"));
    }
    return Albums.Open(file, false);
}

// An album whose presentation "Liste" has 45 items: a cover, twenty pictures, a series, a
// map section, twenty pictures and two more series (of two members each). Left open.
inline ComPtr<IOrvelaDatabase> FortyFiveItems(TKitAlbums& Albums, const QString& Name)
{
    ComPtr<IOrvelaDatabase> album = Albums.New(Name);
    if (!album)
        return album;
    QList<int> items{citCoverPage};
    int number = 0;
    auto singles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++number;
            TPictureData picture;
            picture.Title = QStringLiteral("Bild %1").arg(number, 2, 10, QLatin1Char('0'));
            if (number % 2 == 0) {
                picture.Latitude = Variant(47.0 + number / 100.0);
                picture.Longitude = Variant(11.0 + number / 100.0);
            }
            items << AddPicture(Albums, album.Get(), picture);
        }
    };
    auto series = [&](const QString& Title) {
        ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create(false);
        for (int k = 1; k <= 2; ++k)
        {
            TPictureData picture;
            picture.Title = QStringLiteral("%1 Teil %2").arg(Title).arg(k);
            members->Add(AddPicture(Albums, album.Get(), picture));
        }
        ComPtr<IOrvelaPicture> s = album->GetPictures()->AddSeries(members.Get());
        s->SetAttribute(QStringLiteral("Title"), Variant(Title));
        s->Unlock();
        items << s->GetId();
    };
    singles(20);
    series(QStringLiteral("Serie A"));
    items << citMapSection;
    singles(20);
    series(QStringLiteral("Serie B"));
    series(QStringLiteral("Serie C"));
    AddPresentation(album.Get(), QStringLiteral("Liste"), items, [](TCoverConfig& Cover) {
        Cover.SetTitle(QStringLiteral("Sommer 2024"));
        Cover.SetLatitude(Variant(47.42));
        Cover.SetLongitude(Variant(10.98));
        Cover.SetLevel(2);
    });
    return WithPictureSizes(Albums, album, Name);
}

// A progress window whose Cancel is clicked at the Step-th step of its first bar (0 never).
class TCancellingProgress : public TProgress {
public:
    explicit TCancellingProgress(int Step) : TProgress(nullptr, nullptr), step_(Step) {}
    bool StepIt(int Bar) override
    {
        if (Bar == 1) {
            Descriptions << Form()->lblDescription1->text();
            if (++steps_ == step_)
                Form()->btnCancelClick();
        }
        return TProgress::StepIt(Bar);
    }
    QStringList Descriptions; // bar 1's text at each of its steps
    int Steps() const { return steps_; }

private:
    int step_;
    int steps_ = 0;
};

} // namespace reporttest
