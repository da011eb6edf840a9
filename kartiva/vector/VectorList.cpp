#include "kartiva/vector/VectorList.h"

#include "kartiva/vector/DXFReader.h"
#include "kartiva/vector/ShapeFile.h"
#include "platform/com/DispTable.h"

#include <QFileInfo>

namespace {

constexpr Guid CLSID_CoordConv = "{331C6E44-97A4-43AE-BF52-003AC649CB67}"_guid;

// The GPS library's converter, bound late by its member names so that the list needs
// nothing of that library but its class being registered.
class TCoordConvConverter : public TVectorCoordConverter {
public:
    explicit TCoordConvConverter(const QString& epsg)
    {
        ComPtr<IUnknown> unknown = CreateComObject(CLSID_CoordConv);
        OleCheck(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(conv_.ReleaseAndGetAddressOf())));
        OleCall(conv_.Get(), QStringLiteral("InitTransformer"), {Variant(QString())});
        // An unsupported code still gives a converter; its conversions then fail.
        OleCall(conv_.Get(), QStringLiteral("ConfigTransformerFromEPSG"), {Variant(epsg), Variant(true)});
    }

    void ToWGS84(double x, double y, double& latitude, double& longitude) override
    {
        double lat = 0, lon = 0, alt = 0;
        const Variant ok = OleCall(conv_.Get(), QStringLiteral("TransformToWGS84"),
                                   {Variant(x), Variant(y), Variant(0.0), Variant::ByRef(&lat), Variant::ByRef(&lon),
                                    Variant::ByRef(&alt)});
        if (!ok.AsBoolean())
            RaiseVectorError(SVectorConversionFailed);
        latitude = lat;
        longitude = lon;
    }
    void FromWGS84(double latitude, double longitude, double& x, double& y) override
    {
        double px = 0, py = 0, pz = 0;
        const Variant ok = OleCall(conv_.Get(), QStringLiteral("TransformFromWGS84"),
                                   {Variant(latitude), Variant(longitude), Variant(0.0), Variant::ByRef(&px),
                                    Variant::ByRef(&py), Variant::ByRef(&pz)});
        if (!ok.AsBoolean())
            RaiseVectorError(SVectorConversionFailed);
        x = px;
        y = py;
    }

private:
    ComPtr<IDispatch> conv_;
};

TVectorConverterFactory& ConverterFactory()
{
    static TVectorConverterFactory factory = [](const QString& epsg) -> std::unique_ptr<TVectorCoordConverter> {
        return std::make_unique<TCoordConvConverter>(epsg);
    };
    return factory;
}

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

// Closes an update bracket also when the work inside fails.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TVectorObjectSetImpl& set) : set_(set) { set_.BeginUpdate(); }
    ~TUpdateBracket() { set_.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TVectorObjectSetImpl& set_;
};

} // namespace

const char* const SVectorConversionFailed = "Coordinate conversion failed";

TVectorConverterFactory SetVectorConverterFactory(TVectorConverterFactory factory)
{
    TVectorConverterFactory old = std::move(ConverterFactory());
    ConverterFactory() = std::move(factory);
    return old;
}

TVectorListImpl::TVectorListImpl() = default;
TVectorListImpl::~TVectorListImpl() = default;

int32_t TVectorListImpl::NextID()
{
    if (Owner())
        return Owner()->NextID();
    return ++lastID_;
}

int32_t TVectorListImpl::AttributeDefCount() const
{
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
    if (!Owner())
        throw EListError(QString::fromLatin1(SVectorIndexOutOfRange));
    return Owner()->AttributeDef(index);
}

const TVectorAttrDef* TVectorListImpl::FindAttributeDef(const QString& name) const
{
    if (hasDefs_) {
        const auto it = defIndex_.constFind(name.toUpper());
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
    if (Owner() && Owner()->VectorType() == vecList) {
        static_cast<TVectorListImpl*>(Owner())->SetEpsg(value);
        return;
    }
    if (value == epsg_)
        return;
    std::unique_ptr<TVectorCoordConverter> next;
    if (!value.isEmpty())
        next = ConverterFactory()(value);
    epsg_ = value;
    const bool hadOld = converter_ != nullptr;
    const bool hasNew = next != nullptr;
    CacheWGS84(hadOld, hasNew);
    converter_ = std::move(next);
    ApplyCoordSysChange(hadOld, hasNew);
}

void TVectorListImpl::ReadVectorFile(const QString& fileName, int32_t fileType, double offsetX, double offsetY,
                                     double scale)
{
    {
        TUpdateBracket bracket(*this);
        Clear();
        if (fileType == vftByExtension) {
            const QString suffix = QFileInfo(fileName).suffix().toLower();
            fileType = suffix == QLatin1String("shp") ? vftShapeFile : suffix == QLatin1String("dxf") ? vftDXF : -1;
        }
        if (fileType == vftShapeFile)
            ReadShapeFile(*this, fileName, offsetX, offsetY);
        else if (fileType == vftDXF)
            ReadDXFFile(*this, fileName, offsetX, offsetY);
    }
    // A scale of 0 or below means the file as read.
    if (scale > 0 && scale != 1) {
        TUpdateBracket bracket(*this);
        const TDoubleRect box = BoundingBox();
        const TDoublePoint centre{box.Left + (box.Right - box.Left) / 2, box.Bottom + (box.Top - box.Bottom) / 2};
        ScaleAbout(centre, scale);
    }
}

int32_t TVectorListImpl::DeselectRecursive() { return Deselect(*this); }
