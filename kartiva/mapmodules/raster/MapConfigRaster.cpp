/*
 * Holds the description of a raster map and answers from it: as text or a saved file, as a copy or
 * list of its tile files, and as tables of dates, scales and features. The constructor obtains the
 * description, and the methods that need it fetch it through Description(), which throws if there
 * is none. Saving and copying pass CheckWritable() first. Saving rebases the folders of the live
 * description, while GetConfigString and GetMapFiles work on a copy and leave it as it is.
 */
#include "kartiva/mapmodules/raster/MapConfigRaster.h"

#include "common/base/XFileHelpers.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "kartiva/mapintf/MapDescriptionLookup.h"
#include "platform/com/ComObj.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

const char* const SConfigReadOnly = "Configuration cannot be chaned";
const char* const SCopyMapFailed = "Copying of map data failed!";

namespace {

// Stops at the ends of the 32-bit range instead of wrapping round: 3000000000 becomes 2147483647.
int32_t ClampToInt32(int64_t Value)
{
    return int32_t(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A zoom factor as stored: 0 when absent or not a number (the binding reads such values
// as 1, which would hide the "no zoom limits" case).
int64_t StoredZoom(IXMLZoom_boundary* Zoom, const char* Name)
{
    const Variant Value = Zoom->GetAttribute(QString::fromLatin1(Name));
    if (Value.IsNull() || Value.IsEmpty())
        return 0;
    bool Ok = false;
    // Surrounding blanks are allowed, so " 4 " gives 4, while "2.5" or a number too large for 64
    // bits counts as absent.
    const qlonglong Number = Value.AsString().trimmed().toLongLong(&Ok);
    return Ok ? Number : 0;
}

// The scale range in which one sub-map is shown.
void MapScaleRange(IXMLMap* Map, int64_t& MinScale, int64_t& MaxScale)
{
    const ComPtr<IXMLScale> Scale = Map->Get_ScaleOptions();
    const int64_t S = Scale->Get_Scale();
    const ComPtr<IXMLZoom_boundary> Zoom = Scale->Get_zoom_boundary();
    const int64_t I = StoredZoom(Zoom.Get(), "InZoom"), O = StoredZoom(Zoom.Get(), "OutZoom");
    // One factor below 1 is enough to drop both limits. The range then goes from 1 to a hundred
    // times the scale, 2500000 for a scale of 25000. The cap of 21474836 keeps that product within
    // 32 bits.
    if (I < 1 || O < 1) {
        MinScale = 1;
        MaxScale = std::min<int64_t>(S, 21474836) * 100;
    } else {
        // Divides rounding up, so the lower limit does not fall below the exact quotient: 25000
        // with factor 3 gives 25002 / 3 = 8334, where plain division gives 8333. For a negative
        // scale, cutting off the fraction already rounds up.
        MinScale = S >= 0 ? (S + I - 1) / I : -((-S) / I);
        MaxScale = O * S;
    }
}

} // namespace

// Accepts only relative names that cannot climb out of their folder. Backslashes are converted
// first, so both separators are covered. Whole path parts are compared: "a..b.tif" passes, while
// "x/../b.tif" is refused although it would end up inside.
bool IsInnerTileName(const QString& RelFilePath)
{
    const QString Name = QString(RelFilePath).replace(u'\\', u'/');
    if (Name.isEmpty() || Name.startsWith(u'/') || (Name.size() >= 2 && Name[1] == u':'))
        return false;
    const QStringList Parts = Name.split(u'/');
    return !Parts.contains(QStringLiteral(".."));
}

void SaveKartivaMap(IXMLKartivaMap* Root, const QString& FileName)
{
    // Changes Root itself, so its folders are relative to the new file from here on. It has to
    // happen before GetXML, or the old folders would be written.
    RelocateMapDirectories(FileFolderOf(QFileInfo(FileName).absoluteFilePath()), Root);
    const platform::xml::XmlDocument Doc = platform::xml::XmlDocument::ParseText(Root->GetXML(), FileName);
    platform::xml::XmlWriteOptions Options;
    Options.Encoding = "ISO-8859-1";
    Options.DeclareEncoding = true;
    Options.Indent = true;
    Doc.SaveToFile(FileName, Options);
}

TMapConfigRaster::TMapConfigRaster(const QString& configFile, const QString& configString,
                                   const QString& baseDirectory, const QString& mapFile)
    : configFile_(configFile), baseDirectory_(baseDirectory)
{
    // An older configuration is converted while it loads, and its tiles are read for that.
    InstallRasterSizeReader();
    // A configuration file takes precedence over a configuration string, and with neither a new
    // description is made. The map file is not an alternative to these: it is added afterwards to
    // whichever description resulted.
    if (!configFile.isEmpty()) {
        description_ = LoadMapDescription(configFile);
    } else if (configString.isEmpty()) {
        description_ = NewKartivaMap();
        description_->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    } else {
        const ComPtr<IXMLDocument> Doc = LoadXMLData(configString);
        description_ = GetKartivaMap(Doc.Get(), baseDirectory);
    }
    if (!mapFile.isEmpty()) {
        // The description's folder becomes that of the map file, even for a loaded description,
        // and it is set before the file is added.
        Description()->Set_Directory(FileFolderOf(QFileInfo(mapFile).absoluteFilePath()));
        AddMapFileToDescription(Description(), QFileInfo(mapFile).absoluteFilePath());
    }
}

IXMLKartivaMap* TMapConfigRaster::Description() const
{
    if (!description_)
        throw Exception(QStringLiteral("The configuration has no map description"));
    return description_.Get();
}

void TMapConfigRaster::CheckWritable() const
{
    if (readOnly_)
        throw EOleException(QString::fromLatin1(SConfigReadOnly), E_FAIL, QString::fromLatin1(SKartivaMapRasterLibName));
}

QString TMapConfigRaster::Get_Module()
{
    return QString::fromLatin1(SRasterMapModuleId);
}

QString TMapConfigRaster::GetConfigString(const QString& baseDirectory)
{
    IXMLKartivaMap* Root = Description();
    // The copy moves from the description's folder to the base, so that its relative
    // sub-map folders name the same folders for a reader that resolves them there.
    const ComPtr<IXMLKartivaMap> Copy = LoadKartivaMap(GetKartivaMapXMLAbsolute(Root), Root->Get_Directory());
    RelocateMapDirectories(baseDirectory, Copy.Get());
    return Copy->GetXML();
}

void TMapConfigRaster::SaveConfig(const QString& fileName)
{
    CheckWritable();
    SaveKartivaMap(Description(), fileName);
    // Reached only when saving has succeeded; after an exception the previous file name stays.
    configFile_ = fileName;
}

void TMapConfigRaster::CopyMap(const QString& destination)
{
    // This check and the fetch of the description lie outside the try block, so their errors keep
    // their own text. Any Exception during the copying is replaced by the one general message.
    CheckWritable();
    IXMLKartivaMap* Root = Description();
    const QString Target = WithTrailingDelimiter(destination);
    try {
        const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
        for (int m = 0; m < Maps->GetCount(); ++m) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
            const QString Source = ExpandMapFolder(Root->Get_Directory(), Map->Get_Directory());
            QStringList Wanted;
            const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
            for (int t = 0; t < Tiles->GetCount(); ++t) {
                // Only names inside the map's folder are taken; the copy never leaves it.
                const QString Name = Tiles->Get_Item(t)->Get_RelFilePath();
                if (IsInnerTileName(Name))
                    Wanted << Source + Name;
            }
            CopyListedFiles(Source, Target, 1, &Wanted, false);
        }
    } catch (const Exception&) {
        throw Exception(QString::fromLatin1(SCopyMapFailed));
    }
}

void TMapConfigRaster::GetMapFiles(const QString& baseDir, IStrings* filenames)
{
    if (!filenames)
        OleError(E_POINTER);
    // The list is replaced, not extended.
    filenames->Clear();
    IXMLKartivaMap* Root = Description();
    const ComPtr<IXMLKartivaMap> Copy = LoadKartivaMap(GetKartivaMapXMLAbsolute(Root), Root->Get_Directory());
    // Sets the folder outright instead of rebasing the sub-map folders as GetConfigString does, so
    // the names come out as if the map lay in baseDir. Nothing in this method checks that the
    // files exist there.
    Copy->Set_Directory(baseDir);
    const ComPtr<IXMLMapList> Maps = Copy->Get_MultiMap();
    for (int m = 0; m < Maps->GetCount(); ++m) {
        const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
        const QString Folder = ExpandMapFolder(baseDir, Map->Get_Directory());
        const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
        for (int t = 0; t < Tiles->GetCount(); ++t) {
            const QString Name = Tiles->Get_Item(t)->Get_RelFilePath();
            // A name that leaves the map's folder is no file of the map.
            if (IsInnerTileName(Name))
                filenames->Add(Variant(Folder + Name));
        }
    }
}

// Makes one row for each scale and name, holding the scale, the name and a list of entries with
// from date, to date and sub-map index. Sub-maps 0 "Nord" at 25000, 1 "Nord" at 50000 and 2 "nord"
// at 25000 give two rows, the first listing 0 and 2.
bool TMapConfigRaster::MultiMapConfig(Variant& config)
{
    config = Variant();
    const ComPtr<IXMLMapList> Maps = Description()->Get_MultiMap();
    try {
        struct Group {
            QString Label;
            int64_t Scale;
            QString Name;
            std::vector<Variant> Entries;
        };
        std::vector<Group> Groups;
        for (int m = 0; m < Maps->GetCount(); ++m) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
            const int64_t Scale = Map->Get_ScaleOptions()->Get_Scale();
            const QString Name = Map->Get_Name();
            const QString Label = QStringLiteral("1:") + QString::number(Scale) + QStringLiteral(" (") + Name + u')';
            SafeArray Entry = SafeArray::Create1(VT_VARIANT, 0, 2);
            Entry.Put({0}, Variant::FromDate(Map->Get_FromDate()));
            Entry.Put({1}, Variant::FromDate(Map->Get_ToDate()));
            Entry.Put({2}, Variant(int32_t(m)));
            auto Same = [&Label](const Group& G) { return G.Label.compare(Label, Qt::CaseInsensitive) == 0; };
            auto It = std::find_if(Groups.begin(), Groups.end(), Same);
            // New groups go to the end, so rows keep the order of first appearance and the
            // spelling of their first sub-map.
            if (It == Groups.end())
                It = Groups.insert(Groups.end(), Group{Label, Scale, Name, {}});
            It->Entries.push_back(Variant(std::move(Entry)));
        }
        SafeArray Table = SafeArray::Create2(VT_VARIANT, 0, int32_t(Groups.size()) - 1, 0, 2);
        for (size_t r = 0; r < Groups.size(); ++r) {
            const int32_t Row = int32_t(r);
            Table.Put({Row, 0}, Variant(static_cast<long long>(Groups[r].Scale)));
            Table.Put({Row, 1}, Variant(Groups[r].Name));
            SafeArray List = SafeArray::Create1(VT_VARIANT, 0, int32_t(Groups[r].Entries.size()) - 1);
            for (size_t e = 0; e < Groups[r].Entries.size(); ++e)
                List.Put({int32_t(e)}, Groups[r].Entries[e]);
            Table.Put({Row, 2}, Variant(std::move(List)));
        }
        config = Variant(std::move(Table));
        return true;
    } catch (const Exception&) {
        // A sub-map whose entry cannot be built leaves no table; the call still succeeds.
        config = Variant();
        return false;
    }
}

// A valid index gives the range of that sub-map. Any other index gives the span over all of them:
// 1 to 2500000 and 8334 to 5000000 together give 1 to 5000000.
void TMapConfigRaster::MultiMapScaleRange(int32_t index, int32_t& minScale, int32_t& maxScale)
{
    const ComPtr<IXMLMapList> Maps = Description()->Get_MultiMap();
    const int Count = Maps->GetCount();
    int64_t Min = 0, Max = 0;
    if (index >= 0 && index < Count) {
        MapScaleRange(Maps->Get_Item(index).Get(), Min, Max);
    } else {
        // The limits start reversed so that the first sub-map replaces both. With no sub-maps they
        // stay that way, and the caller receives a minimum above the maximum.
        Min = 2147483647;
        Max = -2147483647;
        for (int m = 0; m < Count; ++m) {
            int64_t A = 0, B = 0;
            MapScaleRange(Maps->Get_Item(m).Get(), A, B);
            Min = std::min(Min, A);
            Max = std::max(Max, B);
        }
    }
    minScale = ClampToInt32(Min);
    maxScale = ClampToInt32(Max);
}

// Adds 0x08 only if no sub-map has more than one tile, giving 0x58 instead of 0x50. A description
// without sub-maps gets it too.
int32_t TMapConfigRaster::Get_Features()
{
    int32_t Features = 0x50;
    const ComPtr<IXMLMapList> Maps = Description()->Get_MultiMap();
    for (int m = 0; m < Maps->GetCount(); ++m)
        if (Maps->Get_Item(m)->Get_RasterTile()->GetCount() > 1)
            return Features;
    return Features | 0x08;
}
