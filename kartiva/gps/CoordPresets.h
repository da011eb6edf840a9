#pragma once
// The converter's preset list: one entry per coordinate system of the coordinate kit, kept
// in the file PreSet.dat, offering projections, datums, EPSG codes and areas to choose from.
//
// PreSet.dat is a sequence of tagged values without header or end marker: the number of
// entries as an integer, then seven strings per entry in list order (name, file name,
// projection, datum, EPSG code, area, kind). Integers take the smallest of the 8-, 16- and
// 32-bit forms; ASCII strings are the short or long 8-bit form, other text UTF-8, as the
// foundation's tagged-value writer writes them; reading also takes the wide forms.
//
// The list read from or written to a PreSet.dat is kept once per process and shared by
// every converter (each vector list, receiver, map converter and georeference call makes
// one); a converter that changes its list gets a copy of its own.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct TCoordinateSys {
    QString Name;       // the key: the system's name as the kit gives it
    QString FileName;   // the kit's definition file of the system
    QString Projection; // the name before its first " / ", trimmed; the whole name without one
    QString Datum;      // the name after its first " / ", trimmed; empty without one
    QString Epsg;       // decimal text
    QString Area;       // the area of use
    QString CSType;     // "1" projected, "2" geographic

    friend bool operator==(const TCoordinateSys&, const TCoordinateSys&) = default;
};

using TCoordPresetList = std::vector<TCoordinateSys>;
using TCoordPresetsPtr = std::shared_ptr<const TCoordPresetList>;

// An entry with projection and datum split from the name.
TCoordinateSys MakeCoordinateSys(const QString& Name, const QString& FileName, const QString& Epsg,
                                 const QString& Area, const QString& CSType);

// Sorts by name without regard to case; entries of equal names keep their order.
void SortPresets(TCoordPresetList& List);

// Appends the entries of a PreSet.dat in file order. A missing or unreadable file, or a
// value of another type than expected, raises the stream error; entries read before it
// stay in List.
void ReadPresetFile(const QString& FileName, TCoordPresetList& List);
// Replaces the file (written beside it and renamed over it); raises when it cannot be
// written.
void WritePresetFile(const QString& FileName, const TCoordPresetList& List);
// The same for the file's bytes in memory.
void ReadPresets(const QByteArray& Bytes, TCoordPresetList& List);
QByteArray PresetBytes(const TCoordPresetList& List);

// The queries; texts compare without regard to case unless said otherwise.
QStringList PresetProjections(const TCoordPresetList& List);             // distinct, sorted
QStringList PresetDatums(const TCoordPresetList& List, const QString& Projection); // sorted
QStringList PresetEpsgCodes(const TCoordPresetList& List);               // all, sorted as text
// The last entry with that projection and datum (an empty datum finds the entry without
// one), or nil.
const TCoordinateSys* FindPreset(const TCoordPresetList& List, const QString& Projection, const QString& Datum);
// The last entry with that EPSG code, or nil.
const TCoordinateSys* FindPresetByEpsg(const TCoordPresetList& List, const QString& Epsg);
// The codes of the entries whose projection, datum or area contains Term, in list order;
// an empty term matches nothing.
QStringList SearchPresets(const TCoordPresetList& List, const QString& Term);

// The process's list of a PreSet.dat (by its absolute path), nil before it was read or
// written; and the list to keep for it.
TCoordPresetsPtr SharedPresets(const QString& FileName);
void SharePresets(const QString& FileName, TCoordPresetsPtr List);
