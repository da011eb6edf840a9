/*
 * Gives the host a map's files as a local folder and sends changed ones back to the server. Each
 * map object uses one folder entry of the disk cache, which it locks at the first fetch and gives
 * up when it is deleted or destroyed. The entry's stamp is compared with the file date in the
 * map's record to decide whether to download. Transfers run on several threads, while progress is
 * reported on the calling thread. Changes go to the server first and reach the local record after
 * that.
 */
#include "modules/dbserver/ServerMaps.h"

#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/ServerTransfers.h"
#include "platform/net/HttpClient.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvelasrv {

namespace {

QString AccessText(const QString& Response)
{
    QString t = QString::fromLatin1(SBinaryAccessError);
    // Each pass fills the first "%s" left, so the order of the parts is the order of the
    // placeholders. The response comes last, so a "%s" inside it stays as it is.
    for (const QString& part : {QStringLiteral("Get"), QStringLiteral("CheckCache"), Response})
        t.replace(t.indexOf(QLatin1String("%s")), 2, part);
    return t;
}

} // namespace

// Each file is loaded into a hidden part file beside its target, such as ".map.htm.part" for
// "map.htm", and the targets are replaced only when all transfers have succeeded. A failed or
// cancelled transfer therefore leaves the old files in place. On a cancel it raises EAbort,
// otherwise an exception with the first error.
void DownloadAll(const platform::net::HttpClient& Model, const std::vector<std::pair<QString, QString>>& Files,
                 int Threads, const std::function<bool(int Done, int Total)>& Progress)
{
    std::vector<QString> temps(Files.size());
    for (size_t i = 0; i < Files.size(); ++i)
        temps[i] = QFileInfo(Files[i].second).absolutePath() + QStringLiteral("/.") +
                   QFileInfo(Files[i].second).fileName() + QStringLiteral(".part");
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false}, cancelled{false};
    std::mutex m;
    std::condition_variable wake;
    int finished = 0;
    QString failure;
    const auto work = [&] {
        // Each worker has a client of its own with the model's settings, so no connection state is
        // shared between threads.
        platform::net::HttpClient http;
        http.SetProxy(Model.Proxy());
        http.SetTimeoutMs(Model.TimeoutMs());
        http.SetCaFile(Model.CaFile());
        // A Cancel on the calling thread ends the running transfers too.
        http.OnProgress = [&cancelled](int64_t, int64_t) { return !cancelled; };
        // The failure flag is tested before an index is claimed, so after an error no new file is
        // started. Each claimed index below the size belongs to one worker alone; counting past
        // the end does no harm.
        for (size_t i; !failed && (i = next++) < Files.size();) {
            QString error;
            try {
                QFile f(temps[i]);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    error = f.errorString();
                else {
                    const platform::net::HttpResponse r = http.GetToFile(Files[i].first, f);
                    if (r.Status != 200)
                        error = r.StatusText();
                    else if (!f.flush())
                        error = f.errorString();
                }
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole process, so it
                // becomes an error text here.
                error = QString::fromUtf8(e.what());
            }
            {
                std::lock_guard<std::mutex> g(m);
                // Only the first failure sets the text; errors that follow from it or from a
                // cancel do not replace it.
                if (!error.isEmpty() && !failed.exchange(true))
                    failure = error;
                // Failed files count too, so this is the number of files dealt with, not of those
                // loaded.
                ++finished;
            }
            wake.notify_all();
        }
    };
    // Never more threads than files and at least one: 8 threads for 3 files give 3, and an empty
    // list gives one worker that ends at once.
    const int n = std::max(1, std::min<int>(Threads, int(Files.size())));
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
        pool.emplace_back(work);
    // The calling thread reports each finished file while the workers transfer.
    {
        // Starting at -1 makes the first pass report 0 files at once, before any transfer has
        // ended.
        int reported = -1;
        std::unique_lock<std::mutex> l(m);
        for (;;) {
            wake.wait_for(l, std::chrono::milliseconds(200), [&] { return finished != reported; });
            // Decided under the mutex together with the count about to be reported. A file that
            // finishes during the callback is then seen in the next pass, and a complete run ends
            // with a report of the full total.
            const bool over = finished == int(Files.size()) || (failed && next >= Files.size());
            if (finished != reported && Progress) {
                reported = finished;
                // The callback runs without the mutex, so workers can record their results however
                // long it takes.
                l.unlock();
                const bool go = Progress(reported, int(Files.size()));
                l.lock();
                if (!go) {
                    // The first flag makes running transfers stop through OnProgress, the second
                    // keeps the workers from starting further files.
                    cancelled = true;
                    failed = true;
                    break;
                }
            }
            if (over || failed)
                break;
        }
    }
    // The workers use the local variables above and write the part files, so they must have ended
    // before anything is renamed, removed or returned.
    for (std::thread& t : pool)
        t.join();
    if (!failed)
        for (size_t i = 0; i < Files.size(); ++i) {
            // QFile::rename does not overwrite an existing file, so the old one has to go first.
            QFile::remove(Files[i].second);
            if (!QFile::rename(temps[i], Files[i].second)) {
                failed = true;
                failure = QStringLiteral("Cannot write \"%1\"").arg(Files[i].second);
                break;
            }
        }
    if (failed) {
        // Part files already renamed no longer exist under these names, and removing them again
        // has no effect.
        for (const QString& t : temps)
            QFile::remove(t);
        if (cancelled)
            throw EAbort();
        throw Exception(AccessText(failure));
    }
}

// ---------------------------------------------------------------------------------------
// The collection

std::vector<int64_t> TOrvelaMapsSrv::List(IOrvelaFilter* Filter)
{
    return Db()->Services().Maps().listIds(Db()->Session(), orvelasoap::FilterToBaseFilter(Filter));
}

ComPtr<IOrvelaMap> TOrvelaMapsSrv::Make(int64_t& Id)
{
    return ComPtr<IOrvelaMap>(new TOrvelaMapSrv(Db().Counted(), Db()->Services().Maps().getById(Db()->Session(), Id), 0));
}

ComPtr<IOrvelaMap> TOrvelaMapsSrv::CreateOnServer(const QString& Uuid)
{
    return ComPtr<IOrvelaMap>(new TOrvelaMapSrv(Db().Counted(), Db()->Services().Maps().createPending(Db()->Session(), Uuid), 1));
}

// ---------------------------------------------------------------------------------------
// The map object

TOrvelaMapSrv::~TOrvelaMapSrv()
{
    // An exception leaving a destructor would end the process, and Unlock can raise.
    try {
        GiveUp();
    } catch (...) {
    }
}

// Gives back this object's one lock. The flag is cleared first, so a second call, such as the
// destructor's after Delete, does nothing. FindEntry is used because GetEntry would create an
// entry just to unlock it.
void TOrvelaMapSrv::GiveUp()
{
    if (!held_)
        return;
    held_ = false;
    if (TFileCache* c = db_->Cache())
        if (TFileCacheEntry* e = c->FindEntry(CacheKey()))
            e->Unlock();
}

Variant TOrvelaMapSrv::GetOption(const QString& Name)
{
    return db_->Run([&]() -> Variant {
        const QString n = NormalizeName(Name);
        if (n != u"PRIVATEUSE")
            RaiseInvalidOptionName(n);
        return Variant(record_.privateUse);
    });
}

void TOrvelaMapSrv::SetOption(const QString& Name, const Variant& Value)
{
    Change(0, Variant(), [&] {
        const QString n = NormalizeName(Name);
        if (n != u"PRIVATEUSE")
            RaiseInvalidOptionName(n);
        const bool v = orvelasoap::VariantToSoapBoolean(Value);
        // The record follows only once the server call has returned, so a call that raises leaves
        // the old value.
        Port().setPrivateUse(db_->Session(), record_.id, v);
        record_.privateUse = v;
    });
}

Variant TOrvelaMapSrv::GetAttribute(const QString& Name)
{
    // A map has no attributes, so every name ends in the error. The lambda returns no value and
    // relies on that call not coming back.
    return db_->Run([&]() -> Variant { RaiseInvalidAttributeName(NormalizeName(Name)); });
}

void TOrvelaMapSrv::SetAttribute(const QString& Name, const Variant&)
{
    Change(0, Variant(), [&] { RaiseInvalidAttributeName(NormalizeName(Name)); });
}

// Returns the map's cache folder and downloads the files first when the server's are newer. The
// lock stays after the call, so the cache cannot purge the folder while the host uses it.
QString TOrvelaMapSrv::FetchFiles()
{
    TFileCache* cache = db_->Cache();
    if (!cache)
        throw Exception(QStringLiteral("The album is closed."));
    TFileCacheEntry* e = cache->GetEntry(CacheKey());
    const QString folder = cache->Folder() + e->GetFolderName();
    // One lock per object, however often the files are asked for, to match the single Unlock in
    // GiveUp.
    if (!held_) {
        e->Lock();
        held_ = true;
    }
    // Equal dates count as current: a stamp of 45000.5 needs no download for a file date of
    // 45000.5, but does for 45000.75. Without a file date nothing is fetched.
    if (!record_.fileDate || e->GetTimeStamp() >= *record_.fileDate)
        return folder;
    std::vector<std::pair<QString, QString>> files;
    for (const QString& name : Port().fileNames(db_->Session(), record_.id)) {
        // The name becomes part of a local path, so it is checked before it is joined to the
        // folder. One refused name stops the fetch before any download starts.
        if (!IsPlainServerFileName(name))
            throw Exception(QString::fromLatin1(SNoPlainServerName).arg(name.left(80)));
        files.emplace_back(Port().getDownloadURL(db_->Session(), record_.id, name), folder + name);
    }
    TFilesProgress progress(db_->Connection()->Client(), QStringLiteral("Loading the map's files"), int(files.size()));
    DownloadAll(db_->Connection()->Http(), files, TransferThreads(db_->Connection()->Descriptor().MaxTransfers),
                [&progress](int Done, int) { return progress.Step(Done); });
    // Stamped with the server's date, not the local time, as the next comparison is with that
    // date. After a failed download this line is not reached, so the next call tries again.
    e->Update(*record_.fileDate);
    return folder;
}

QString TOrvelaMapSrv::GetMapConfig()
{
    return db_->Run([&] {
        // The files are brought up to date first, so they are in place when the host gets the
        // configuration.
        FetchFiles();
        return record_.mapConfig;
    });
}

QString TOrvelaMapSrv::GetFilesFolder()
{
    return db_->Run([&] { return FetchFiles(); });
}

void TOrvelaMapSrv::SetScope(WordBool Has, TDateTime FirstDay, TDateTime LastDay)
{
    Change(0, Variant(), [&] {
        const bool has = IsTrue(Has);
        const orvelasoap::SoapDateTime first = has ? orvelasoap::SoapDateTime(FirstDay) : orvelasoap::SoapDateTime();
        const orvelasoap::SoapDateTime last = has ? orvelasoap::SoapDateTime(LastDay) : orvelasoap::SoapDateTime();
        Port().setScope(db_->Session(), record_.id, has, first, last);
        // Without a scope the record keeps its former days, so they mean something only while
        // hasScope is true.
        record_.hasScope = has;
        if (has) {
            record_.firstDay = first;
            record_.lastDay = last;
        }
    });
}

// With an empty MapConfig the server is only told the absolute MapFile and nothing is uploaded.
// Otherwise it gets the relative configuration and every file in the cache folder. FetchFiles
// comes first because it also takes the lock that keeps the folder from being purged meanwhile.
void TOrvelaMapSrv::SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList*)
{
    db_->Run([&] {
        db_->CheckWritable();
        FetchFiles();
        TFileCache* cache = db_->Cache();
        TFileCacheEntry* e = cache->GetEntry(CacheKey());
        // What the host copied into the folder is what the map holds now.
        e->Update(0);
        // A copy, because Reread may already have replaced the record's date when a later step
        // fails.
        const orvelasoap::SoapDateTime previous = record_.fileDate;
        try {
            if (MapConfig.isEmpty())
                Port().setConfigAbsolut(db_->Session(), record_.id, MapFile);
            else
                Port().setConfigRelative(db_->Session(), record_.id, MapConfig);
            if (!MapConfig.isEmpty()) {
                const QString folder = cache->Folder() + e->GetFolderName();
                std::vector<TUploadForm> forms;
                for (const QString& name : e->GetFileList())
                    forms.push_back({Port().getUploadURL(db_->Session(), record_.id, name), QStringLiteral("MapFile"),
                                     folder + name, name, {}});
                TFilesProgress progress(db_->Connection()->Client(), QStringLiteral("Uploading the map's files"),
                                        int(forms.size()));
                UploadAll(db_->Connection()->Http(), forms, TransferThreads(db_->Connection()->Descriptor().MaxTransfers),
                          [&progress](int Done, int) { return progress.Step(Done); });
            }
            // The uploads can give the map a new file date. Stamping the entry with the date read
            // back keeps the next FetchFiles from downloading the same files again.
            Reread();
            e->Update(record_.fileDate.value_or(0));
        } catch (...) {
            // Puts back the earlier server date in place of the local time set above, so a later
            // file date on the server still leads to a download.
            e->Update(previous.value_or(0));
            throw;
        }
        db_->AfterChange();
    });
}

void TOrvelaMapSrv::Complete()
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().complete(db_->Session(), record_.id);
        db_->AfterChange();
    });
}

void TOrvelaMapSrv::Delete()
{
    db_->Run([&] {
        db_->CheckWritable();
        // The own lock has to go first, as the cache refuses to delete a locked entry. If another
        // object still holds one, the error comes before the server is asked to delete the map.
        GiveUp();
        if (TFileCache* c = db_->Cache())
            if (c->FindEntry(CacheKey()))
                c->Delete(CacheKey());
        Port().delete_(db_->Session(), record_.id);
        MarkDeleted();
        db_->AfterChange();
    });
}

} // namespace orvelasrv
