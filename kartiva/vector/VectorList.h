#pragma once
// The root of a vector object tree: it owns the attribute definitions of its objects,
// hands out their identifiers, keeps a name, a selectable flag and a validity period, and
// holds the EPSG code with the converter between its local coordinates and WGS84. A list
// nested in another list (a DXF layer) passes identifier requests, conversions and EPSG
// changes to its owner.

#include "kartiva/vector/VectorObjects.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

extern const char* const SVectorConversionFailed; // "Coordinate conversion failed"

// What a list needs of a coordinate converter. Both directions raise when the conversion
// fails, and write their results only on success.
class TVectorCoordConverter {
public:
    virtual ~TVectorCoordConverter() = default;
    virtual void ToWGS84(double x, double y, double& latitude, double& longitude) = 0;
    virtual void FromWGS84(double latitude, double longitude, double& x, double& y) = 0;
};

// Makes the converter of an EPSG code (never called with an empty one); raises when none
// can be made.
using TVectorConverterFactory = std::function<std::unique_ptr<TVectorCoordConverter>(const QString& epsg)>;

// The factory lists use; the default creates the GPS library's coordinate converter by its
// class identifier. Returns the previous one (tests put in their own and restore it).
TVectorConverterFactory SetVectorConverterFactory(TVectorConverterFactory factory);

// File types of ReadVectorFile.
constexpr int32_t vftByExtension = 0;
constexpr int32_t vftShapeFile = 1;
constexpr int32_t vftDXF = 2;

class TVectorListImpl : public TVectorObjectSetImpl {
public:
    TVectorListImpl();
    ~TVectorListImpl() override;

    TVectorType VectorType() const override { return vecList; }

    // Without owner: LastID + 1, kept; with one: the owner's answer.
    int32_t NextID() override;
    int32_t LastID() const { return lastID_; }

    bool SupportsAttributes() const override { return true; }
    // From the own definitions when there are any, else from the owner.
    int32_t AttributeDefCount() const override;
    // EListError "List index out of bounds (%d)" outside the own definitions; without
    // definitions and owner EListError "Index out of range".
    TVectorAttrDef AttributeDef(int32_t index) const override;
    // Null when the list has definitions but not this name; without definitions and owner
    // EListError "Index out of range".
    const TVectorAttrDef* FindAttributeDef(const QString& name) const override;

    bool HasAttributeDefs() const { return hasDefs_; }
    // Replaces the definitions (names are stored upper case; of two with one name the
    // first is found).
    void SetAttributeDefs(std::vector<TVectorAttrDef> defs);

    // Through the own converter, else the owner's; "No coordinate system selected" without
    // either. A failed conversion raises and writes nothing.
    void WGS84ToLocal(double latitude, double longitude, double& x, double& y) const override;
    void LocalToWGS84(double x, double y, double& latitude, double& longitude) const override;

    QString Name;
    bool Selectable = false;    // stored only
    double ValidFrom = 0;       // a date, stored only
    double ValidTo = 0;         // a date, stored only

    QString Epsg() const { return epsg_; }
    // On a nested list the owner list takes the value. Otherwise a new value makes a new
    // converter (none for an empty one) and moves every object into the new system so
    // that it keeps its geographic place; the first code, or removing it, keeps the local
    // coordinates. A converter that cannot be made raises with the list unchanged.
    void SetEpsg(const QString& value);
    bool HasConverter() const { return converter_ != nullptr; }

    // Clears the list and reads a shapefile (type 1) or DXF file (type 2; 0: by the
    // extension, any letter case), adding the offsets to every X and Y read; any other
    // type leaves the list empty. A scale other than 1 then scales every object about the
    // centre of the list's box; 0 or below counts as 1. A read error ends the call with
    // the objects read so far kept and nothing scaled.
    void ReadVectorFile(const QString& fileName, int32_t fileType, double offsetX, double offsetY, double scale);

    // The list and every object below it unselected; how many were selected.
    int32_t DeselectRecursive();

private:
    std::vector<TVectorAttrDef> defs_;
    QHash<QString, int> defIndex_; // upper-case name to index
    bool hasDefs_ = false;
    int32_t lastID_ = 0;
    QString epsg_;
    std::unique_ptr<TVectorCoordConverter> converter_;
};
