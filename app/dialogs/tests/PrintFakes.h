/*
 * Feeds the print code from memory and notes what it asks for and draws. An album hands out
 * pictures by position or by a filter on the id, and the cache then gives the image for an id
 * while counting requests and locks. A painter opened on the recording device sends its drawing
 * calls to an engine that appends them to one list in device coordinates. Tests read the records
 * directly, as the fields are public.
 */
#pragma once
// For the print tests: pictures of one colour in an album in memory, the picture cache that
// hands them out, and a paint device that records what a page draws (pictures with their
// target and source rectangles, texts with their start point, frames).

#include "common/graphics/KorGraphics.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/AlbumStubs.h"

#include <QImage>
#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>

#include <functional>
#include <memory>
#include <vector>

namespace printtest {

// Answers only for the title and the date; other attributes are Null. The fields are open so that
// a test can change a title after the album was made.
class TPrintPicture : public TStubOrvelaPicture {
public:
    TPrintPicture(int Id, QString Title, QString File, QString Date)
        : Id(Id), Title(std::move(Title)), File(std::move(File)), Date(std::move(Date))
    {
    }
    int GetId() override { return Id; }
    Variant GetAttribute(const QString& Name) override
    {
        if (Name == QLatin1String("Title"))
            return Variant(Title);
        if (Name == QLatin1String("Date"))
            return Variant(Date);
        return Variant::Null();
    }
    QString GetImageFile() override { return File; }
    int Id;
    QString Title, File, Date;
};

// A property that was not set reads as Null, which the album takes as no restriction.
class TPrintFilter : public TStubOrvelaFilter {
public:
    QMap<QString, Variant> Properties;
    Variant GetProperty(const QString& Name) override { return Properties.value(Name, Variant::Null()); }
    void SetProperty(const QString& Name, const Variant& Value) override { Properties[Name] = Value; }
};

// The pictures in their order, found by the "Identifier" filter.
class TAlbumPictures : public TStubOrvelaPictures {
public:
    explicit TAlbumPictures(std::shared_ptr<QList<ComPtr<TPrintPicture>>> Items)
        : Items(std::move(Items)), Filter(new TPrintFilter)
    {
    }
    ComPtr<IOrvelaFilter> GetFilter() override { return Filter; }
    // The copy shares the list but has its own filter and position, so a search in it doesn't
    // disturb the original. A changed title shows in both.
    ComPtr<IOrvelaPictures> Clone(WordBool) override { return ComPtr<IOrvelaPictures>(new TAlbumPictures(Items)); }
    ComPtr<IOrvelaPicture> First() override
    {
        // One before the start, because Next moves forward before it looks.
        position_ = -1;
        return Next();
    }
    ComPtr<IOrvelaPicture> Next() override
    {
        // Read again on each call, so a new filter value counts from the next step on. With id 2
        // set among three pictures, First passes over position 0 and returns position 1; the Next
        // after it finds nothing and returns null.
        const Variant id = Filter->GetProperty(QStringLiteral("Identifier"));
        while (++position_ < Items->size())
            if (id.IsNull() || Items->at(position_)->Id == id.AsInteger())
                return Items->at(position_);
        return nullptr;
    }
    ComPtr<IOrvelaPicture> FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList*, IOrvelaFloatList*,
                                   IOrvelaFloatList*, IOrvelaStringList*, IOrvelaStringList*, IOrvelaIntList*) override
    {
        // Count and ids cover the whole list even when a filter is set; only the picture returned
        // obeys it. The other lists are left as they are.
        Count = int(Items->size());
        for (const auto& item : *Items)
            Ids->Add(item->Id);
        return First();
    }
    std::shared_ptr<QList<ComPtr<TPrintPicture>>> Items;
    ComPtr<TPrintFilter> Filter;

private:
    qsizetype position_ = -1;
};

// The picture cache: by id a picture, the same for both kinds unless a kind has its own.
class TPictureCache : public TObjectLoaderStub {
public:
    QMap<int, std::shared_ptr<TKorGraphic>> Pictures;
    QMap<int, std::shared_ptr<TKorGraphic>> Thumbnails; // when set: the thumbnail kind's
    uint16_t ThumbnailKind = 7;
    // Goes up with each object handed out and down with each unlock, so 0 after a print means the
    // two balance.
    int Locks = 0;
    QList<int> Asked; // the ids asked for, in order, with their kinds
    QList<uint16_t> Kinds;
    // Called during each request, which lets a test step in at a chosen picture.
    std::function<void(int Id)> OnGet;

    static std::shared_ptr<TKorGraphic> Graphic(const QImage& Image)
    {
        std::shared_ptr<TKorGraphic> graphic = TKorGraphic::Create();
        graphic->Assign(Image);
        return graphic;
    }
    static QImage Solid(int Width, int Height, QRgb Color)
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Color);
        return image;
    }
    void Put(int Id, const QImage& Image) { Pictures[Id] = Graphic(Image); }

    TObject* GetObject(uint16_t Kind, const Variant& Key, bool) override
    {
        const int id = Key.AsInteger();
        // Noted before the lookup, so ids without a picture are recorded too. Asked and Kinds grow
        // together: equal positions belong to one request.
        Asked.append(id);
        Kinds.append(Kind);
        if (OnGet)
            OnGet(id);
        // Chosen per id: a thumbnail request falls back to the full picture when that id has no
        // thumbnail of its own. The maps are looked at after the hook, so changes it makes already
        // count.
        const auto& source = Kind == ThumbnailKind && Thumbnails.contains(id) ? Thumbnails : Pictures;
        const auto it = source.find(id);
        // No lock is counted for a null result, so the caller must not unlock after one.
        if (it == source.end() || !*it)
            return nullptr;
        ++Locks;
        // The cache stays the owner; the pointer holds only as long as the entry isn't replaced.
        return it->get();
    }
    void UnlockObject(uint16_t, const Variant&) override { --Locks; }
};

// One drawing step. Which fields are filled depends on What: source and image for pictures, the
// text for words, and for frames the rectangle alone.
struct TDrawn {
    enum Kind { Picture, Words, Frame } What;
    QRectF Rect; // pictures and frames: the target; texts: the start point
    QRectF Source;
    QImage Image;
    QString Text;
};

// A sheet of the given size in pixels at 600 dots per inch that keeps a list of drawing steps in
// the order they arrive.
class TRecordingDevice : public QPaintDevice {
public:
    explicit TRecordingDevice(QSize Size) : size_(Size), engine_(std::make_unique<Engine>(this)) {}
    std::vector<TDrawn> Drawn;
    std::vector<TDrawn> Of(TDrawn::Kind Kind) const
    {
        std::vector<TDrawn> of;
        for (const TDrawn& d : Drawn)
            if (d.What == Kind)
                of.push_back(d);
        return of;
    }
    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    int metric(PaintDeviceMetric Metric) const override
    {
        switch (Metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmNumColors:
            return INT_MAX;
        case PdmWidthMM:
            // Cut to whole millimetres: a width of 4960 pixels gives 209.97 and is reported as
            // 209.
            return int(size_.width() * 25.4 / 600);
        case PdmHeightMM:
            return int(size_.height() * 25.4 / 600);
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claims all features, so the painter leaves transforms to the engine, which has to apply
        // them itself before it records.
        explicit Engine(TRecordingDevice* Device) : QPaintEngine(AllFeatures), device_(Device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& State) override
        {
            // The state's transform is valid only when its flag is set, so the last one is kept
            // for the calls that follow.
            if (State.state() & DirtyTransform)
                transform_ = State.transform();
        }
        void drawPixmap(const QRectF& R, const QPixmap& P, const QRectF& S) override
        {
            // The target becomes its bounding rectangle on the sheet, also when turned; the source
            // stays in the picture's own pixels.
            device_->Drawn.push_back({TDrawn::Picture, transform_.mapRect(R), S, P.toImage(), {}});
        }
        void drawImage(const QRectF& R, const QImage& I, const QRectF& S, Qt::ImageConversionFlags) override
        {
            device_->Drawn.push_back({TDrawn::Picture, transform_.mapRect(R), S, I, {}});
        }
        void drawTextItem(const QPointF& P, const QTextItem& Item) override
        {
            // Only the top left corner counts here, as a default QSizeF has no valid size.
            device_->Drawn.push_back({TDrawn::Words, QRectF(transform_.map(P), QSizeF()), {}, {}, Item.text()});
        }
        void drawRects(const QRectF* Rects, int Count) override
        {
            for (int i = 0; i < Count; ++i)
                device_->Drawn.push_back({TDrawn::Frame, transform_.mapRect(Rects[i]), {}, {}, {}});
        }
        // Polygons leave no record.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        TRecordingDevice* device_;
        QTransform transform_;
    };

    QSize size_;
    std::unique_ptr<Engine> engine_;
};

// Pictures 1..Count with title "Picture n", file "/album/IMG_n.JPG" and a date.
inline ComPtr<TAlbumPictures> MakePictures(int Count)
{
    // The day runs from 1 to 28 and has no leading zero: picture 1 gets "2024-05-2", picture 12
    // "2024-05-13" and picture 28 "2024-05-1".
    auto items = std::make_shared<QList<ComPtr<TPrintPicture>>>();
    for (int i = 1; i <= Count; ++i)
        items->append(ComPtr<TPrintPicture>(new TPrintPicture(i, QStringLiteral("Picture %1").arg(i),
                                                              QStringLiteral("/album/IMG_%1.JPG").arg(i),
                                                              QStringLiteral("2024-05-%1").arg(i % 28 + 1))));
    return ComPtr<TAlbumPictures>(new TAlbumPictures(items));
}

} // namespace printtest
