/*
 * Stands in for the real object loader and keeps a full account of what a view does with it. A
 * test fills Entries through Put, lets the view run against the overridden loader calls, and then
 * reads locks, request counts, RequestLog and MaxAccess. The object type argument is ignored, so
 * the key alone picks the entry. Releasing more than was taken throws EAssertionFailed at the
 * faulty call itself.
 */
#pragma once
// Doubles for the view tests: an object loader that records what the views ask of it, and
// small pictures of one colour.

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "controls/tests/ObjectLoaderStub.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <vector>

inline std::unique_ptr<TKorGraphic> MakeSolidPicture(int Width, int Height, QColor Color, intptr_t Tag = 0)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Color);
    auto g = TKorGraphic::CreateFromHBITMAP(image);
    g->SetTag(Tag);
    return g;
}

// Keys are written "i:<n>" for integer keys and "s:<text>" for string keys.
class TFakeLoader : public TObjectLoaderStub {
public:
    // Locks and Priority rise and fall with the calls of the view, while Requests is a running
    // total that CancelRequest leaves untouched.
    struct TEntry {
        std::unique_ptr<TKorGraphic> Object;
        bool Loaded = false;
        int Locks = 0;
        int Priority = 0;
        int Requests = 0;
    };

    static QString K(const Variant& Key)
    {
        // Integer 5 becomes "i:5" and text "5" becomes "s:5", so the two cannot share an entry.
        return (Key.BaseType() == VT_BSTR ? QStringLiteral("s:") : QStringLiteral("i:")) + Key.AsString();
    }

    // Puts a loaded picture under a key.
    void Put(const QString& Key, std::unique_ptr<TKorGraphic> Object)
    {
        // An existing entry keeps its counts, but its former picture is destroyed, and pointers
        // got from GetObject go with it.
        TEntry& e = Entries[Key];
        e.Object = std::move(Object);
        e.Loaded = true;
    }
    int Locks(const QString& Key) const
    {
        auto it = Entries.find(Key);
        return it == Entries.end() ? 0 : it->second.Locks;
    }
    int TotalLocks() const
    {
        int n = 0;
        for (const auto& [k, e] : Entries)
            n += e.Locks;
        return n;
    }

    std::map<QString, TEntry> Entries;
    std::vector<QString> RequestLog;
    int Access = 0;
    int MaxAccess = 0;
    QString ThrowOnGet; // GetObject of this key raises

    uint8_t GetMemoryPercentage() override { return 50; }
    TObject* GetObject(uint16_t, const Variant& Key, bool) override
    {
        const QString k = K(Key);
        // Thrown before Entries is touched, so a failing get takes no lock.
        if (k == ThrowOnGet)
            throw Exception(QStringLiteral("broken thumbnail"));
        TEntry& e = Entries[k];
        // A returned picture carries one lock that the caller must give back; nullptr carries
        // none.
        if (e.Loaded && e.Object) {
            ++e.Locks;
            return e.Object.get();
        }
        return nullptr;
    }
    bool IsLoaded(uint16_t, const Variant& Key) override
    {
        auto it = Entries.find(K(Key));
        return it != Entries.end() && it->second.Loaded;
    }
    bool Request(uint16_t, const Variant& Key) override
    {
        TEntry& e = Entries[K(Key)];
        ++e.Priority;
        ++e.Requests;
        RequestLog.push_back(K(Key));
        return e.Loaded;
    }
    bool RequestAt(uint16_t C, const Variant& Key, TDateTime) override { return Request(C, Key); }
    void CancelRequest(uint16_t, const Variant& Key) override
    {
        TEntry& e = Entries[K(Key)];
        if (e.Priority == 0)
            throw EAssertionFailed(QStringLiteral("CancelRequest without request"));
        --e.Priority;
    }
    bool LockObject(uint16_t, const Variant& Key) override
    {
        TEntry& e = Entries[K(Key)];
        // Counted even when nothing is loaded, unlike in GetObject, so the caller has to unlock
        // after a false result too.
        ++e.Locks;
        return e.Loaded;
    }
    void UnlockObject(uint16_t, const Variant& Key) override
    {
        TEntry& e = Entries[K(Key)];
        if (e.Locks == 0)
            throw EAssertionFailed(QStringLiteral("UnlockObject without lock"));
        --e.Locks;
    }
    // MaxAccess keeps the deepest nesting: begin, begin, end leaves Access at 1 and MaxAccess at
    // 2.
    void BeginAccess() override { MaxAccess = std::max(MaxAccess, ++Access); }
    void EndAccess() override
    {
        if (Access == 0)
            throw EAssertionFailed(QStringLiteral("EndAccess without BeginAccess"));
        --Access;
    }
};
