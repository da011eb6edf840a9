/*
 * Creates, recognises, binds and moves map descriptions held as XML documents. Loading first asks
 * GetMapDescriptionFormat what the document element is, then either binds the document or converts
 * an older configuration into a new one. ExpandMapFolder makes sub-map folders absolute and
 * RelativeForm makes them relative again where it can; moving a description runs both in that
 * order. The installed picture size reader is shared by the whole process and guarded by a mutex.
 */
#include "common/maps/description/KartivaMapDocument.h"

#include "common/maps/description/MapConfigConvert.h"

#include "common/base/XFileHelpers.h"

#include <QFileInfo>
#include <QStringList>

#include <mutex>

namespace {

// A stored Windows folder: a drive letter, or a UNC server and share.
bool OnForeignDrive(const QString& Folder)
{
    // isLetter also accepts letters outside ASCII, hence the bound of 128. Only the first two
    // characters count, so "C:" alone qualifies.
    const bool driveLetter = Folder.size() >= 2 && Folder[1] == u':' && Folder[0].unicode() < 128 && Folder[0].isLetter();
    return driveLetter || Folder.startsWith(QLatin1String("\\\\"));
}

bool IsPosixAbsolute(const QString& Folder)
{
    return Folder.startsWith(u'/');
}

// Folder relative to Base; both absolute POSIX folders without "." or ".." steps, ending
// in "/". Empty when they are the same folder.
QString RelativeFolder(const QString& Base, const QString& Folder)
{
    const QStringList base = Base.split(u'/', Qt::SkipEmptyParts);
    const QStringList target = Folder.split(u'/', Qt::SkipEmptyParts);
    // From /maps/a/ to /maps/b/c/ one step is common: one "../" leaves a, then "b/c/" is appended,
    // giving "../b/c/". Steps are compared with regard to case.
    qsizetype common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common])
        ++common;
    QString out;
    for (qsizetype i = common; i < base.size(); ++i)
        out += QLatin1String("../");
    for (qsizetype i = common; i < target.size(); ++i)
        out += target[i] + u'/';
    return out;
}

// The relative form of an absolute folder against a description folder: relative when
// both lie on the one POSIX drive, else the folder as it is.
QString RelativeForm(const QString& Base, const QString& Folder)
{
    // Only Base is expanded here; callers pass a Folder that is already expanded. An empty Base is
    // not absolute, so Folder then comes back unchanged.
    if (IsPosixAbsolute(Base) && IsPosixAbsolute(Folder))
        return RelativeFolder(ExpandPathRelativeTo(QString(), Base), Folder);
    return Folder;
}

std::mutex& ReaderMutex()
{
    static std::mutex m;
    return m;
}

TRasterSizeReader& InstalledReader()
{
    static TRasterSizeReader reader;
    return reader;
}

TRasterPictureSize ReadPictureSize(const QString& Folder, const QString& FileName, const QString& ModuleId)
{
    // The reader is copied under the lock and called after its release, so a slow file read does
    // not hold the mutex and the reader may itself call SetRasterSizeReader without deadlock.
    TRasterSizeReader reader;
    {
        std::lock_guard guard(ReaderMutex());
        reader = InstalledReader();
    }
    return reader ? reader(Folder, FileName, ModuleId) : TRasterPictureSize();
}

} // namespace

QString ExpandMapFolder(const QString& Base, const QString& Folder)
{
    // This test must precede the replacement of backslashes: "\\server\share" would otherwise
    // become "//server/share" and pass for a POSIX path.
    if (OnForeignDrive(Folder)) {
        // Kept as stored, in its own style.
        if (Folder.contains(u'\\') && !Folder.endsWith(u'\\') && !Folder.endsWith(u'/'))
            return Folder + u'\\';
        return WithTrailingDelimiter(Folder);
    }
    return ExpandPathRelativeTo(Base, QString(Folder).replace(u'\\', u'/'));
}

TRasterSizeReader SetRasterSizeReader(TRasterSizeReader Reader)
{
    std::lock_guard guard(ReaderMutex());
    // After the swap the parameter holds the previous reader, which the caller can install again
    // later.
    std::swap(InstalledReader(), Reader);
    return Reader;
}

ComPtr<IXMLKartivaMap> NewKartivaMap()
{
    const ComPtr<IXMLDocument> Doc = NewXMLDocument();
    ComPtr<IXMLKartivaMap> Root = BindKartivaMap(Doc.Get(), QString::fromLatin1(SKartivaMapNamespace));
    Root->Set_Directory(QString());
    Root->Set_GUID(QString());
    Root->Set_Name(QString());
    Root->Set_Description(QString());
    const ComPtr<IXMLOptions> Options = Root->Get_Options();
    Options->Set_opt_filter(0);
    Options->Set_opt_transparent(false);
    Options->Set_opt_copyright(QString());
    Options->Set_opt_encrypted(QString());
    Options->Set_opt_defaultscale(1);
    const ComPtr<IXMLCoordinateDefinition> Coordinates = Root->Get_CoordinateSystem();
    const ComPtr<IXMLCoord_projection> Projection = Coordinates->Get_coord_projection();
    Projection->Set_Name(QString());
    Projection->Set_EPSG(0);
    const ComPtr<IXMLCoord_system> System = Coordinates->Get_coord_system();
    System->Set_Name(QString());
    System->Set_Zone(QString());
    System->Set_EPSG(0);
    return Root;
}

int GetMapDescriptionFormat(IXMLDocument* Doc)
{
    if (!Doc)
        return mdfNone;
    const platform::xml::XmlElement Root = Doc->GetDOMDocument().Root();
    if (Root.IsNull())
        return mdfNone;
    // MapModule is tested first because an older configuration may carry a GUID too; the other
    // order would bind it without conversion.
    if (Root.HasAttribute(QStringLiteral("MapModule")))
        return mdfMapConfig;
    return Root.HasAttribute(QStringLiteral("GUID")) ? mdfKartivaMap : mdfNone;
}

namespace {

// The older configuration converted; none when the conversion reports any problem.
ComPtr<IXMLKartivaMap> ConvertedMap(IXMLDocument* Doc, const QString& Folder)
{
    ComPtr<IXMLDocument> NewDoc;
    auto Problems = std::make_shared<QStringList>();
    // A conversion that returns true but lists a problem still counts as failed, so its document
    // is dropped.
    if (!ConvertMapConfigToKartivaMap(Doc, NewDoc, Problems, Folder, mdfMapConfig, mdfKartivaMap) || !NewDoc
        || !Problems->isEmpty())
        return nullptr;
    ComPtr<IXMLKartivaMap> Root = BindKartivaMap(NewDoc.Get());
    RelocateMapDirectories(Folder, Root.Get());
    return Root;
}

} // namespace

ComPtr<IXMLKartivaMap> GetKartivaMap(IXMLDocument* Doc, const QString& Folder)
{
    switch (GetMapDescriptionFormat(Doc)) {
    case mdfMapConfig:
        return ConvertedMap(Doc, Folder);
    case mdfKartivaMap: {
        ComPtr<IXMLKartivaMap> Root = BindKartivaMap(Doc);
        // Unlike LoadKartivaMap, this sets the folder alone: relative sub-map folders keep their
        // text and are from now on resolved against the new folder.
        Root->Set_Directory(Folder);
        return Root;
    }
    default:
        return nullptr;
    }
}

ComPtr<IXMLKartivaMap> LoadKartivaMap(const QString& XML, const QString& Folder)
{
    const ComPtr<IXMLDocument> Doc = LoadXMLData(XML);
    switch (GetMapDescriptionFormat(Doc.Get())) {
    case mdfMapConfig:
        return ConvertedMap(Doc.Get(), Folder);
    case mdfKartivaMap: {
        ComPtr<IXMLKartivaMap> Root = BindKartivaMap(Doc.Get());
        RelocateMapDirectories(Folder, Root.Get());
        return Root;
    }
    default:
        return nullptr;
    }
}

QString GetKartivaMapXMLAbsolute(IXMLKartivaMap* Root)
{
    if (!Root)
        return QString();
    // Readers on other threads see the folders either all as they were or all absolute.
    const TXMLDocumentLock Guard(Root);
    const QString Folder = Root->Get_Directory();
    // Without a folder there is no base, and expanding would use the process's current folder
    // instead.
    if (!Folder.isEmpty()) {
        const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
        for (int i = 0; i < Maps->GetCount(); ++i) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(i);
            Map->Set_Directory(ExpandMapFolder(Folder, Map->Get_Directory()));
        }
    }
    // The text is taken while the lock is still held, so it matches the folders just written.
    return Root->GetXML();
}

bool RelocateMapDirectories(const QString& NewFolder, IXMLKartivaMap* Root)
{
    if (!Root)
        return true;
    // A tile loaded meanwhile on another thread must not join the new folder of the
    // description with an old one of a sub-map.
    const TXMLDocumentLock Guard(Root);
    // Must be read before the new folder is set, since relative sub-map folders still refer to the
    // old one.
    const QString OldFolder = Root->Get_Directory();
    Root->Set_Directory(NewFolder);
    const QString Folder = Root->Get_Directory();
    const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
    for (int i = 0; i < Maps->GetCount(); ++i) {
        const ComPtr<IXMLMap> Map = Maps->Get_Item(i);
        // With old folder /maps/a/ and new folder /data/, "tiles/" becomes /maps/a/tiles/ and then
        // "../maps/a/tiles/". A sub-map in the new folder itself gets an empty text, which
        // ExpandMapFolder reads back as the base. If the new folder is empty, the absolute form is
        // stored.
        Map->Set_Directory(RelativeForm(Folder, ExpandMapFolder(OldFolder, Map->Get_Directory())));
    }
    return true;
}

void AddMapFileToDescription(IXMLKartivaMap* Root, const QString& FileName)
{
    if (!Root)
        return;
    const QFileInfo File(FileName);
    const QString FileFolder = ExpandPathRelativeTo(QString(), File.path());
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    const QString Folder = Root->Get_Directory();
    Map->Set_Directory(Folder.isEmpty() ? FileFolder : RelativeForm(Folder, FileFolder));

    const QString ModuleId = Root->Get_GUID();
    // The module identifier picks the kind of tile; with an identifier not tested here the sub-map
    // gets only its folder.
    if (ModuleId == QLatin1String(SRasterMapModuleId)) {
        const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
        Tile->Set_RelFilePath(File.fileName());
        // The reader gets the absolute folder, not the possibly relative one just stored in the
        // sub-map.
        const TRasterPictureSize Size = ReadPictureSize(FileFolder, File.fileName(), ModuleId);
        Map->Set_MapPartWidth(Size.Width);
        Map->Set_MapWidth(Size.Width);
        Map->Set_MapPartHeight(Size.Height);
        Map->Set_MapHeight(Size.Height);
        // The tile's bounds are inclusive: a width of 256 gives 0 to 255. A size of 0 x 0 gives
        // maxima of -1.
        Tile->Set_GlobalXMin(0);
        Tile->Set_GlobalXMax(Size.Width - 1);
        Tile->Set_GlobalYMin(0);
        Tile->Set_GlobalYMax(Size.Height - 1);
    } else if (ModuleId == QLatin1String(SVectorMapModuleId) || ModuleId == QLatin1String(SCadMapModuleId)) {
        Map->Get_VectorTile()->Add()->Set_RelFilePath(File.fileName());
    }
}
