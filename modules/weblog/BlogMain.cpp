/*
 * Turns a presentation into a ZIP package of scaled JPEG pictures and one XML document.
 * WritePackage is the outer frame: it opens the progress window, calls Run, moves the result and
 * settles the fate of the temporary folder. Run first reads the album into plans, then has jobs
 * scale the pictures on other threads, while a second callback takes the results in order and
 * writes them to the XML tree and the archive. Run sets tempFolder_ and packageFile_, and
 * DeleteTemporaryFolder relies on both. Cancelling travels as EAbort from Run up to WritePackage,
 * which turns it into false.
 */
#include "modules/weblog/BlogMain.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "common/presentation/CoverConfig.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "modules/frame/CachedPictures.h"
#include "modules/frame/ItemRunner.h"
#include "modules/frame/ModuleDialogService.h"
#include "platform/xml/XmlDom.h"
#include "platform/zip/ZipArchive.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cmath>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

const char* const SWeblog = "Weblog";
const char* const SBlogGeneratingFmt = "Generating %s";
const char* const SBlogTimeFormat = "dd.mm.yyyy hh:mm:ss";
const char* const SBlogMoveFailedFmt = "The package could not be moved to %s; it stays in %s.";

namespace {

QDateTime ToQDateTime(TDateTime T)
{
    // The count is a wall-clock time: counted without a zone, so that adding it never
    // crosses a summer-time change.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // T counts days, with the time of day as the fraction; rounding to whole milliseconds absorbs
    // the error of the binary fraction. 1.5 gives 129,600,000 ms, which is 31.12.1899 12:00.
    return base.addMSecs(std::llround(T * 86400000.0));
}

QString Number(double V)
{
    return QString::number(V, 'g', 15);
}

TKorSaveParams JpegParams()
{
    TKorSaveParams p;
    p.Compression = TKorCompressionType(0);
    p.PixelFormat = 0;
    p.Quality = 70;
    p.Transform = traNone;
    return p;
}

QByteArray Jpeg(TKorGraphic& G)
{
    TMemoryStream memory;
    G.SaveToStreamWithParams(&memory, ImageFormatJPEG, JpegParams());
    return memory.Memory();
}

// What the main thread knows of a picture item before its picture is scaled elsewhere.
struct TItemPlan {
    int Type = 0;
    bool Found = false; // a picture item whose picture is in the album
    QString Title, Description;
    Variant Latitude, Longitude, Date;
};

struct TScaled {
    bool Ok = false;
    QByteArray Full, Thumb;
    QSize ThumbSize;
};

} // namespace

QString BlogPackageName(const QDate& Date)
{
    return QStringLiteral("BLOG-") + Date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-1.zip");
}

QString BlogTime(TDateTime Time)
{
    return ToQDateTime(Time).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QSize BlogScaledSize(QSize Size, QSize Box)
{
    // A size without area would divide by zero below; it is answered with 1 x 1.
    if (Size.width() <= 0 || Size.height() <= 0)
        return QSize(1, 1);
    // The factor in single precision, as the sizes were always measured.
    const float factor = std::min(float(Box.width()) / float(Size.width()), float(Box.height()) / float(Size.height()));
    // 400 x 24 into 75 x 75 has the ratios 0.1875 and 3.125; the smaller gives 75 x 4.5, and the
    // half goes to the even 4. 4000 x 3 into 400 x 300 gives 400 x 0.3, which the last line lifts
    // to 400 x 1.
    const int w = int(std::nearbyint(double(Size.width()) * double(factor)));
    const int h = int(std::nearbyint(double(Size.height()) * double(factor)));
    return QSize(std::max(1, w), std::max(1, h));
}

bool BlogFitsOnMedium(int64_t PackageSize, int64_t FreeBytes)
{
    // Strictly below the limit: with 1000 bytes free the limit is 900, so 899 bytes fit and 900 do
    // not.
    return PackageSize < int64_t(std::trunc(0.9 * double(FreeBytes)));
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<TKorGraphic> TOutput::CachedGraphic(int Id) const
{
    return CopyCachedPicture(loader_.Get(), pictureClass_, Id);
}

void TOutput::DeleteTemporaryFolder()
{
    if (!tempFolder_.isEmpty() && QFileInfo::exists(tempFolder_))
        DeleteDirectory(tempFolder_, true);
    // This test comes before tempFolder_ is cleared: a package still inside the folder went with
    // it and loses its name, while one already moved elsewhere keeps it.
    if (packageFile_.startsWith(tempFolder_))
        packageFile_.clear();
    tempFolder_.clear();
}

// Returns false only for a cancelled run; other exceptions pass through after the clean-up. A
// failed move also ends in true, with PackageFile() still naming the old place. With neither
// TargetFolder nor KeepForBurn the package is deleted again at the end.
bool TOutput::WritePackage(QWidget* Owner, const QString& TargetFolder, TspSkinData* Skin, bool KeepForBurn,
                           const QString& FirstText, const QString& FirstUser)
{
    std::unique_ptr<TspSkinData> ownSkin;
    if (!Skin) {
        // Held outside the try block so that the skin outlives the progress window that uses it,
        // also while an exception unwinds.
        ownSkin = CreateSkinData(skinKind_, skinIndex_, skinFile_);
        Skin = ownSkin.get();
    }
    const int count = composition_ ? composition_->GetItemCount() : 0;
    packageFile_.clear();
    bool moved = true;
    try {
        auto progress = std::make_unique<TProgress>(Owner ? static_cast<QObject*>(Owner) : qApp, Skin, true,
                                                    QString::fromLatin1(SBlogGeneratingFmt).replace(QLatin1String("%s"), QString::fromLatin1(SWeblog)),
                                                    1, count + 8, ProgressBarDescription);
        if (OnProgress)
            OnProgress(*progress);
        Run(progress.get(), TargetFolder, FirstText, FirstUser);
        // The window closes before the move, so it is gone when the message box of a failed move
        // opens.
        progress.reset();
        if (!TargetFolder.isEmpty()) {
            const QString target = MakeUniqueFileName(QDir(TargetFolder).filePath(QFileInfo(packageFile_).fileName()));
            QDir().mkpath(TargetFolder);
            // Renamed where it can be, else copied whole and then removed.
            bool ok = QFile::rename(packageFile_, target);
            if (!ok && QFile::copy(packageFile_, target)) {
                ok = true;
                // The result is not needed: a file left behind here goes with the temporary
                // folder.
                QFile::remove(packageFile_);
            }
            if (ok) {
                packageFile_ = target;
            } else {
                moved = false;
                QString text = QString::fromLatin1(SBlogMoveFailedFmt);
                for (const QString& value : {QDir::toNativeSeparators(TargetFolder), QDir::toNativeSeparators(packageFile_)})
                    text.replace(text.indexOf(QLatin1String("%s")), 2, value);
                GetDialogService().MessageBox(text, mdtError, mbOK, 0, 0);
            }
        }
    } catch (const EAbort&) {
        // Unwinding has already destroyed the progress window and Run's ZIP writer before the
        // folder is deleted.
        DeleteTemporaryFolder();
        return false;
    } catch (...) {
        DeleteTemporaryFolder();
        throw;
    }
    // A package that could not be moved stays where it is; the rest of the folder goes.
    if (!TargetFolder.isEmpty() && moved)
        DeleteTemporaryFolder();
    else if (!moved)
        tempFolder_.clear();
    else if (!KeepForBurn)
        DeleteTemporaryFolder();
    return true;
}

void TOutput::Run(TProgress* Progress, const QString& TargetFolder, const QString& FirstText, const QString& FirstUser)
{
    // Advances the window by one and turns its Cancel into EAbort; without a window it does
    // nothing.
    auto step = [Progress] {
        if (Progress && !Progress->StepIt(1))
            throw EAbort();
    };
    const int count = composition_ ? composition_->GetItemCount() : 0;

    tempFolder_ = CreateTempSubdirectory();
    // Joined without a separator, so the folder name must already end in one.
    packageFile_ = tempFolder_ + BlogPackageName(QDate::currentDate());
    {
        QFile created(packageFile_); // the file is there at once: pictures without a date take its time
        if (!created.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("Cannot create %1: %2").arg(packageFile_, created.errorString()));
    }
    platform::zip::ZipWriter zip(packageFile_);
    step();

    XmlDocument doc = XmlDocument::Create(QStringLiteral("blog"));
    XmlElement root = doc.Root();
    // This entry exists before any item is handled, so pictures ahead of the first cover have a
    // place to go; a cover at index 0 fills it instead of opening another.
    XmlElement entry = root.AppendChild(QStringLiteral("blogentry"));
    entry.SetAttribute(QStringLiteral("time"), BlogTime(LocalNow()));
    if (!FirstUser.isEmpty())
        entry.SetAttribute(QStringLiteral("user"), FirstUser);
    if (!FirstText.isEmpty())
        entry.AppendChild(QStringLiteral("text"), FirstText);
    XmlElement images = entry.AppendChild(QStringLiteral("images"));
    // Both belong to the current entry and are set again when a cover opens a new one: routeOpen
    // holds until a section names a route, firstPicture until a picture's files are in the
    // archive.
    bool routeOpen = true, firstPicture = true;
    step();

    // The album is read here; the pictures are scaled on the runner's threads.
    std::vector<TItemPlan> plans(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        TItemPlan& p = plans[size_t(i)];
        ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(i);
        // A positive type is the picture's identifier in the album. Other types, like a missing
        // database, leave Found false, and the job then has nothing to scale.
        p.Type = item ? item->GetItemType() : citCoverPage;
        if (p.Type <= 0 || !database_)
            continue;
        ComPtr<IOrvelaPictures> pictures = database_->GetPictures()->Clone(WordFalse);
        pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(p.Type)));
        ComPtr<IOrvelaPicture> picture = pictures->First();
        if (!picture)
            continue;
        auto text = [&](const char* name) {
            const Variant v = picture->GetAttribute(QLatin1String(name));
            return v.IsEmpty() || v.IsNull() ? QString() : VariantToDisplayText(v);
        };
        p.Found = true;
        p.Title = text("Title");
        p.Description = text("Description");
        p.Latitude = picture->GetAttribute(QStringLiteral("GPS_Latitude"));
        p.Longitude = picture->GetAttribute(QStringLiteral("GPS_Longitude"));
        p.Date = picture->GetAttribute(QStringLiteral("Date"));
    }
    step();

    std::atomic<int> inMemory{0};
    peak_ = 0;
    std::atomic<int> peak{0};
    TItemRunner runner(Threads);
    runner.SetProgress(Progress, 1);
    runner.SetLookAhead(runner.ThreadCount() * 2);
    // Runs on several threads at once. It only reads plans, which no longer changes, and leaves
    // the XML tree and the archive to done.
    const std::function<TScaled(int)> job = [&](int Index) {
        TScaled r;
        const TItemPlan& p = plans[size_t(Index)];
        if (!p.Found)
            return r;
        std::unique_ptr<TKorGraphic> picture = CachedGraphic(p.Type);
        if (!picture || picture->GetEmpty())
            return r;
        const int now = ++inMemory;
        int seen = peak.load();
        // Raises the peak without a lock. A failed exchange reloads seen: with now 5 and seen 3,
        // another thread storing 6 ends the loop, while one storing 4 brings a new attempt.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Takes the picture out of the count on every way out of the job, an exception included.
        // JPEG data waiting to be added is not counted.
        struct TLeave {
            std::atomic<int>& N;
            ~TLeave() { --N; }
        } leave{inMemory};
        const QSize full = BlogScaledSize(QSize(picture->GetWidth(), picture->GetHeight()), QSize(400, 300));
        picture->Resize(full.width(), full.height());
        // Encoded before the second Resize, because the thumbnail is made from the same object. A
        // 4000 x 3000 picture becomes 400 x 300 and then 75 x 56 (56.25 rounded).
        r.Full = Jpeg(*picture);
        r.ThumbSize = BlogScaledSize(full, QSize(75, 75));
        picture->Resize(r.ThumbSize.width(), r.ThumbSize.height());
        r.Thumb = Jpeg(*picture);
        r.Ok = true;
        return r;
    };
    // Needs the results in presentation order, because entry, images, routeOpen and firstPicture
    // carry over from one item to the next.
    const std::function<void(int, TScaled&)> done = [&](int Index, TScaled& r) {
        const TItemPlan& p = plans[size_t(Index)];
        if (p.Type == citCoverPage) {
            if (Index > 0) {
                entry = root.AppendChild(QStringLiteral("blogentry"));
                images = entry.AppendChild(QStringLiteral("images"));
                routeOpen = true;
                firstPicture = true;
            }
            const TCoverConfig cover(composition_->GetItem(Index)->GetConfig(citCoverPage), ctNone);
            if (!cover.Title.isEmpty())
                entry.SetAttribute(QStringLiteral("user"), cover.Title);
            if (!cover.Description.isEmpty())
                entry.AppendChild(QStringLiteral("text"), cover.Description);
            // Stands unless the entry's first written picture has a date, which then replaces it.
            entry.SetAttribute(QStringLiteral("time"), BlogTime(LocalNow()));
        } else if (p.Type == citMapSection) {
            if (!routeOpen)
                return;
            const TCoverConfig section(composition_->GetItem(Index)->GetConfig(citMapSection), ctMapSection);
            if (!section.MapSection || section.MapSection->Route.IsNull())
                return;
            XmlElement route = entry.AppendChild(QStringLiteral("route"));
            // Closed as soon as a section names a route, even if that route is not found and its
            // element stays empty. A section without a route leaves it open for a later one.
            routeOpen = false;
            ComPtr<IOrvelaRoutes> routes = database_ ? database_->GetRoutes()->Clone(WordFalse) : nullptr;
            if (!routes)
                return;
            routes->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(section.MapSection->Route.ToString()));
            ComPtr<IOrvelaRoute> first = routes->First();
            ComPtr<IOrvelaWaypoints> points = first ? first->GetWaypoints() : nullptr;
            for (int w = 0; points && w < points->GetCount(); ++w) {
                QString name, comment;
                double lat = 0, lon = 0, alt = 0;
                TDateTime when = 0;
                points->GetWaypoint(w, name, comment, lat, lon, alt, when);
                XmlElement point = route.AppendChild(QStringLiteral("point"));
                point.SetAttribute(QStringLiteral("time"), BlogTime(when));
                point.SetAttribute(QStringLiteral("lat"), Number(lat));
                point.SetAttribute(QStringLiteral("lon"), Number(lon));
                if (!name.isEmpty())
                    point.SetAttribute(QStringLiteral("name"), name);
            }
        } else if (p.Found) {
            XmlElement image = images.AppendChild(QStringLiteral("image"));
            image.SetAttribute(QStringLiteral("time"),
                               QFileInfo(packageFile_).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            if (Progress)
                Progress->SetDescription(1, p.Title);
            if (!p.Title.isEmpty())
                image.SetAttribute(QStringLiteral("name"), p.Title);
            if (!p.Latitude.IsEmpty() && !p.Latitude.IsNull())
                image.SetAttribute(QStringLiteral("lat"), Number(p.Latitude.AsDouble()));
            if (!p.Longitude.IsEmpty() && !p.Longitude.IsNull())
                image.SetAttribute(QStringLiteral("lon"), Number(p.Longitude.AsDouble()));
            if (firstPicture)
                image.SetAttribute(QStringLiteral("pote"), QStringLiteral("true"));
            if (!r.Ok)
                return; // the element stays as far as it was written
            // Named by position in the presentation, not by a count of pictures: after a cover at
            // 0 the first picture is "1.jpg" and "1_thm.jpg".
            const QString full = QStringLiteral("%1.jpg").arg(Index);
            const QString thumb = QStringLiteral("%1_thm.jpg").arg(Index);
            zip.AddData(full, r.Full);
            image.SetAttribute(QStringLiteral("file"), full);
            zip.AddData(thumb, r.Thumb);
            image.SetAttribute(QStringLiteral("thumb"), thumb);
            image.SetAttribute(QStringLiteral("thumb-width"), QString::number(r.ThumbSize.width()));
            image.SetAttribute(QStringLiteral("thumb-height"), QString::number(r.ThumbSize.height()));
            image.AppendChild(QStringLiteral("description"), p.Description);
            r = TScaled(); // handed over: its memory goes now
            if (!p.Date.IsEmpty() && !p.Date.IsNull()) {
                const QString time = BlogTime(p.Date.AsDouble());
                image.SetAttribute(QStringLiteral("time"), time);
                if (firstPicture)
                    entry.SetAttribute(QStringLiteral("time"), time);
            }
            // Reached only when the picture's files were written, so after one that failed the
            // next can still give the entry its time.
            firstPicture = false;
        }
    };
    if (!runner.Run<TScaled>(count, job, done))
        throw EAbort();
    peak_ = peak.load();

    platform::xml::XmlWriteOptions options;
    options.DeclareEncoding = false;
    // Goes in last, because the tree is complete only after the final item. Without a declared
    // encoding XML is read as UTF-8.
    zip.AddData(QStringLiteral("blog.xml"), doc.Save(options));
    zip.Close();
    step();
    Q_UNUSED(TargetFolder);
}
