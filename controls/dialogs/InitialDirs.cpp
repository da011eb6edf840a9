/*
 * Keeps remembered folders in one list in memory and mirrors it to the registry. A lookup goes
 * through IndexOfInitialDir to GetInitialDirList, which reads the registry on the first call and
 * afterwards serves the list from memory. SetInitialDir changes the list first and then has
 * SaveInitialDirs write all of it.
 */
#include "controls/dialogs/InitialDirs.h"

#include "platform/registry/Registry.h"

namespace {

const char* const InitialDirsKey = "SOFTWARE\\Brevan\\InitialDirs";

// Loaded is kept apart from Entries because an empty list is a valid result of loading.
struct TLoadedList {
    TInitialDirList Entries;
    bool Loaded = false;
};

TLoadedList& List()
{
    static TLoadedList list;
    return list;
}

} // namespace

TInitialDirList& GetInitialDirList()
{
    TLoadedList& list = List();
    if (!list.Loaded)
        LoadInitialDirs();
    return list.Entries;
}

// When a pair occurs twice, the entry nearer the front is found. The index holds only until the
// list is loaded again.
int IndexOfInitialDir(const QString& AppTitle, const QString& Caption)
{
    const TInitialDirList& entries = GetInitialDirList();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->AppTitle.compare(AppTitle, Qt::CaseInsensitive) == 0 &&
            entries[i]->Caption.compare(Caption, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void LoadInitialDirs()
{
    TLoadedList& list = List();
    list.Entries.clear();
    // Set before the registry is touched, so a failed read is not tried again at each lookup.
    list.Loaded = true;
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey(QLatin1String(InitialDirsKey), true))
            return;
        QStringList names;
        registry.GetValueNames(names);
        for (const QString& name : names) {
            QString text;
            try {
                text = registry.ReadString(name);
            } catch (const ERegistryException&) {
                // A value that is no text gives an empty entry, as a text without ";" does.
            }
            auto entry = std::make_unique<TInitialDir>(QString(), QString(), QString());
            // "App;Open;C:\a;b" gives title "App", caption "Open" and folder "C:\a;b". "App;Open"
            // has no second ";", so only the title is taken and the caption stays empty.
            const qsizetype first = text.indexOf(u';');
            if (first >= 0) {
                entry->AppTitle = text.left(first);
                const QString rest = text.mid(first + 1);
                const qsizetype second = rest.indexOf(u';');
                if (second >= 0) {
                    entry->Caption = rest.left(second);
                    entry->Directory = rest.mid(second + 1);
                }
            }
            list.Entries.push_back(std::move(entry));
        }
    } catch (const ERegistryException&) {
        // An unreadable key leaves the list as far as it was read.
    }
}

void SaveInitialDirs()
{
    const TInitialDirList& entries = GetInitialDirList();
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        // Values left from an earlier save would be read back as extra entries, so the key is
        // emptied first. When it cannot be deleted, nothing is written.
        if (registry.KeyExists(QLatin1String(InitialDirsKey)) && !registry.DeleteKey(QLatin1String(InitialDirsKey)))
            return;
        if (!registry.OpenKey(QLatin1String(InitialDirsKey), true))
            return;
        for (size_t i = 0; i < entries.size(); ++i)
            registry.WriteString(QString::number(i), entries[i]->AppTitle + u';' + entries[i]->Caption + u';' +
                                                         entries[i]->Directory);
    } catch (const ERegistryException&) {
        // A failed save leaves what was written.
    }
}

QString TInitialDirs::GetInitialDir(const QString& AppTitle, const QString& Caption)
{
    const int i = IndexOfInitialDir(AppTitle, Caption);
    // An empty result can also mean that an empty folder was stored for the pair.
    return i >= 0 ? GetInitialDirList()[size_t(i)]->Directory : QString();
}

void TInitialDirs::SetInitialDir(const QString& AppTitle, const QString& Caption, const QString& Directory)
{
    const int i = IndexOfInitialDir(AppTitle, Caption);
    if (i >= 0)
        GetInitialDirList()[size_t(i)]->Directory = Directory;
    else
        GetInitialDirList().push_back(std::make_unique<TInitialDir>(AppTitle, Caption, Directory));
    SaveInitialDirs();
}
