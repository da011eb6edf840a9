/*
 * Gathers the album model's shared helpers: copying pictures and compositions into an album,
 * building category paths, parsing names and GUIDs, comparing trustees, normalizing rights and
 * logging batch results. The two copy functions bracket their work with BeginUpdate and EndUpdate
 * on the target and release every bracket or lock on the error path before rethrowing.
 * ReportBatchErrors takes its texts from DbResultText, and IndexOfTrustee relies on SameTrustee
 * for identity. The helpers keep no changeable state; what they alter belongs to the objects
 * passed in.
 */
#include "model/OrvelaHelpers.h"

#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"

namespace {

// Null for a null object and for one that lacks the interface. QueryInterface has already added a
// reference for the caller, so Attach takes that one over; a plain assignment would add a second
// and leak the object.
template <class T>
ComPtr<T> QueryAs(IUnknown* object)
{
    if (!object)
        return nullptr;
    T* result = nullptr;
    if (FAILED(object->QueryInterface(T::IID, reinterpret_cast<void**>(&result))) || !result)
        return nullptr;
    return ComPtr<T>::Attach(result);
}

// Walks from the object up to its root and puts each parent's name in front: "Rome" below "Italy"
// below "Trips" gives "Trips\Italy\Rome". A null object leaves an empty path. A template because
// folders, tags, routes and projects offer the same two calls without a common type here.
template <class Node>
void CategoryPath(Node* object, QString& path)
{
    path.clear();
    if (!object)
        return;
    path = VariantToDisplayText(object->GetAttribute(QStringLiteral("Name")));
    for (ComPtr<Node> parent = object->GetParent(); parent; parent = parent->GetParent())
        path = VariantToDisplayText(parent->GetAttribute(QStringLiteral("Name"))) + u'\\' + path;
}

// A picture's attributes copied by name.
void CopyAttributes(IOrvelaPicture* source, IOrvelaPicture* copy, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        copy->SetAttribute(n, source->GetAttribute(n));
    }
}

} // namespace

// The position in this table is the field's number, and PictureFieldDisplayText indexes its own
// table with the same number, so both must keep the same order. Position 0 stands for no field.
const char* const PictureFieldNames[PictureFieldCount] = {"",         "Title",    "Date",     "Description",
                                                          "Keywords", "Latitude", "Longitude"};

QString PictureFieldDisplayText(int Index)
{
    static const char* const texts[PictureFieldCount] = {"",         "Title",    "Date",     "Description",
                                                         "Keywords", "Latitude", "Longitude"};
    return Index > 0 && Index < PictureFieldCount ? QString::fromLatin1(texts[Index]) : QString();
}

uint8_t PictureFieldFromName(const QString& Name)
{
    if (Name.isEmpty())
        return 0;
    // Starts at 1 because 0 is the answer for an empty or unknown name; "title" and "TITLE" both
    // give 1.
    for (int i = 1; i < PictureFieldCount; ++i)
        if (Name.compare(QLatin1String(PictureFieldNames[i]), Qt::CaseInsensitive) == 0)
            return uint8_t(i);
    return 0;
}

void StringToGUIDDef(const QString& Text, const Guid& Default, Guid& Result)
{
    Result = Guid::Parse(Text.trimmed()).value_or(Default);
}

void GuidFromText(const QString& Text, Guid& Result)
{
    // Parsed before Result is touched, so a failure leaves the caller's value as it was. The
    // message quotes the text untrimmed.
    const auto g = Guid::Parse(Text.trimmed());
    if (!g)
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(Text));
    Result = *g;
}

QString AlbumKindText(uint8_t Kind)
{
    const QString program = QStringLiteral("Fotarium");
    if (Kind == dbkLocal)
        return program + QStringLiteral("-Photoalbum");
    if (Kind == dbkServer)
        return program + QStringLiteral("server");
    return {};
}

QString JoinStringList(IOrvelaStringList* List)
{
    QStringList parts;
    if (List)
        for (int i = 0; i < List->GetCount(); ++i)
            parts << List->GetItem(i);
    return parts.join(QStringLiteral(", "));
}

// Copies one picture, or a series with all its children, into Target. A series calls this function
// again for each child, so the update brackets on Target nest. Copy is cleared first; if an error
// occurs after the new picture was added, the exception travels on with Copy still set.
void CopyPictureToAlbum(IOrvelaDatabase* Target, IOrvelaPicture* Source, ComPtr<IOrvelaPicture>& Copy)
{
    Copy = nullptr;
    Target->BeginUpdate();
    try {
        ComPtr<IOrvelaPictures> pictures = Target->GetPictures();
        const bool series = Source->GetPicType() == picMulti;
        if (series) {
            // The children are copied before the series itself because AddSeries needs the
            // identifiers of the finished copies.
            auto ids = TOrvelaIntList::Create(true);
            ComPtr<IOrvelaPictures> children = Source->GetChildren();
            // A filter left on the collection would silently drop children from the copy.
            children->GetFilter()->Clear();
            for (auto child = children->First(); child; child = children->Next()) {
                ComPtr<IOrvelaPicture> childCopy;
                CopyPictureToAlbum(Target, child.Get(), childCopy);
                if (childCopy)
                    ids->Add(childCopy->GetId());
            }
            Copy = pictures->AddSeries(ids.Get());
        } else {
            Copy = pictures->Add(Source->GetPicType());
        }
        // From here the new picture exists and must be unlocked on either way out; the handler
        // does it before the outer one closes the update.
        try {
            CopyAttributes(Source, Copy.Get(), {"Title", "Date", "Description", "GPS_Latitude", "GPS_Longitude"});
            // A series takes only the descriptive attributes above. Folder, tags, route, project
            // and files are copied for single pictures, and so reach the children through their
            // own calls.
            if (!series) {
                Copy->SetFolderId(Source->GetFolderId());
                Copy->GetTagIds()->Assign(Source->GetTagIds().Get());
                Copy->SetRouteId(Source->GetRouteId());
                Copy->SetProjectId(Source->GetProjectId());
                CopyAttributes(Source, Copy.Get(), {"ImageFilter", "Marked"});
                Copy->CopyFilesFrom(Source);
                // Comes last, once attributes, assignments and files are in place.
                Copy->Complete();
            }
        } catch (...) {
            Copy->Unlock();
            throw;
        }
        Copy->Unlock();
    } catch (...) {
        Target->EndUpdate();
        throw;
    }
    Target->EndUpdate();
}

// Copies a composition with its module configurations and its items under a name that is free in
// Target. An empty Name means the source's own name, or "Presentation" when the source is the
// default entry.
void CopyCompositionToAlbum(IOrvelaDatabase* Target, IOrvelaComposition* Source, const QString& Name,
                            ComPtr<IOrvelaComposition>& Copy)
{
    Copy = nullptr;
    Target->BeginUpdate();
    try {
        QString base = Name;
        if (base.isEmpty())
            base = IsTrue(Source->IsDefaultEntry()) ? QStringLiteral("Presentation")
                                                    : VariantToDisplayText(Source->GetAttribute(QStringLiteral("Name")));
        ComPtr<IOrvelaCompositions> compositions = Target->GetCompositions();
        ComPtr<IOrvelaFilter> filter = compositions->GetFilter();
        // Conditions left in the filter could hide a composition that bears the name, and the name
        // would then be taken for free.
        filter->Clear();
        filter->SetProperty(QStringLiteral("Name"), Variant(base));
        int n = 1;
        // Any hit means the name is taken. With "Show" and "Show 2" present, n goes from 1 to 3
        // and the result is "Show 3"; this form has no brackets, unlike that of MakeUniqueName.
        while (compositions->First()) {
            ++n;
            filter->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("%1 %2").arg(base).arg(n)));
        }
        const QString freeName = n > 1 ? QStringLiteral("%1 %2").arg(base).arg(n) : base;

        Copy = compositions->Add();
        Copy->BeginItemUpdate();
        try {
            Copy->SetAttribute(QStringLiteral("Name"), Variant(freeName));
            Copy->SetAttribute(QStringLiteral("Description"), Source->GetAttribute(QStringLiteral("Description")));
            auto modules = TOrvelaIntList::Create();
            // Configurations are stored per module number, so the source is asked first which
            // modules have one, and each is then carried over under the same number. The items
            // below are handled the same way.
            Source->GetConfigModules(modules.Get());
            for (int i = 0; i < modules->GetCount(); ++i)
                Copy->SetConfig(modules->GetItem(i), Source->GetConfig(modules->GetItem(i)));
            // Items are added in the source's order, which the copy thereby takes over.
            for (int i = 0; i < Source->GetItemCount(); ++i) {
                ComPtr<IOrvelaCompositionItem> item = Source->GetItem(i);
                ComPtr<IOrvelaCompositionItem> copy = Copy->AddItem(item->GetItemType());
                auto itemModules = TOrvelaIntList::Create();
                item->GetConfigModules(itemModules.Get());
                for (int m = 0; m < itemModules->GetCount(); ++m)
                    copy->SetConfig(itemModules->GetItem(m), item->GetConfig(itemModules->GetItem(m)));
            }
        } catch (...) {
            // The item update is the inner bracket and is closed before the album's update, on
            // success as on failure.
            Copy->EndItemUpdate();
            throw;
        }
        Copy->EndItemUpdate();
    } catch (...) {
        Target->EndUpdate();
        throw;
    }
    Target->EndUpdate();
}

void FolderPath(IOrvelaFolder* Object, QString& Path)
{
    CategoryPath(Object, Path);
}

void TagPath(IOrvelaTag* Object, QString& Path)
{
    CategoryPath(Object, Path);
}

void RoutePath(IOrvelaRoute* Object, QString& Path)
{
    CategoryPath(Object, Path);
}

void ProjectPath(IOrvelaProject* Object, QString& Path)
{
    CategoryPath(Object, Path);
}

int IndexOfTrustee(IUnknown* Trustee, const QList<ComPtr<IUnknown>>& List)
{
    if (!Trustee)
        return -1;
    // Null entries in the list match nothing, since SameTrustee is false for a null on either
    // side.
    for (int i = 0; i < List.size(); ++i)
        if (SameTrustee(Trustee, List[i].Get()))
            return i;
    return -1;
}

int IndexOfAlbum(IOrvelaAlbum* Album, const QList<ComPtr<IOrvelaAlbum>>& List)
{
    if (!Album)
        return -1;
    // Compared by identifier, not by pointer, so two objects standing for the same album match.
    const int id = Album->GetId();
    for (int i = 0; i < List.size(); ++i)
        if (List[i] && List[i]->GetId() == id)
            return i;
    return -1;
}

// Trustees are equal when both are groups or both are users and their identifiers agree. Once A
// proves to be a group, B must be one too, so group 5 and user 5 stay different. Objects that are
// neither never match, not even with themselves.
bool SameTrustee(IUnknown* A, IUnknown* B)
{
    if (!A || !B)
        return false;
    if (auto ga = QueryAs<IOrvelaUserGroup>(A)) {
        auto gb = QueryAs<IOrvelaUserGroup>(B);
        return gb && ga->GetId() == gb->GetId();
    }
    if (auto ua = QueryAs<IOrvelaUser>(A)) {
        auto ub = QueryAs<IOrvelaUser>(B);
        return ub && ua->GetId() == ub->GetId();
    }
    return false;
}

// Keeps a right only together with the bits it depends on: each mask is a complete combination,
// and the result is the union of the masks fully contained in Rights. So 0x10 alone gives 0
// because it occurs only in 0x90, while 0x300 gives 0x100 because 0x200 also needs 0x400. Bits
// found in no mask are dropped, and a second pass changes nothing.
int NormalizeRights(int Rights)
{
    static const uint32_t masks[] = {0x1,      0x80000001u, 0x80,     0x90,     0xA0,     0xC0,
                                     0x100,    0x500,       0x700,    0x900,    0x1100,   0x9F00,
                                     0x10000,  0x50000,     0x90000,  0x110000, 0x210000, 0x410000,
                                     0x810000, 0x2010000,   0x2FF0000, 0x1010000, 0x8000000};
    // Unsigned, because one mask uses the top bit.
    const uint32_t rights = uint32_t(Rights);
    uint32_t result = 0;
    for (uint32_t mask : masks)
        if ((rights & mask) == mask)
            result |= mask;
    return int(result);
}

void ReportBatchErrors(IOrvelaIntList* Ids, IOrvelaIntList* Results, IOrvelaStringList* Names, bool RemoveFailed,
                       QStringList& Log)
{
    if (!Ids || !Results)
        return;
    // Runs backwards so that deleting entry n does not shift those still to come, while inserting
    // at the front keeps the log in list order. Ids 7, 8, 9 with results 101, 0, 402 log 7 before
    // 9, ahead of older lines, and with RemoveFailed leave only 8.
    for (int n = Ids->GetCount() - 1; n >= 0; --n) {
        // An identifier without a result counts as successful and stays in the list.
        const int code = n < Results->GetCount() ? Results->GetItem(n) : 0;
        if (code == 0)
            continue;
        // Without a name for this position the identifier's number is logged instead.
        const QString name = Names && n < Names->GetCount() ? Names->GetItem(n) : QString::number(Ids->GetItem(n));
        Log.insert(0, QStringLiteral("%1: ").arg(name) + DbResultText(code));
        // The lists are matched by position, so a failed entry has to leave all of them together.
        if (RemoveFailed) {
            Ids->Delete(n);
            Results->Delete(n);
            if (Names && n < Names->GetCount())
                Names->Delete(n);
        }
    }
}

QString DbResultText(int Code)
{
    switch (Code) {
    case 0: return QStringLiteral("OK");
    case 2: return QStringLiteral("Interner Fehler (database modul)");
    case 101: return QStringLiteral("Objekt nicht gefunden");
    case 102: return QStringLiteral("Ungültiges Argument (implementation error)");
    case 103: return QStringLiteral("Ungültiger Status (implementation error)");
    case 104: return QStringLiteral("Session bereits vorhanden");
    case 201:
    case 202: return QStringLiteral("Bearbeitung gesperrt");
    case 203: return QStringLiteral("Nicht gesperrt");
    case 204: return QStringLiteral("Objekt muss gesperrt sein (implementation error)");
    case 301: return QStringLiteral("Album bereits vorhanden");
    case 302: return QStringLiteral("Album wird bereits verwendet");
    case 401: return QStringLiteral("Zyklische Mitglidschaft (Gruppe bereits enthalten)");
    case 402: return QStringLiteral("Gruppe bereits vorhanden");
    case 403: return QStringLiteral("Nutzer bereits vorhanden");
    case 404: return QStringLiteral("Nutzer ist angemeldet");
    case 405: return QStringLiteral("Falsches Passwort");
    case 406: return QStringLiteral("Root-Accout darf keiner Gruppe zugewiesen werden");
    case 407: return QStringLiteral("Root-Accout ist unveränderlich");
    case 501: return QStringLiteral("Ungültige Filter Eigenschaft");
    case 502: return QStringLiteral("Filter-Wert kann nicht ausgewertet werden");
    case 503: return QStringLiteral("Ungültiger Filter-Status");
    case 504: return QStringLiteral("Ungültige Filter-Option");
    case 505: return QStringLiteral("Ungültige Sortiereigenschaften");
    case 506: return QStringLiteral("Ungültige Sortieroptionen");
    case 601: return QStringLiteral("Auserhalb des gültigen Bereichs");
    case 701: return QStringLiteral("Anmeldung verweigert");
    case 702: return QStringLiteral("Ungültiges Passwort");
    case 703: return QStringLiteral("Nutzerbeschränkung überschritten");
    case 801: return QStringLiteral("Session abgelaufen");
    case 802: return QStringLiteral("Ungültige Session");
    case 901: return QStringLiteral("Unbekanntes Aufnahme-Format");
    case 1101: return QStringLiteral("Nicht genügend Rechte");
    case 1201: return QStringLiteral("Speicher nicht vorhanden");
    case 1202: return QStringLiteral("Speicher voll");
    case 1301: return QStringLiteral("Nicht für Serienaufnahmen unterstützt");
    case 1302: return QStringLiteral("Nur für Serienaufnahmen unterstützt");
    // An unlisted code stays recognizable in the text: 999 gives "Unknown error (DB:999)".
    default: return QStringLiteral("Unknown error") + QStringLiteral(" (DB:%1)").arg(Code);
    }
}
