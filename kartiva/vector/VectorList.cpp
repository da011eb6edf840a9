/*
 * Implements the list that heads an element tree: identifiers, attribute definitions, coordinate
 * conversion and file loading. A list that has an owner asks it for new identifiers, and for
 * definitions when it has none itself. Conversion goes through a converter that a replaceable
 * factory, shared by all lists, builds from the EPSG code; without one the base class decides.
 * Changing the code works in a fixed order around the swap of converters, and loading replaces the
 * whole content before any scaling.
 */
#include "kartiva/vector/VectorList.h"

#include "kartiva/vector/DXFReader.h"
#include "kartiva/vector/ShapeFile.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QFileInfo>

namespace {

// The GPS library's coordinate converter, created by its class identifier.
class TCoordConvConverter : public TVectorCoordConverter {
public:
    explicit TCoordConvConverter(const QString& epsg) : conv_(CreateComObjectAs<ICoordConv>(CLSID_CoordConv))
    {
        conv_->InitTransformer(QString());
        // An unsupported code still gives a converter; its conversions then fail.
        conv_->ConfigTransformerFromEPSG(epsg, true);
    }

    void ToWGS84(double x, double y, double& latitude, double& longitude) override
    {
        // Results go to locals first, so a failed conversion raises the error with the caller's
        // variables unchanged. FromWGS84 does the same.
        double lat = 0, lon = 0, alt = 0;
        if (!conv_->TransformToWGS84(x, y, 0, lat, lon, alt))
            RaiseVectorError(SVectorConversionFailed);
        latitude = lat;
        longitude = lon;
    }
    void FromWGS84(double latitude, double longitude, double& x, double& y) override
    {
        double px = 0, py = 0, pz = 0;
        if (!conv_->TransformFromWGS84(latitude, longitude, 0, px, py, pz))
            RaiseVectorError(SVectorConversionFailed);
        x = px;
        y = py;
    }

private:
    ComPtr<ICoordConv> conv_;
};

TVectorConverterFactory& ConverterFactory()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static TVectorConverterFactory factory = [](const QString& epsg) -> std::unique_ptr<TVectorCoordConverter> {
        return std::make_unique<TCoordConvConverter>(epsg);
    };
    return factory;
}

// Clears the flag on the element and everything below it and counts those that were set: a
// selected set with two selected children gives 3.
int32_t Deselect(TVectorObjectImpl& obj)
{
    int32_t count = obj.DrawSelected ? 1 : 0;
    obj.DrawSelected = false;
    if (obj.IsSet()) {
        auto& set = static_cast<TVectorObjectSetImpl&>(obj);
        for (int32_t i = 0; i < set.Count(); ++i)
            count += Deselect(*set.Item(i));
    }
    return count;
}

} // namespace

const char* const SVectorConversionFailed = "Coordinate conversion failed";

TVectorConverterFactory SetVectorConverterFactory(TVectorConverterFactory factory)
{
    // The old factory is handed back so that the caller can restore it. Converters that lists
    // already hold stay in use.
    TVectorConverterFactory old = std::move(ConverterFactory());
    ConverterFactory() = std::move(factory);
    return old;
}

TVectorListImpl::TVectorListImpl() = default;
TVectorListImpl::~TVectorListImpl() = default;

int32_t TVectorListImpl::NextID()
{
    // Passing the request up makes one counter serve the whole tree, so identifiers do not repeat
    // between nested lists.
    if (Owner())
        return Owner()->NextID();
    return ++lastID_;
}

int32_t TVectorListImpl::AttributeDefCount() const
{
    // The flag, not the size, decides: a list given an empty set of definitions has none and hides
    // those of its owner.
    if (hasDefs_)
        return int32_t(defs_.size());
    return TVectorObjectSetImpl::AttributeDefCount();
}

TVectorAttrDef TVectorListImpl::AttributeDef(int32_t index) const
{
    if (hasDefs_) {
        if (index < 0 || index >= int32_t(defs_.size()))
            RaiseListError(SListIndexError, index);
        return defs_[std::size_t(index)];
    }
    // With neither definitions nor an owner, every index is out of range.
    if (!Owner())
        throw EListError(QString::fromLatin1(SVectorIndexOutOfRange));
    return Owner()->AttributeDef(index);
}

const TVectorAttrDef* TVectorListImpl::FindAttributeDef(const QString& name) const
{
    if (hasDefs_) {
        const auto it = defIndex_.constFind(name.toUpper());
        // The pointer leads into defs_ and is good only until the definitions are set again. An
        // unknown name gives null, whereas a list without definitions and owner throws.
        return it == defIndex_.constEnd() ? nullptr : &defs_[std::size_t(*it)];
    }
    if (!Owner())
        throw EListError(QString::fromLatin1(SVectorIndexOutOfRange));
    return Owner()->FindAttributeDef(name);
}

void TVectorListImpl::SetAttributeDefs(std::vector<TVectorAttrDef> defs)
{
    defs_ = std::move(defs);
    defIndex_.clear();
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        defs_[i].Name = defs_[i].Name.toUpper();
        // Of names that differ only in case the first wins: with "Road" and "ROAD" a lookup finds
        // index 0, and the second can be reached by index only.
        if (!defIndex_.contains(defs_[i].Name))
            defIndex_.insert(defs_[i].Name, int(i));
    }
    hasDefs_ = true;
}

void TVectorListImpl::WGS84ToLocal(double latitude, double longitude, double& x, double& y) const
{
    if (converter_)
        converter_->FromWGS84(latitude, longitude, x, y);
    else
        TVectorObjectSetImpl::WGS84ToLocal(latitude, longitude, x, y);
}

void TVectorListImpl::LocalToWGS84(double x, double y, double& latitude, double& longitude) const
{
    if (converter_)
        converter_->ToWGS84(x, y, latitude, longitude);
    else
        TVectorObjectSetImpl::LocalToWGS84(x, y, latitude, longitude);
}

void TVectorListImpl::SetEpsg(const QString& value)
{
    // A list directly inside another list passes the code up, so nested lists do not get different
    // systems this way.
    if (Owner() && Owner()->VectorType() == vecList) {
        static_cast<TVectorListImpl*>(Owner())->SetEpsg(value);
        return;
    }
    if (value == epsg_)
        return;
    std::unique_ptr<TVectorCoordConverter> next;
    // Created before any member changes, so an exception from the factory leaves the list as it
    // was. An empty code means no converter.
    if (!value.isEmpty())
        next = ConverterFactory()(value);
    epsg_ = value;
    const bool hadOld = converter_ != nullptr;
    const bool hasNew = next != nullptr;
    // Has to run while the old converter is still in place; ApplyCoordSysChange follows once the
    // new one is installed.
    CacheWGS84(hadOld, hasNew);
    converter_ = std::move(next);
    ApplyCoordSysChange(hadOld, hasNew);
}

void TVectorListImpl::ReadVectorFile(const QString& fileName, int32_t fileType, double offsetX, double offsetY,
                                     double scale)
{
    {
        // The inner block ends this update before the scaling below starts its own.
        const TVectorUpdateBracket bracket(*this);
        Clear();
        if (fileType == vftByExtension) {
            const QString suffix = QFileInfo(fileName).suffix().toLower();
            // The suffix is compared in lower case, so "ROADS.SHP" is read as a shape file. With
            // an unknown suffix neither reader runs and the list stays empty.
            fileType = suffix == QLatin1String("shp") ? vftShapeFile : suffix == QLatin1String("dxf") ? vftDXF : -1;
        }
        if (fileType == vftShapeFile)
            ReadShapeFile(*this, fileName, offsetX, offsetY);
        else if (fileType == vftDXF)
            ReadDXFFile(*this, fileName, offsetX, offsetY);
    }
    // A scale of 0 or below means the file as read.
    if (scale > 0 && scale != 1) {
        const TVectorUpdateBracket bracket(*this);
        const TDoubleRect box = BoundingBox();
        // Scaling about the middle of the box leaves that point where it is: Left 10 and Right 30
        // give 20.
        const TDoublePoint centre{box.Left + (box.Right - box.Left) / 2, box.Bottom + (box.Top - box.Bottom) / 2};
        ScaleAbout(centre, scale);
    }
}

// The list's own flag is cleared and counted too.
int32_t TVectorListImpl::DeselectRecursive() { return Deselect(*this); }
