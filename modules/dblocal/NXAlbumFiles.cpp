/*
 * Creates, opens and closes a local album on disk. Creation has two stages: CreateLocalAlbumFiles
 * makes the folders, album file and empty database, and FinishNewAlbum fills the settings row once
 * a store is open on them. OpenLocalAlbumStore locks the album file, resolves the folders,
 * connects to the database and, if the album can be written, takes a safety backup. The store's
 * BackupNumber links the later steps: the first NotifyModified rotates the backup into the kept
 * ones, while Close deletes it if no change was reported.
 */
#include "modules/dblocal/NXAlbumFiles.h"

#include "common/base/NXUtils.h"
#include "modules/dblocal/NXBackup.h"
#include "modules/dblocal/NXSchema.h"
#include "modules/dblocal/NXSession.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <sys/file.h>
#include <utility>

using platform::sql::Database;
using platform::sql::Table;
using platform::sql::Value;

namespace {

// Holds the one probe shared by the setter and the check below, made on first use. While it is an
// empty function, the default probe is used.
TWritableProbe& WritableProbe()
{
    static TWritableProbe probe;
    return probe;
}

bool DefaultWritableProbe(const QString& folder)
{
    const QString name = MakeUniqueFileName(QDir(folder).filePath(QStringLiteral("dummy.ova")));
    QFile f(name);
    // NewOnly refuses a file that already exists, so nothing is overwritten even if another
    // program takes the name after it was chosen.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.close();
    // A folder in which files can be made but not removed counts as not writable.
    return f.remove();
}

QString NativeFolder(const QString& folder)
{
    return QDir::toNativeSeparators(folder);
}

// Creates the folder made unique; answers it with a trailing "/".
QString CreateUniqueFolder(const QString& folder)
{
    const QString name = MakeUniqueDirectoryName(QDir::cleanPath(folder));
    // mkdir makes the last level only, so the parent must exist. It also fails if the folder has
    // appeared in the meantime, so a folder made by someone else is not taken over.
    if (!QDir().mkdir(name))
        throw EOSError(FormatMessage(QStringLiteral("Cannot create folder %s."), {NativeFolder(name)}), errno);
    return IncludeTrailingDelimiter(name);
}

} // namespace

TWritableProbe SetAlbumWritableProbe(TWritableProbe probe)
{
    // Answers the probe that was set before, so a test can put it back afterwards; an empty
    // function restores the default.
    return std::exchange(WritableProbe(), std::move(probe));
}

bool IsAlbumFolderWritable(const QString& folder)
{
    return WritableProbe() ? WritableProbe()(folder) : DefaultWritableProbe(folder);
}

// ---------------------------------------------------------------------------------------
// Album file

void WriteAlbumFile(const QString& fileName, const TAlbumFileFolders& folders)
{
    platform::xml::XmlDocument doc = platform::xml::XmlDocument::Create(QStringLiteral("OrvelaDatabase"));
    platform::xml::XmlElement root = doc.Root();
    root.SetAttribute(QStringLiteral("DBType"), QStringLiteral("NEXUS"));
    platform::xml::XmlElement options = root.AppendChild(QStringLiteral("Options"));
    // The folder names go through EscapeText here and through UnescapeText in ReadAlbumFile, so
    // the two sides have to change together.
    options.SetAttribute(QStringLiteral("DirGeneral"), EscapeText(folders.DirGeneral));
    options.SetAttribute(QStringLiteral("DirDatabase"), EscapeText(folders.DirDatabase));
    options.SetAttribute(QStringLiteral("DirBackup"), EscapeText(folders.DirBackup));
    platform::xml::XmlWriteOptions wo;
    wo.Encoding = "ISO-8859-1";
    wo.Indent = true;
    doc.SaveToFile(fileName, wo);
}

TAlbumFileFolders ReadAlbumFile(const QByteArray& xml, const QString& fileName)
{
    const platform::xml::XmlDocument doc = platform::xml::XmlDocument::Parse(xml, fileName);
    const platform::xml::XmlElement options = doc.Root().FirstChild(QStringLiteral("Options"));
    TAlbumFileFolders f;
    f.DirGeneral = UnescapeText(options.Attribute(QStringLiteral("DirGeneral")));
    f.DirDatabase = UnescapeText(options.Attribute(QStringLiteral("DirDatabase")));
    f.DirBackup = UnescapeText(options.Attribute(QStringLiteral("DirBackup")));
    return f;
}

// ---------------------------------------------------------------------------------------
// TLocalAlbumStore

TLocalAlbumStore::~TLocalAlbumStore()
{
    try {
        Close();
    } catch (const Exception&) {
        // Closing reports its errors to callers that close on purpose; a store that is
        // destroyed while an error unwinds must not raise a second one.
    }
}

Database& TLocalAlbumStore::Db() const
{
    if (!db_)
        throw Exception(QStringLiteral("The album is closed."));
    return *db_;
}

Table& TLocalAlbumStore::Settings() const
{
    if (!settings_)
        throw Exception(QStringLiteral("The album is closed."));
    return *settings_;
}

QString TLocalAlbumStore::Directory(int kind) const
{
    switch (kind) {
    case dkGeneral:
        return General;
    case dkPictures:
        return Pictures;
    case dkAudio:
        return Audio;
    case dkMaps:
        return Maps;
    case dkBackup:
        return Backup;
    case dkDatabase:
        return Database;
    default:
        // An unknown kind gives an empty string rather than an error. The thumbnails folder has no
        // kind here.
        return {};
    }
}

void TLocalAlbumStore::CheckWritable() const
{
    if (ReadOnly)
        throw Exception(QStringLiteral("Photoalbum is read-only."));
}

void TLocalAlbumStore::NotifyModified()
{
    CheckWritable();
    // Rotation sets BackupNumber to 0. Later calls therefore leave the archives alone, and Close
    // finds nothing to drop.
    RotateSafetyBackups(Backup, BackupCount, BackupNumber);
}

void TLocalAlbumStore::Close()
{
    // The table was built on the database connection, so it has to go first. The backup is dropped
    // last, so an error from deleting it comes when the connection and the lock are already
    // released.
    settings_.reset();
    db_.reset();
    if (albumFile_.isOpen()) {
        flock(albumFile_.handle(), LOCK_UN);
        albumFile_.close();
    }
    DropSafetyBackup(Backup, BackupNumber);
}

// ---------------------------------------------------------------------------------------
// Opening

std::unique_ptr<TLocalAlbumStore> OpenLocalAlbumStore(const QString& fileName, const QString& identifier,
                                                      QString& errorText, int backupCount, bool readOnly)
{
    errorText.clear();
    // The constructor is private and open to this function as a friend, which make_unique could
    // not use. From here on the store owns what is opened: an error that leaves this function
    // destroys it, and its destructor runs Close.
    std::unique_ptr<TLocalAlbumStore> s(new TLocalAlbumStore());
    const QFileInfo fi(fileName);
    s->FileName = fi.absoluteFilePath();
    const QString albumFolder = fi.absolutePath();

    // The album file stays open with other writers kept out until the album closes.
    s->albumFile_.setFileName(s->FileName);
    if (!s->albumFile_.open(QIODevice::ReadOnly))
        throw EOSError(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(s->FileName),
                                                                 s->albumFile_.errorString()),
                       errno);
    // A shared lock lets several openers hold the file together and fails only against an
    // exclusive one. LOCK_NB makes that failure immediate instead of waiting for the other
    // program.
    if (flock(s->albumFile_.handle(), LOCK_SH | LOCK_NB) != 0)
        throw EOSError(QStringLiteral("The album file %1 is being written by another program.")
                           .arg(QDir::toNativeSeparators(s->FileName)),
                       errno);
    const TAlbumFileFolders folders = ReadAlbumFile(s->albumFile_.readAll(), s->FileName);

    // The general folder is resolved against the folder of the album file, and the others against
    // the general folder, so this one has to be known first.
    s->General = ExpandFolder(albumFolder, folders.DirGeneral);
    // The general folder may lie beside the album file (it names it); the database and its
    // safety backups, which are written and rotated, must lie inside it.
    for (auto [folder, stored] : {std::pair{&s->Database, &folders.DirDatabase}, std::pair{&s->Backup, &folders.DirBackup}}) {
        *folder = FolderInsideAlbum(s->General, *stored);
        // An empty answer means the folder was refused. The message therefore expands the stored
        // name again to show where it pointed.
        if (folder->isEmpty())
            throw Exception(FormatMessage(QStringLiteral("Directory %s lies outside the album"),
                                          {QDir::toNativeSeparators(ExpandFolder(s->General, *stored))}));
    }

    // Made in every case: an album that cannot be written opens read-only, as does one
    // whose database files are write-protected.
    const bool writableFolder = IsAlbumFolderWritable(albumFolder);
    // The database files are examined only if the caller did not ask for read-only and the folder
    // passed the probe.
    s->ReadOnly = readOnly || !writableFolder || !AlbumDatabaseWritable(s->Database);

    // Read-only state and unwritable folder are passed separately because they can differ: an
    // album opened read-only on request in a writable folder gives true and then false.
    s->db_ = OpenAlbumDatabase(s->Database, s->ReadOnly, !writableFolder, NXSessionTimeoutMs());

    s->settings_ = std::make_unique<Table>(*s->db_, QStringLiteral("Album"), s->ReadOnly);
    s->settings_->Open();
    // Being at the end right after opening means that the table is empty.
    if (s->settings_->Eof())
        throw platform::sql::SqlError(QStringLiteral("The table Album holds no settings row."));
    // The version is read as a floating-point number, and rounding guards against a value just
    // below the whole one: 2.9999 gives 3, where a plain cast would give 2.
    s->Version = int(std::lround(s->settings_->AsFloat(QStringLiteral("Version"))));

    // The album's files are deleted in these folders: each must lie inside the album.
    struct TFolderField {
        // Pairs the store's folder with the column that names it, so one loop can fill and check
        // all four. This runs before the safety backup, so an album refused here leaves no new
        // archive behind.
        QString* folder;
        const char* field;
    };
    for (const TFolderField& f : {TFolderField{&s->Thumbnails, "DirThumbnails"}, TFolderField{&s->Pictures, "DirPictures"},
                                  TFolderField{&s->Audio, "DirAudio"}, TFolderField{&s->Maps, "DirMaps"}}) {
        const QString stored = s->settings_->AsString(QString::fromLatin1(f.field));
        *f.folder = FolderInsideAlbum(s->General, stored);
        if (f.folder->isEmpty())
            throw Exception(FormatMessage(QStringLiteral("Directory %s lies outside the album"),
                                          {QDir::toNativeSeparators(ExpandFolder(s->General, stored))}));
    }

    if (!s->ReadOnly) {
        // The copy is taken through the album's own connection right after it took the
        // file, before any change: the state before this use, with no other writer in
        // between and any interrupted transaction already rolled back.
        s->BackupCount = backupCount;
        s->BackupNumber = NextSafetyBackupNumber(s->Backup);
        try {
            WriteSafetyBackup(*s->db_, s->Backup, s->BackupNumber);
        } catch (...) {
            // Zero means that no archive is pending, so the Close that runs when the error
            // destroys the store does not try to delete one.
            s->BackupNumber = 0;
            throw;
        }
    }

    // This comes after the safety backup, so an archive taken above still holds the row as it was
    // before the identifier was replaced.
    if (!identifier.isEmpty()) {
        Table& t = *s->settings_;
        t.Edit();
        try {
            t.SetField(QStringLiteral("Identifier"), identifier);
            t.Post();
        } catch (...) {
            // Ends the edit, so the table is not left with a half-made change while the error
            // travels on.
            t.Cancel();
            throw;
        }
    }

    // Read back from the row, so the field is right whether the identifier was just written or had
    // been there before.
    s->Identifier = s->settings_->AsString(QStringLiteral("Identifier"));
    // Missing folders are only reported, and the album opens all the same. Each message starts
    // with its own line break, so the prefix added below stands on a line by itself.
    for (const QString& folder : {s->Thumbnails, s->Pictures, s->Audio, s->Maps}) {
        if (!QFileInfo(folder).isDir())
            errorText += QStringLiteral("\r\n") +
                         FormatMessage(QStringLiteral("Directory %s not found"), {QDir::toNativeSeparators(folder)});
    }
    if (!errorText.isEmpty())
        errorText.prepend(QStringLiteral("Warning: "));
    return s;
}

// ---------------------------------------------------------------------------------------
// Creating

QString CreateLocalAlbumFiles(const QString& fileName)
{
    const QFileInfo fi(fileName);
    const QString albumFolder = fi.absolutePath();
    const QString base = ExtractFileNameWithoutExt(fileName);

    // For "Urlaub.ova" the wanted folder is "Urlaub-Fotoalbum-Dateien" beside it. The name may
    // come out different if that one is taken, so the code below works with the names returned,
    // not the ones asked for.
    const QString general = CreateUniqueFolder(QDir(albumFolder).filePath(base + QStringLiteral("-Fotoalbum-Dateien")));
    const QString database = CreateUniqueFolder(general + QStringLiteral("Datenbank"));
    const QString backup = CreateUniqueFolder(general + QStringLiteral("Backup"));

    TAlbumFileFolders folders;
    // The general folder is stored relative to the album file and the other two relative to the
    // general folder, so the album file and its data can be moved together.
    folders.DirGeneral = RelativeFolder(albumFolder, general);
    folders.DirDatabase = RelativeFolder(general, database);
    folders.DirBackup = RelativeFolder(general, backup);
    WriteAlbumFile(fi.absoluteFilePath(), folders);

    CreateEmptyDatabase(database);
    return database;
}

void FinishNewAlbum(TLocalAlbumStore& store)
{
    // Checked first, so a read-only store fails before any folder is made.
    store.CheckWritable();
    const QString pictures = CreateUniqueFolder(store.General + QStringLiteral("Aufnahmen"));
    const QString audio = CreateUniqueFolder(store.General + QStringLiteral("Audio"));
    const QString maps = CreateUniqueFolder(store.General + QStringLiteral("Karten"));

    Table& t = store.Settings();
    t.Edit();
    try {
        t.SetField(QStringLiteral("Name"), ExtractFileNameWithoutExt(store.FileName));
        t.SetField(QStringLiteral("Description"), QStringLiteral("New album"));
        t.SetField(QStringLiteral("DirPictures"), RelativeFolder(store.General, pictures));
        t.SetField(QStringLiteral("DirAudio"), RelativeFolder(store.General, audio));
        t.SetField(QStringLiteral("DirMaps"), RelativeFolder(store.General, maps));
        t.SetField(QStringLiteral("DirThumbnails"), QString());
        t.SetField(QStringLiteral("UseStandardMaps"), true);
        t.SetField(QStringLiteral("CoordinateSystem"), QStringLiteral("UTM"));
        t.SetField(QStringLiteral("CoordinateZone"), QStringLiteral("32 North"));
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    // The store takes over the new folders only after the row is posted, so its fields do not run
    // ahead of what the database holds if posting fails.
    store.Pictures = pictures;
    store.Audio = audio;
    store.Maps = maps;
    store.Thumbnails = store.General;
    // The row has changed since opening, so the backup is rotated now instead of being dropped at
    // Close.
    store.NotifyModified();
}
