/*
 * Holds the preset list of coordinate systems: it splits system names into entries, turns lists
 * into tagged bytes and back, reads and writes them as files, and answers the choices and lookups
 * by scanning the list. The file functions go through the byte functions and do not touch the
 * process-wide table, so a caller that reads or writes a file hands the list to SharePresets
 * itself. Only that table is locked. The lists in it are const and may be read by several holders
 * at once.
 */
#include "kartiva/gps/CoordPresets.h"

#include "common/base/XClasses.h"

#include <QFileInfo>
#include <QVariant>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <algorithm>

namespace {

bool LessNoCase(const QString& a, const QString& b)
{
    // The comparison folds case but ignores the locale, so the order is the same on every machine.
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

bool SameNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList Sorted(QStringList list)
{
    std::stable_sort(list.begin(), list.end(), LessNoCase);
    return list;
}

struct TSharedLists {
    // Guards the table alone; a list taken from it stays valid after the lock is released, because
    // the caller holds its own reference.
    QMutex lock;
    QHash<QString, TCoordPresetsPtr> lists;
};

TSharedLists& Shared()
{
    static TSharedLists shared;
    return shared;
}

QString Key(const QString& FileName)
{
    // A relative name is resolved against the current directory, but links are not followed: two
    // links to one file have separate lists.
    return QFileInfo(FileName).absoluteFilePath();
}

} // namespace

TCoordinateSys MakeCoordinateSys(const QString& Name, const QString& FileName, const QString& Epsg,
                                 const QString& Area, const QString& CSType)
{
    TCoordinateSys entry{Name, FileName, {}, {}, Epsg, Area, CSType};
    // The separator needs both blanks: "WGS 84 / UTM zone 32N" gives "WGS 84" and "UTM zone 32N",
    // while "A/B" stays whole. Only the first one splits, so "A / B / C" gives "A" and "B / C".
    const qsizetype slash = Name.indexOf(QLatin1String(" / "));
    if (slash < 0) {
        entry.Projection = Name.trimmed();
    } else {
        entry.Projection = Name.left(slash).trimmed();
        entry.Datum = Name.mid(slash + 3).trimmed();
    }
    return entry;
}

void SortPresets(TCoordPresetList& List)
{
    // The stable sort matters to the lookups: they return the last match, so reordering equal
    // names could change which entry they find.
    std::stable_sort(List.begin(), List.end(),
                     [](const TCoordinateSys& a, const TCoordinateSys& b) { return LessNoCase(a.Name, b.Name); });
}

void ReadPresets(const QByteArray& Bytes, TCoordPresetList& List)
{
    TMemoryStream stream(Bytes);
    TXReader reader(stream);
    // A wide string may hold half of a character pair, which no text can keep: it reads
    // as the replacement character, as writing it would make it.
    auto text = [&] {
        const QString s = reader.ReadString();
        return s.isValidUtf16() ? s : QString::fromUtf8(s.toUtf8());
    };
    const int32_t count = reader.ReadInteger();
    // The count alone ends the list; zero or a negative number adds nothing.
    for (int32_t i = 0; i < count; ++i) {
        TCoordinateSys entry;
        // The strings carry no field names, so this order must match the one in PresetBytes.
        entry.Name = text();
        entry.FileName = text();
        entry.Projection = text();
        entry.Datum = text();
        entry.Epsg = text();
        entry.Area = text();
        entry.CSType = text();
        // Appended only once all seven strings are read, so an error midway leaves whole entries
        // only.
        List.push_back(std::move(entry));
    }
}

QByteArray PresetBytes(const TCoordPresetList& List)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        writer.WriteInteger(int32_t(List.size()));
        for (const TCoordinateSys& e : List) {
            writer.WriteString(e.Name);
            writer.WriteString(e.FileName);
            writer.WriteString(e.Projection);
            writer.WriteString(e.Datum);
            writer.WriteString(e.Epsg);
            writer.WriteString(e.Area);
            writer.WriteString(e.CSType);
        }
        // The bytes must leave the writer's buffer before the stream's memory is taken below.
        writer.FlushBuffer();
    }
    return stream.Memory();
}

void ReadPresetFile(const QString& FileName, TCoordPresetList& List)
{
    // Read whole, then parsed from memory: about a megabyte for PROJ's systems.
    TMemoryStream stream;
    {
        TFileStream file(FileName, fmOpenRead);
        stream.CopyFrom(file, 0);
    }
    ReadPresets(stream.Memory(), List);
}

void WritePresetFile(const QString& FileName, const TCoordPresetList& List)
{
    const QByteArray bytes = PresetBytes(List);
    // The old file stays as it was until commit succeeds; leaving early discards the new one.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx), {FileName, file.errorString()}));
}

QStringList PresetProjections(const TCoordPresetList& List)
{
    QStringList result;
    QSet<QString> seen;
    for (const TCoordinateSys& e : List) {
        // "UTM" and "utm" count as one projection, shown in the spelling met first.
        const QString folded = e.Projection.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            result << e.Projection;
        }
    }
    return Sorted(result);
}

QStringList PresetDatums(const TCoordPresetList& List, const QString& Projection)
{
    // Repeated datums stay, and an entry without a datum adds an empty text.
    QStringList result;
    for (const TCoordinateSys& e : List)
        if (SameNoCase(e.Projection, Projection))
            result << e.Datum;
    return Sorted(result);
}

QStringList PresetEpsgCodes(const TCoordPresetList& List)
{
    QStringList result;
    result.reserve(qsizetype(List.size()));
    for (const TCoordinateSys& e : List)
        result << e.Epsg;
    // Text order puts "10000" before "2000".
    return Sorted(result);
}

const TCoordinateSys* FindPreset(const TCoordPresetList& List, const QString& Projection, const QString& Datum)
{
    // Searching from the end makes the last match win. The result points into List and is valid
    // only while List is unchanged.
    for (auto it = List.rbegin(); it != List.rend(); ++it)
        if (SameNoCase(it->Projection, Projection) && SameNoCase(it->Datum, Datum))
            return &*it;
    return nullptr;
}

const TCoordinateSys* FindPresetByEpsg(const TCoordPresetList& List, const QString& Epsg)
{
    for (auto it = List.rbegin(); it != List.rend(); ++it)
        if (SameNoCase(it->Epsg, Epsg))
            return &*it;
    return nullptr;
}

QStringList SearchPresets(const TCoordPresetList& List, const QString& Term)
{
    QStringList result;
    // Every text contains the empty text, so without this check all codes would be returned.
    if (Term.isEmpty())
        return result;
    for (const TCoordinateSys& e : List)
        if (e.Projection.contains(Term, Qt::CaseInsensitive) || e.Datum.contains(Term, Qt::CaseInsensitive) ||
            e.Area.contains(Term, Qt::CaseInsensitive))
            result << e.Epsg;
    return result;
}

TCoordPresetsPtr SharedPresets(const QString& FileName)
{
    TSharedLists& shared = Shared();
    QMutexLocker guard(&shared.lock);
    return shared.lists.value(Key(FileName));
}

void SharePresets(const QString& FileName, TCoordPresetsPtr List)
{
    TSharedLists& shared = Shared();
    QMutexLocker guard(&shared.lock);
    // Replaces an earlier list of the same file; converters still holding that one keep it.
    shared.lists.insert(Key(FileName), std::move(List));
}
