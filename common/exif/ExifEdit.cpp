#include "common/exif/ExifEdit.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace {

constexpr uint16_t TagExifIfd = 0x8769;
constexpr uint16_t TagGpsIfd = 0x8825;
constexpr uint16_t TagInteropIfd = 0xA005;
constexpr uint16_t TagSubIfds = 0x014A;
constexpr uint16_t TagStripOffsets = 0x0111;
constexpr uint16_t TagStripByteCounts = 0x0117;
constexpr uint16_t TagTileOffsets = 0x0144;
constexpr uint16_t TagTileByteCounts = 0x0145;
constexpr uint16_t TagJpegOffset = 0x0201;
constexpr uint16_t TagJpegLength = 0x0202;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr uint16_t TypeSLong = 9;
constexpr uint16_t TypeIfd = 13;

// Offsets of sub-IFDs come as unsigned or (from some writers) signed longs, or as IFDs.
bool OffsetType(uint16_t Type) { return Type == TypeLong || Type == TypeSLong || Type == TypeIfd; }

// A chain longer than this is taken for damage.
constexpr int MaxChainedIfds = 1000;
// What a JPEG segment holds after its length field.
constexpr int64_t MaxSegmentContent = 65533;

// Bytes of one value of a TIFF field type; 0 for a type TIFF does not define.
uint32_t TypeSize(uint16_t Type)
{
    switch (Type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The bytes that change places as one in the other byte order (a rational is two longs).
uint32_t ElementSize(uint16_t Type) { return Type == 5 || Type == 10 ? 4 : TypeSize(Type); }

QString Hex(uint32_t Value) { return QStringLiteral("0x%1").arg(Value, 4, 16, QChar(u'0')); }

struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t At = 0; // where the entry's 12 bytes lie
    uint64_t Size() const { return uint64_t(Count) * TypeSize(Type); }
};

struct TIfd {
    QString Name;
    uint32_t At = 0;
    std::vector<TEntry> Entries;
    uint32_t LinkAt() const { return At + 2 + 12 * uint32_t(Entries.size()); }
    const TEntry* Find(uint16_t Tag) const
    {
        for (const TEntry& e : Entries)
            if (e.Tag == Tag)
                return &e;
        return nullptr;
    }
};

// A TIFF structure: the bytes from its header on (a JPEG's EXIF data, or a whole TIFF
// file). Offsets count from the header.
class TTiff {
public:
    TTiff(const uint8_t* Data, uint32_t Size) : p_(Data), size_(Size) {}

    // The header and every IFD that an edit touches or that holds data which must not be
    // lost: the chain from IFD0, their SubIFDs, the EXIF, GPS and interoperability IFDs.
    // Strips, tiles and thumbnails must lie within the data. False with the reason.
    bool Parse(QString& Why)
    {
        if (size_ < 8)
            return Fail(Why, QStringLiteral("its TIFF header is cut short"));
        if (p_[0] == 'I' && p_[1] == 'I')
            little_ = true;
        else if (p_[0] == 'M' && p_[1] == 'M')
            little_ = false;
        else
            return Fail(Why, QStringLiteral("it has no TIFF header"));
        if (U16(2) == 43)
            return Fail(Why, QStringLiteral("it is a BigTIFF file, which is not written"));
        if (U16(2) != 42)
            return Fail(Why, QStringLiteral("it has no TIFF header"));
        if (!ReadIfd(U32(4), QStringLiteral("IFD0"), Ifd0, Why) || !CheckData(Ifd0, Why) ||
            !ReadSubIfds(Ifd0, Why))
            return false;
        uint32_t link = U32(Ifd0.LinkAt());
        for (int n = 1; link != 0; ++n) {
            if (n >= MaxChainedIfds)
                return Fail(Why, QStringLiteral("its chain of IFDs does not end"));
            TIfd next;
            if (!ReadIfd(link, QStringLiteral("IFD%1").arg(n), next, Why) || !CheckData(next, Why) ||
                !ReadSubIfds(next, Why))
                return false;
            link = U32(next.LinkAt());
            LargestChained = std::max(LargestChained, 2 + 12 * uint32_t(next.Entries.size()));
        }
        std::optional<TIfd> interop;
        return Pointed(Ifd0, TagExifIfd, QStringLiteral("EXIF IFD"), Exif, Why) &&
               Pointed(Ifd0, TagGpsIfd, QStringLiteral("GPS IFD"), Gps, Why) &&
               (!Exif || Pointed(*Exif, TagInteropIfd, QStringLiteral("interoperability IFD"), interop, Why));
    }

    bool Little() const { return little_; }
    uint32_t Size() const { return size_; }
    const uint8_t* Data() const { return p_; }

    uint16_t U16(uint32_t At) const
    {
        return little_ ? uint16_t(p_[At] | (p_[At + 1] << 8)) : uint16_t((p_[At] << 8) | p_[At + 1]);
    }
    uint32_t U32(uint32_t At) const
    {
        const uint32_t a = p_[At], b = p_[At + 1], c = p_[At + 2], d = p_[At + 3];
        return little_ ? a | (b << 8) | (c << 16) | (d << 24) : (a << 24) | (b << 16) | (c << 8) | d;
    }
    QByteArray Bytes16(uint16_t Value) const
    {
        const char lo = char(Value & 0xFF), hi = char(Value >> 8);
        QByteArray b(2, '\0');
        b[0] = little_ ? lo : hi;
        b[1] = little_ ? hi : lo;
        return b;
    }
    QByteArray Bytes32(uint32_t Value) const
    {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[little_ ? i : 3 - i] = char((Value >> (8 * i)) & 0xFF);
        return b;
    }
    // Where an entry's value lies: inside the entry, or where it points.
    uint32_t ValueAt(const TEntry& E) const { return E.Size() <= 4 ? E.At + 8 : U32(E.At + 8); }
    QByteArray Raw(uint32_t At, uint32_t Length) const
    {
        return QByteArray(reinterpret_cast<const char*>(p_ + At), qsizetype(Length));
    }

    TIfd Ifd0;
    std::optional<TIfd> Exif, Gps;
    // The entries (with their count) of the largest IFD after IFD0 in its chain.
    uint32_t LargestChained = 0;

private:
    static bool Fail(QString& Why, const QString& Text)
    {
        Why = Text;
        return false;
    }

    bool ReadIfd(uint32_t At, const QString& Name, TIfd& Ifd, QString& Why)
    {
        if (At < 8 || uint64_t(At) + 2 > size_)
            return Fail(Why, QStringLiteral("its %1 lies outside the TIFF data (offset %2)").arg(Name).arg(At));
        if (!seen_.insert(At).second)
            return Fail(Why, QStringLiteral("its %1 at offset %2 is reached twice").arg(Name).arg(At));
        const uint32_t count = U16(At);
        if (uint64_t(At) + 2 + 12 * uint64_t(count) + 4 > size_)
            return Fail(Why, QStringLiteral("its %1 at offset %2 runs past the end of the TIFF data").arg(Name).arg(At));
        Ifd.Name = Name;
        Ifd.At = At;
        Ifd.Entries.clear();
        Ifd.Entries.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            TEntry e;
            e.At = At + 2 + 12 * i;
            e.Tag = U16(e.At);
            e.Type = U16(e.At + 2);
            e.Count = U32(e.At + 4);
            if (TypeSize(e.Type) == 0)
                return Fail(Why, QStringLiteral("tag %1 of its %2 has the unknown type %3").arg(Hex(e.Tag), Name).arg(e.Type));
            if (e.Size() > 4 && uint64_t(U32(e.At + 8)) + e.Size() > size_)
                return Fail(Why, QStringLiteral("the value of tag %1 of its %2 lies past the end of the TIFF data")
                                     .arg(Hex(e.Tag), Name));
            Ifd.Entries.push_back(e);
        }
        return true;
    }

    // The IFD an offset tag of Parent points at, when there is one.
    bool Pointed(const TIfd& Parent, uint16_t Tag, const QString& Name, std::optional<TIfd>& Out, QString& Why)
    {
        const TEntry* e = Parent.Find(Tag);
        if (!e)
            return true;
        if (!OffsetType(e->Type) || e->Count != 1)
            return Fail(Why, QStringLiteral("the pointer to the %1 in its %2 is no offset").arg(Name, Parent.Name));
        TIfd ifd;
        if (!ReadIfd(U32(e->At + 8), Name, ifd, Why))
            return false;
        Out = std::move(ifd);
        return true;
    }

    // The reduced pictures a TIFF keeps below an IFD, with their strips.
    bool ReadSubIfds(const TIfd& Parent, QString& Why)
    {
        const TEntry* e = Parent.Find(TagSubIfds);
        if (!e)
            return true;
        std::vector<uint32_t> offsets;
        if (!OffsetType(e->Type) || !Numbers(*e, offsets))
            return Fail(Why, QStringLiteral("the SubIFDs of its %1 are no offsets").arg(Parent.Name));
        for (size_t i = 0; i < offsets.size(); ++i) {
            TIfd sub;
            if (!ReadIfd(offsets[i], QStringLiteral("SubIFD %1 of %2").arg(i).arg(Parent.Name), sub, Why) ||
                !CheckData(sub, Why))
                return false;
        }
        return true;
    }

    // The values of a SHORT or LONG entry (or of an IFD offset list).
    bool Numbers(const TEntry& E, std::vector<uint32_t>& Values) const
    {
        if (E.Type != TypeShort && !OffsetType(E.Type))
            return false;
        const uint32_t at = ValueAt(E);
        Values.resize(E.Count);
        for (uint32_t i = 0; i < E.Count; ++i)
            Values[i] = E.Type == TypeShort ? U16(at + 2 * i) : U32(at + 4 * i);
        return true;
    }

    // The image data an IFD points at lie within the data: strips, tiles, a JPEG thumbnail.
    bool CheckData(const TIfd& Ifd, QString& Why)
    {
        struct TPair {
            uint16_t Offsets, Counts;
            const char* What;  // one of them
            const char* Kind;  // all of them
        };
        static const TPair pairs[] = {{TagStripOffsets, TagStripByteCounts, "a strip", "strips"},
                                      {TagTileOffsets, TagTileByteCounts, "a tile", "tiles"},
                                      {TagJpegOffset, TagJpegLength, "the thumbnail", "thumbnail"}};
        for (const TPair& pair : pairs) {
            const TEntry* offsets = Ifd.Find(pair.Offsets);
            const TEntry* counts = Ifd.Find(pair.Counts);
            if (!offsets && !counts)
                continue;
            std::vector<uint32_t> at, length;
            if (!offsets || !counts || !Numbers(*offsets, at) || !Numbers(*counts, length) || at.size() != length.size())
                return Fail(Why, QStringLiteral("the offsets and lengths of the %1 of its %2 do not match")
                                     .arg(QString::fromLatin1(pair.Kind), Ifd.Name));
            for (size_t i = 0; i < at.size(); ++i)
                if (uint64_t(at[i]) + length[i] > size_)
                    return Fail(Why, QStringLiteral("%1 of its %2 runs past the end of the %3")
                                         .arg(QString::fromLatin1(pair.What), Ifd.Name,
                                              pair.Offsets == TagJpegOffset ? QStringLiteral("TIFF data")
                                                                            : QStringLiteral("file")));
        }
        return true;
    }

    const uint8_t* p_;
    uint32_t size_;
    bool little_ = true;
    std::set<uint32_t> seen_;
};

// A change of the original bytes: Replace bytes at At give way to Bytes (none: an insertion).
struct TChange {
    qsizetype At;
    qsizetype Replace;
    QByteArray Bytes;
};

// The head with the changes as pieces; false when two changes overlap (IFDs or values that
// share bytes, which only a damaged structure has).
bool Assemble(const QByteArray& Head, std::vector<TChange> Changes, TEditedFile& Result, QString& Why)
{
    std::stable_sort(Changes.begin(), Changes.end(), [](const TChange& a, const TChange& b) { return a.At < b.At; });
    for (size_t i = 0; i < Changes.size(); ++i)
        if (Changes[i].At < 0 || Changes[i].At + Changes[i].Replace > Head.size() ||
            (i > 0 && Changes[i].At < Changes[i - 1].At + Changes[i - 1].Replace)) {
            Why = QStringLiteral("its IFDs or values share their bytes");
            return false;
        }
    Result.Bytes.clear();
    for (const TChange& c : Changes)
        Result.Bytes += c.Bytes;
    const QByteArrayView head(Head), bytes(Result.Bytes);
    Result.Pieces.clear();
    qsizetype at = 0, used = 0;
    auto add = [&](QByteArrayView piece) {
        if (!piece.isEmpty())
            Result.Pieces.push_back(piece);
    };
    for (const TChange& c : Changes) {
        add(head.sliced(at, c.At - at));
        add(bytes.sliced(used, c.Bytes.size()));
        used += c.Bytes.size();
        at = c.At + c.Replace;
    }
    add(head.sliced(at));
    return true;
}

// A tag's value in the structure's byte order.
QByteArray InOrder(const TTiff& Tiff, const TExifTag& Tag)
{
    QByteArray value = Tag.Value;
    const uint32_t element = ElementSize(Tag.Type);
    if (!Tiff.Little() && element > 1)
        for (qsizetype i = 0; i + element <= value.size(); i += element)
            std::reverse(value.begin() + i, value.begin() + i + element);
    return value;
}

uint32_t CountOf(const TExifTag& Tag) { return uint32_t(Tag.Value.size() / std::max<uint32_t>(1, TypeSize(Tag.Type))); }

// An entry of an IFD being built: the 12 bytes of an old entry as they are (their value
// stays where it is), or a new tag whose value follows the IFD when it needs more than 4.
struct TNewEntry {
    uint16_t Tag;
    QByteArray Old;
    const TExifTag* Fresh = nullptr;
    QByteArray Value; // a new entry's value in the structure's order
};

TNewEntry OldEntry(const TTiff& Tiff, const TEntry& E) { return {E.Tag, Tiff.Raw(E.At, 12), nullptr, {}}; }
TNewEntry NewEntry(const TTiff& Tiff, const TExifTag& Tag) { return {uint16_t(Tag.Id), {}, &Tag, InOrder(Tiff, Tag)}; }

// New bytes that go after the end of the structure (at End), each IFD at an even offset.
class TAppended {
public:
    explicit TAppended(uint32_t End) : end_(End) {}
    // An IFD of the entries (sorted by tag here) with the link Link (4 bytes as stored),
    // and the values of its new entries after it; answers its offset.
    uint32_t AddIfd(const TTiff& Tiff, std::vector<TNewEntry> Entries, const QByteArray& Link)
    {
        std::stable_sort(Entries.begin(), Entries.end(), [](const TNewEntry& a, const TNewEntry& b) { return a.Tag < b.Tag; });
        if ((end_ + bytes_.size()) & 1)
            bytes_ += '\0';
        const uint32_t at = end_ + uint32_t(bytes_.size());
        const uint32_t values = at + 2 + 12 * uint32_t(Entries.size()) + 4;
        QByteArray ifd = Tiff.Bytes16(uint16_t(Entries.size()));
        QByteArray data;
        for (const TNewEntry& e : Entries) {
            if (!e.Fresh) {
                ifd += e.Old;
                continue;
            }
            ifd += Tiff.Bytes16(e.Tag) + Tiff.Bytes16(e.Fresh->Type) + Tiff.Bytes32(CountOf(*e.Fresh));
            if (e.Value.size() <= 4) {
                ifd += e.Value + QByteArray(4 - e.Value.size(), '\0');
            } else {
                ifd += Tiff.Bytes32(values + uint32_t(data.size()));
                data += e.Value;
                if (data.size() & 1)
                    data += '\0';
            }
        }
        ifd += Link;
        bytes_ += ifd + data;
        return at;
    }
    const QByteArray& Bytes() const { return bytes_; }
    // Where the next IFD goes.
    uint32_t NextAt() const { return end_ + uint32_t(bytes_.size()) + ((end_ + uint32_t(bytes_.size())) & 1); }
    // Zeros up to the offset End, where the bytes end before it.
    void PadTo(uint32_t End)
    {
        if (end_ + uint32_t(bytes_.size()) < End)
            bytes_ += QByteArray(qsizetype(End - end_ - uint32_t(bytes_.size())), '\0');
    }

private:
    uint32_t end_;
    QByteArray bytes_;
};

// The GPS IFD entries of a picture that has none yet.
std::vector<TNewEntry> FreshGpsEntries(const TTiff& Tiff, const TExifEdit& Edit)
{
    std::vector<TNewEntry> entries;
    for (const TExifTag& tag : Edit.SetGps)
        entries.push_back(NewEntry(Tiff, tag));
    for (const TExifTag& tag : Edit.SetGpsIfAbsent)
        if (std::none_of(Edit.SetGps.begin(), Edit.SetGps.end(), [&](const TExifTag& t) { return t.Id == tag.Id; }))
            entries.push_back(NewEntry(Tiff, tag));
    return entries;
}

TNewEntry GpsPointer(const TTiff& Tiff, uint32_t At)
{
    return {TagGpsIfd, Tiff.Bytes16(TagGpsIfd) + Tiff.Bytes16(TypeLong) + Tiff.Bytes32(1) + Tiff.Bytes32(At), nullptr, {}};
}

// The changes inside the structure (offsets from its header) and what follows its end.
struct TTiffEdit {
    std::vector<TChange> Patches;
    QByteArray Appended;
};

bool SetGpsTags(const TTiff& Tiff, const TExifEdit& Edit, TTiffEdit& Out)
{
    const TEntry* pointer = Tiff.Ifd0.Find(TagGpsIfd);
    if (Tiff.Gps) {
        const TIfd& gps = *Tiff.Gps;
        // Where every tag is there with its type and count, the values change in place.
        bool inPlace = true;
        for (const TExifTag& tag : Edit.SetGps) {
            const TEntry* e = gps.Find(uint16_t(tag.Id));
            inPlace = inPlace && e && e->Type == tag.Type && e->Count == CountOf(tag);
        }
        for (const TExifTag& tag : Edit.SetGpsIfAbsent)
            inPlace = inPlace && gps.Find(uint16_t(tag.Id));
        if (inPlace) {
            for (const TExifTag& tag : Edit.SetGps) {
                const QByteArray value = InOrder(Tiff, tag);
                Out.Patches.push_back({qsizetype(Tiff.ValueAt(*gps.Find(uint16_t(tag.Id)))), value.size(), value});
            }
            return true;
        }
        // A grown GPS IFD after the end; the old one stays where it is, unreferenced.
        std::vector<TNewEntry> entries;
        for (const TEntry& e : gps.Entries) {
            const bool replaced = std::any_of(Edit.SetGps.begin(), Edit.SetGps.end(),
                                              [&](const TExifTag& t) { return t.Id == e.Tag; });
            if (!replaced)
                entries.push_back(OldEntry(Tiff, e));
        }
        for (const TExifTag& tag : Edit.SetGps)
            entries.push_back(NewEntry(Tiff, tag));
        for (const TExifTag& tag : Edit.SetGpsIfAbsent)
            if (!gps.Find(uint16_t(tag.Id)))
                entries.push_back(NewEntry(Tiff, tag));
        TAppended appended(Tiff.Size());
        const uint32_t at = appended.AddIfd(Tiff, std::move(entries), Tiff.Raw(gps.LinkAt(), 4));
        Out.Patches.push_back({qsizetype(pointer->At + 8), 4, Tiff.Bytes32(at)});
        Out.Appended = appended.Bytes();
        return true;
    }
    // No GPS IFD: a copy of IFD0 that points at a new one, which follows it; the header
    // now names the copy as IFD0 (the old IFD0 stays where it is, its next link copied).
    TAppended appended(Tiff.Size());
    const uint32_t ifd0At = appended.NextAt();
    const uint32_t gpsAt = ifd0At + 2 + 12 * uint32_t(Tiff.Ifd0.Entries.size() + 1) + 4;
    std::vector<TNewEntry> ifd0;
    for (const TEntry& e : Tiff.Ifd0.Entries)
        ifd0.push_back(OldEntry(Tiff, e));
    ifd0.push_back(GpsPointer(Tiff, gpsAt));
    if (appended.AddIfd(Tiff, std::move(ifd0), Tiff.Raw(Tiff.Ifd0.LinkAt(), 4)) != ifd0At ||
        appended.AddIfd(Tiff, FreshGpsEntries(Tiff, Edit), QByteArray(4, '\0')) != gpsAt)
        return false;
    // Readers bound the IFDs of IFD0's chain by the bytes after IFD0 (exiftool warns of a
    // "short directory" otherwise): the structure goes on at least that far after the copy.
    appended.PadTo(ifd0At + Tiff.LargestChained);
    Out.Patches.push_back({4, 4, Tiff.Bytes32(ifd0At)});
    Out.Appended = appended.Bytes();
    return true;
}

// Each IFD that holds a tag to remove loses its entry in place: the later entries move up
// by one, the count and the link follow them, and the freed entry at the end is cleared.
bool RemoveTags(const TTiff& Tiff, const TExifEdit& Edit, TTiffEdit& Out, QString& Why)
{
    bool removed = false;
    auto shrink = [&](const TIfd& Ifd, bool Gps) {
        std::vector<const TEntry*> kept;
        for (const TEntry& e : Ifd.Entries) {
            const bool gone = std::any_of(Edit.Remove.begin(), Edit.Remove.end(),
                                          [&](uint32_t id) { return id == e.Tag && (id < 0x20) == Gps; });
            if (!gone)
                kept.push_back(&e);
        }
        const size_t dropped = Ifd.Entries.size() - kept.size();
        if (dropped == 0)
            return;
        removed = true;
        QByteArray bytes = Tiff.Bytes16(uint16_t(kept.size()));
        for (const TEntry* e : kept)
            bytes += Tiff.Raw(e->At, 12);
        bytes += Tiff.Raw(Ifd.LinkAt(), 4);
        bytes += QByteArray(qsizetype(12 * dropped), '\0');
        Out.Patches.push_back({qsizetype(Ifd.At), bytes.size(), bytes});
    };
    shrink(Tiff.Ifd0, false);
    if (Tiff.Exif)
        shrink(*Tiff.Exif, false);
    if (Tiff.Gps)
        shrink(*Tiff.Gps, true);
    if (!removed) {
        QStringList ids;
        for (uint32_t id : Edit.Remove)
            ids << Hex(id);
        Why = QStringLiteral("it has no tag %1").arg(ids.join(QStringLiteral(", ")));
    }
    return removed;
}

bool EditTiffStructure(const TTiff& Tiff, const TExifEdit& Edit, TTiffEdit& Out, QString& Why)
{
    if (!Edit.Remove.empty())
        return RemoveTags(Tiff, Edit, Out, Why);
    if (SetGpsTags(Tiff, Edit, Out))
        return true;
    Why = QStringLiteral("its IFDs could not be laid out");
    return false;
}

// The marker segments of a JPEG up to its first scan: where the EXIF segment is (if any)
// and where a new one goes (after the leading APP0 segments).
struct TJpegHeader {
    qsizetype ExifStart = -1;
    qsizetype ExifEnd = -1;
    qsizetype InsertAt = 2;
};

enum class TJpegRead { Complete, Short, Broken };

TJpegRead ReadJpegHeader(const QByteArray& File, TJpegHeader& Header)
{
    const auto* p = reinterpret_cast<const uint8_t*>(File.constData());
    const qsizetype size = File.size();
    if (size < 3)
        return TJpegRead::Short;
    if (p[0] != 0xFF || p[1] != 0xD8)
        return TJpegRead::Broken;
    qsizetype i = 2;
    bool leading = true;
    for (;;) {
        if (i + 2 > size)
            return TJpegRead::Short;
        if (p[i] != 0xFF)
            return TJpegRead::Broken;
        const uint8_t marker = p[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9 || marker == 0xD8)
            return TJpegRead::Broken;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            i += 2;
            continue;
        }
        if (i + 4 > size)
            return TJpegRead::Short;
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        const qsizetype end = i + 2 + length;
        if (length < 2)
            return TJpegRead::Broken;
        if (end > size)
            return TJpegRead::Short;
        if (marker == 0xDA)
            return TJpegRead::Complete;
        if (marker == 0xE1 && Header.ExifStart < 0 && length >= 8 && std::memcmp(p + i + 4, "Exif\0\0", 6) == 0) {
            Header.ExifStart = i;
            Header.ExifEnd = end;
        }
        leading = leading && marker == 0xE0;
        if (leading)
            Header.InsertAt = end;
        i = end;
    }
}

QByteArray Segment(const QByteArray& Tiff)
{
    const qsizetype length = Tiff.size() + 8;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray("Exif\0\0", 6);
    return segment + Tiff;
}

bool EditJpeg(const QByteArray& Head, const TExifEdit& Edit, TEditedFile& Result, QString& Why)
{
    TJpegHeader header;
    switch (ReadJpegHeader(Head, header)) {
    case TJpegRead::Complete: break;
    case TJpegRead::Short: Why = QStringLiteral("it ends before its picture data begin"); return false;
    case TJpegRead::Broken: Why = QStringLiteral("its JPEG markers are damaged"); return false;
    }
    if (header.ExifStart < 0) {
        if (!Edit.Remove.empty()) {
            Why = QStringLiteral("it has no EXIF data");
            return false;
        }
        // Only what EXIF asks for the GPS data: IFD0 with the pointer, and the GPS IFD.
        static const uint8_t little[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const TTiff tiff(little, sizeof(little));
        TAppended appended(8);
        const uint32_t gpsAt = 8 + 2 + 12 + 4;
        appended.AddIfd(tiff, {GpsPointer(tiff, gpsAt)}, QByteArray(4, '\0'));
        if (appended.AddIfd(tiff, FreshGpsEntries(tiff, Edit), QByteArray(4, '\0')) != gpsAt)
            return false;
        return Assemble(Head, {{header.InsertAt, 0, Segment(tiff.Raw(0, 8) + appended.Bytes())}}, Result, Why);
    }
    const qsizetype start = header.ExifStart + 10;
    const auto* data = reinterpret_cast<const uint8_t*>(Head.constData()) + start;
    TTiff tiff(data, uint32_t(header.ExifEnd - start));
    if (!tiff.Parse(Why))
        return false;
    TTiffEdit edit;
    if (!EditTiffStructure(tiff, Edit, edit, Why))
        return false;
    // What follows the length field: the old content and the appended bytes.
    const qsizetype content = header.ExifEnd - header.ExifStart - 4 + edit.Appended.size();
    if (content > MaxSegmentContent) {
        Why = QStringLiteral("its EXIF segment would grow to %1 bytes, beyond the %2 bytes a JPEG segment holds")
                  .arg(content)
                  .arg(MaxSegmentContent);
        return false;
    }
    std::vector<TChange> changes;
    for (TChange& c : edit.Patches)
        changes.push_back({start + c.At, c.Replace, c.Bytes});
    if (!edit.Appended.isEmpty()) {
        const qsizetype length = content + 2;
        changes.push_back({header.ExifStart + 2, 2, QByteArray(1, char(length >> 8)).append(char(length & 0xFF))});
        changes.push_back({header.ExifEnd, 0, edit.Appended});
    }
    return Assemble(Head, std::move(changes), Result, Why);
}

bool EditTiff(const QByteArray& Head, int64_t FileSize, const TExifEdit& Edit, TEditedFile& Result, QString& Why)
{
    if (FileSize != Head.size()) {
        Why = QStringLiteral("it could not be read whole");
        return false;
    }
    // Offsets are 32 bits; what is appended must stay within them.
    if (FileSize > int64_t(0xFFFFFFFFu) - 0x10000) {
        Why = QStringLiteral("it is too large for the offsets of a TIFF file");
        return false;
    }
    TTiff tiff(reinterpret_cast<const uint8_t*>(Head.constData()), uint32_t(Head.size()));
    if (!tiff.Parse(Why))
        return false;
    TTiffEdit edit;
    if (!EditTiffStructure(tiff, Edit, edit, Why))
        return false;
    if (!edit.Appended.isEmpty())
        edit.Patches.push_back({Head.size(), 0, edit.Appended});
    return Assemble(Head, std::move(edit.Patches), Result, Why);
}

} // namespace

bool JpegHeadComplete(const QByteArray& Head)
{
    TJpegHeader header;
    return ReadJpegHeader(Head, header) != TJpegRead::Short;
}

bool EditExif(const QByteArray& Head, int64_t FileSize, TExifFileKind Kind, const TExifEdit& Edit,
              TEditedFile& Result, QString& Reason)
{
    Result = {};
    Reason.clear();
    const bool done = Kind == TExifFileKind::Jpeg ? EditJpeg(Head, Edit, Result, Reason)
                                                  : EditTiff(Head, FileSize, Edit, Result, Reason);
    if (!done)
        Result = {};
    return done;
}
