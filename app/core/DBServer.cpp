/*
 * Loads the album database modules named in the registry and keeps a table of open albums with use
 * counts. Opening reads the type from the album file, finds the module for it, settles login and
 * album number for a server module, and then shares the entry under the album's key or opens the
 * album anew. Closing rebuilds that key, gives back one use and closes the database at the last
 * one. The order of the module list decides the type lookup, the file filter and the index for
 * creating. Albums have to be closed before their modules are unloaded.
 */
#include "app/core/DBServer.h"

#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

const QString SDatabasesKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Databases");

namespace {

// Only a to z become capitals; every other character stays as it is.
QString AsciiUpper(const QString& text)
{
    // In ASCII a small letter lies 32 above its capital, so 'a' (97) becomes 'A' (65). The result
    // does not depend on the locale, which keeps types and keys comparable everywhere.
    QString out = text;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

[[noreturn]] void RaiseKeyError(const QString& key)
{
    throw Exception(QStringLiteral("Error opening key ''%1''.").arg(key));
}

} // namespace

TDBModule::~TDBModule()
{
    Module.Reset(); // before the library that holds its code goes
    Library.Unload();
}

TDBServer::TDBServer()
{
    LoadModules();
}

TDBServer::~TDBServer()
{
    while (!opened_.empty()) {
        // This reference keeps the album alive while its entry is removed from the table.
        ComPtr<IOrvelaDatabase> db = opened_.begin()->second->Database;
        const size_t before = opened_.size();
        try {
            // Closes the album at once, however many users it still had.
            opened_.begin()->second->OpenCount = 1;
            CloseAlbum(db.Get());
        } catch (const Exception& e) {
            // The module has shown its own error; ending the program goes on.
            qWarning("Closing an album at program end failed: %s", qUtf8Printable(e.Message()));
        }
        // CloseAlbum can raise before it removes the entry. Dropping it here makes the table
        // shrink in every round, so the loop ends.
        if (opened_.size() == before)
            opened_.erase(opened_.begin());
    }
    modules_.clear();
}

void TDBServer::AddModule(std::unique_ptr<TDBModule> Module)
{
    // Highest priority first; a later module goes before earlier ones of its priority.
    auto it = modules_.begin();
    // With priorities 5, 3 and 1 present, a new 3 passes the 5, stops at the old 3 and is placed
    // before it.
    while (it != modules_.end() && (*it)->Priority > Module->Priority)
        ++it;
    modules_.insert(it, std::move(Module));
}

void TDBServer::LoadModules()
{
    // Clearing the list unloads the libraries of the earlier modules, so a reload needs their
    // albums closed first. If the key then cannot be opened, the list stays empty.
    modules_.clear();
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(SDatabasesKey))
        RaiseKeyError(SDatabasesKey);
    QStringList names;
    reg.GetKeyNames(names);
    reg.CloseKey();
    for (const QString& name : names) {
        // Declared outside the try so that the error message can name the library; it is still
        // empty when the failure comes before the path is read.
        QString path;
        try {
            const QString key = SDatabasesKey + u'\\' + name;
            TRegistry sub;
            sub.SetRootKey(HKEY_LOCAL_MACHINE);
            if (!sub.OpenKeyReadOnly(key))
                RaiseKeyError(key);
            auto module = std::make_unique<TDBModule>();
            module->Priority = sub.ValueExists(QStringLiteral("Priority")) ? sub.ReadInteger(QStringLiteral("Priority")) : 0;
            module->CanCreate =
                sub.ValueExists(QStringLiteral("CanCreate")) ? sub.ReadBool(QStringLiteral("CanCreate")) : true;
            path = sub.ReadString(QStringLiteral("Module"));
            module->Filter = sub.ReadString(QStringLiteral("Filter"));
            module->TypeKey = sub.ReadString(QStringLiteral("TypeKey"));
            module->Name = sub.ReadString(QString());
            sub.CloseKey();
            // Until AddModule takes it over, the local pointer owns the module, so an error from
            // here on releases the entry object and the library again.
            module->Library.Load(path);
            module->Module = GetModuleEntry<IOrvelaDbModule>(module->Library, "GetDbModule");
            if (!module->Module)
                throw EModuleLoadError(QStringLiteral("The module answered no entry object."));
            AddModule(std::move(module));
        } catch (const Exception& e) {
            GetDialogService().MessageBox(
                QStringLiteral("Error loading module %1:\r\n%2").arg(path, e.Message()), mdtError, mbOK, mbOK, 0);
        }
    }
}

QString TDBServer::GetFileFilter(bool ForCreate) const
{
    QString filter;
    for (const auto& m : modules_) {
        if (ForCreate && !m->CanCreate)
            continue;
        // A module named Local with the filter *.abc gives "Local (*.abc)|*.abc|". The closing bar
        // joins the next pair; for creating, the last one is cut off below.
        filter += m->Name + QStringLiteral(" (") + m->Filter + QStringLiteral(")|") + m->Filter + u'|';
    }
    if (!ForCreate)
        filter += QStringLiteral("All files (*.*)|*.*");
    else if (filter.endsWith(u'|'))
        filter.chop(1);
    return filter;
}

bool TDBServer::IsAlbumFile(const QString& Extension) const
{
    if (Extension.isEmpty())
        return false;
    // Both "abc" and ".abc" become "*.abc", which is then looked up as text in each module's
    // filter, with letter case counting.
    QString pattern = Extension.startsWith(u'.') ? Extension : u'.' + Extension;
    pattern.prepend(u'*');
    for (const auto& m : modules_)
        if (m->Filter.contains(pattern, Qt::CaseSensitive))
            return true;
    return false;
}

void TDBServer::CreateAlbum(int Index, const QString& FileName, IOrvelaClient* Client)
{
    int n = 0;
    for (const auto& m : modules_) {
        if (!m->CanCreate)
            continue;
        // Index starts at 0 and counts the same modules in the same order as GetFileFilter(true).
        // If the first of three modules cannot create, index 1 means the third.
        if (n++ == Index) {
            m->Module->CreateAlbum(FileName, Client);
            return;
        }
    }
    throw Exception(QStringLiteral("Unknown type."));
}

const TDBModule* TDBServer::FindModule(const QString& TypeKey) const
{
    // The first match wins, so of two modules with the same type the one with the higher priority
    // is used. OpenAlbum passes the type in ASCII capitals, so a TypeKey has to be registered that
    // way to be found.
    for (const auto& m : modules_)
        if (m->TypeKey == TypeKey)
            return m.get();
    return nullptr;
}

QString TDBServer::AlbumKey(const QString& FileName)
{
    // The real path: "." and "..", symbolic links and relative names lead to one key,
    // while names differing only in letter case stay different albums.
    const QFileInfo info(FileName);
    const QString real = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist; the key is then the absolute
    // path with "." and ".." resolved but links kept.
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

ComPtr<IOrvelaDatabase> TDBServer::OpenAlbum(const QString& FileName, bool ReadOnly, int BackupCount,
                                             IOrvelaUndo* Undo, IOrvelaClient* Client, QString& ErrorText)
{
    ErrorText.clear();
    const platform::xml::XmlDocument doc = platform::xml::XmlDocument::LoadFromFile(FileName);
    const QString type = AsciiUpper(doc.Root().Attribute(QStringLiteral("DBType")));
    const TDBModule* module = FindModule(type);
    if (!module)
        throw Exception(QStringLiteral("Unknown type."));

    const bool server = IsTrue(module->Module->IsServerModule());
    ComPtr<IOrvelaServer> connection;
    int albumId = 0;
    QString key;
    if (server) {
        QString user, password;
        // A connection found for the file spares the login, and its current user supplies the
        // name, which is needed for the key. Without one, a missing Client or a cancelled dialog
        // ends in EAbort.
        if (!IsTrue(module->Module->FindServer(FileName, connection))) {
            if (!Client ||
                !IsTrue(Client->ShowLoginDialog(
                    QStringLiteral("Open photoalbum"),
                    QStringLiteral("Please enter your username and your password to login to the database."), user,
                    password)))
                throw EAbort();
            connection = module->Module->ConnectServer(FileName, user, password, Client);
        } else if (connection) {
            if (auto current = connection->GetCurrentUser())
                user = current->GetAttribute(QStringLiteral("LoginName")).AsString();
        }
        password.fill(u'\0');
        albumId = Client ? Client->SelectServerAlbum(connection.Get()) : 0;
        // An answer below 1 means that no album was chosen, and a missing Client counts the same.
        // The connection is given up before the abort.
        if (albumId < 1) {
            module->Module->DisconnectServer(connection.Get(), Client);
            connection.Reset();
            throw EAbort();
        }
        // For example "/p/a.x", user "guest" and album 7 give "/p/a.x_GUEST_7", so different users
        // or albums of one server file get separate entries. CloseAlbum must build the key in the
        // same form.
        key = AlbumKey(FileName) + u'_' + AsciiUpper(user) + u'_' + QString::number(albumId);
    } else {
        key = AlbumKey(FileName);
    }

    if (auto it = opened_.find(key); it != opened_.end()) {
        // ReadOnly, BackupCount and Undo of this call are not applied to an album that is already
        // open. Each sharing needs its own CloseAlbum.
        ++it->second->OpenCount;
        return it->second->Database;
    }

    // The file's own write permission counts, also for a user whom the system would let
    // write anyway.
    const QFileInfo info(FileName);
    // This can only turn ReadOnly on; a caller's wish to open read-only is never lifted.
    if (!(info.permissions() & QFileDevice::WriteOwner) || !info.isWritable())
        ReadOnly = true;
    ComPtr<IOrvelaDatabase> db =
        server ? module->Module->OpenServerAlbum(connection.Get(), albumId, ToWordBool(ReadOnly), Undo, Client,
                                                 ErrorText)
               : module->Module->OpenAlbum(FileName, ToWordBool(ReadOnly), BackupCount, Undo, Client, ErrorText);
    // A null answer gets no entry and goes back to the caller along with ErrorText. A new entry
    // starts with one use.
    if (db)
        opened_.emplace(key, std::make_unique<TOpenedDB>(db));
    return db;
}

void TDBServer::CloseAlbum(IOrvelaDatabase* Database)
{
    if (!Database)
        return;
    QString key;
    if (ComPtr<IOrvelaServer> server = Database->GetServer()) {
        QString login;
        if (auto user = server->GetCurrentUser())
            login = user->GetAttribute(QStringLiteral("LoginName")).AsString();
        key = AlbumKey(Database->GetFileName()) + u'_' + AsciiUpper(login) + u'_' +
              QString::number(Database->GetAlbumId());
    } else {
        key = AlbumKey(Database->GetFileName());
    }
    auto it = opened_.find(key);
    // The entry must hold this very object, or the use count of another album would be lowered.
    if (it == opened_.end() || it->second->Database.Get() != Database) {
        // The file may have moved since it was opened: the album object itself decides.
        it = std::find_if(opened_.begin(), opened_.end(),
                          [Database](const auto& e) { return e.second->Database.Get() == Database; });
    }
    // An album that is not in the table has no use count, so it is closed directly.
    if (it == opened_.end()) {
        Database->Close();
        return;
    }
    if (--it->second->OpenCount > 0)
        return;
    // The entry leaves the table before Close runs, so even a failing Close leaves no stale entry
    // behind. The local reference keeps the object alive during the call.
    std::unique_ptr<TOpenedDB> entry = std::move(it->second);
    opened_.erase(it);
    ComPtr<IOrvelaDatabase> db = std::move(entry->Database);
    db->Close();
}
