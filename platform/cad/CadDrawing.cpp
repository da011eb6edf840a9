/*
 * Looks up a kind name in a mutex-guarded table of factories to make a drawing, and implements the
 * SVG reader plus the layer and background state of the base class. An SVG load passes the file's
 * bytes through an optional gunzip, a QSvgRenderer check and a scan for layer names. Draw then
 * uses that renderer, or a second one built from a filtered copy of the text when a layer is
 * hidden. Layers are known by index alone, so the scan and the filter must number groups alike.
 */
#include "platform/cad/CadDrawing.h"

#include "platform/cad/CgmDrawing.h"
#include "platform/cad/HpglDrawing.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <algorithm>

namespace platform::cad {

namespace {

// An SVGZ file inflates to at most this many bytes; a larger one is refused rather than
// filling the memory.
constexpr qsizetype MaxInflatedSvg = qsizetype(256) << 20;

// Inflates Data in 64 KB steps and throws ECadError on corrupt, truncated or oversized input. A
// z_stream frees nothing by itself, which is why inflateEnd comes before the throws in the loop.
QByteArray Gunzip(const QByteArray& Data, const QString& FileName)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header instead of its own.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw ECadError(QStringLiteral("Cannot unpack %1").arg(FileName));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    QByteArray Out;
    char Buffer[65536];
    int Status = Z_OK;
    while (Status != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(Buffer);
        z.avail_out = sizeof(Buffer);
        Status = inflate(&z, Z_NO_FLUSH);
        if (Status != Z_OK && Status != Z_STREAM_END) {
            inflateEnd(&z);
            throw ECadError(QStringLiteral("%1 is not a valid compressed drawing").arg(FileName));
        }
        Out.append(Buffer, qsizetype(sizeof(Buffer) - z.avail_out));
        if (Out.size() > MaxInflatedSvg) {
            inflateEnd(&z);
            throw ECadError(QStringLiteral("%1 unpacks to more than %2 bytes").arg(FileName).arg(MaxInflatedSvg));
        }
        // Z_OK with no input left and room still in the buffer means the stream stopped before its
        // end. A full buffer proves nothing, since inflate may hold more output, so the loop goes
        // round again.
        if (Status == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw ECadError(QStringLiteral("%1 ends inside its compressed data").arg(FileName));
        }
    }
    inflateEnd(&z);
    return Out;
}

// The names of the top-level groups: their id, else their label, else "Layer n".
QStringList TopLevelGroups(const QByteArray& Svg)
{
    QStringList Names;
    QXmlStreamReader Xml(Svg);
    int Depth = 0;
    while (!Xml.atEnd()) {
        const QXmlStreamReader::TokenType Token = Xml.readNext();
        if (Token == QXmlStreamReader::StartElement) {
            ++Depth;
            // Depth 2 is a direct child of the root; groups nested deeper belong to their
            // top-level layer.
            if (Depth == 2 && Xml.name() == QLatin1String("g")) {
                QString Name;
                // This compares the local name, so a label under any namespace prefix counts. The
                // first non-empty label wins, and the id is read only when there is none.
                for (const QXmlStreamAttribute& A : Xml.attributes())
                    if (A.name() == QLatin1String("label") && Name.isEmpty())
                        Name = A.value().toString();
                if (Name.isEmpty())
                    Name = Xml.attributes().value(QLatin1String("id")).toString();
                if (Name.isEmpty())
                    Name = QStringLiteral("Layer %1").arg(Names.size() + 1);
                Names << Name;
            }
        } else if (Token == QXmlStreamReader::EndElement) {
            --Depth;
        }
    }
    return Names;
}

// The drawing without the hidden top-level groups, counted as TopLevelGroups counts them.
// Everything else (definitions, shapes outside any group) is copied as it is.
QByteArray WithoutGroups(const QByteArray& Svg, const std::vector<bool>& Hidden)
{
    QXmlStreamReader In(Svg);
    QByteArray Out;
    QXmlStreamWriter Writer(&Out);
    int Depth = 0;
    int Group = -1;
    while (!In.atEnd()) {
        const QXmlStreamReader::TokenType Token = In.readNext();
        if (In.hasError())
            break;
        if (Token == QXmlStreamReader::StartElement) {
            ++Depth;
            if (Depth == 2 && In.name() == QLatin1String("g")) {
                ++Group;
                if (size_t(Group) < Hidden.size() && Hidden[size_t(Group)]) {
                    // This reads past the group's end tag, so the loop gets no EndElement for it.
                    // Without lowering Depth by hand, the next top-level group would be met at
                    // depth 3 and not be counted.
                    In.skipCurrentElement();
                    --Depth;
                    continue;
                }
            }
        } else if (Token == QXmlStreamReader::EndElement) {
            --Depth;
        }
        Writer.writeCurrentToken(In);
    }
    return Out;
}

class SvgDrawing : public Drawing {
public:
    // Works on locals until the renderer accepts the data, so a failed load leaves the previous
    // drawing in place.
    void LoadFromFile(const QString& FileName) override
    {
        QFile File(FileName);
        if (!File.open(QIODevice::ReadOnly))
            throw ECadError(QStringLiteral("Cannot open %1: %2").arg(FileName, File.errorString()));
        QByteArray Data = File.readAll();
        if (Data.startsWith("\x1f\x8b"))
            Data = Gunzip(Data, FileName);
        auto Renderer = std::make_unique<QSvgRenderer>();
        if (!Renderer->load(Data) || !Renderer->isValid())
            throw ECadError(QStringLiteral("%1 is not a valid SVG drawing").arg(FileName));
        layers_ = TopLevelGroups(Data);
        renderer_ = std::move(Renderer);
        // The cached partial renderer was built from the old text, so both are replaced under the
        // lock that Draw takes to use them.
        QMutexLocker Guard(&partLock_);
        data_ = std::move(Data);
        part_.reset();
        partHidden_.clear();
    }
    // SVG units, y growing downwards: the top left and the bottom right of the view box.
    Point3 FirstCorner() const override
    {
        const QRectF Box = ViewBox();
        return {Box.left(), Box.top(), 0};
    }
    Point3 SecondCorner() const override
    {
        const QRectF Box = ViewBox();
        return {Box.right(), Box.bottom(), 0};
    }
    QStringList Layers() const override { return layers_; }
    void Draw(QPainter& Painter, const QRectF& Rect) const override
    {
        FillBackground(Painter, Rect);
        if (!renderer_)
            return;
        // One flag per layer, in the form WithoutGroups takes and the cache compares: three layers
        // with the middle one hidden give false, true, false.
        std::vector<bool> Hidden(size_t(layers_.size()));
        bool AnyHidden = false;
        for (qsizetype I = 0; I < layers_.size(); ++I)
            AnyHidden |= (Hidden[size_t(I)] = !LayerVisible(int(I)));
        if (!AnyHidden) {
            renderer_->render(&Painter, Rect);
            return;
        }
        // QtSvg draws a document whole: hidden layers are left out of a copy, made again
        // only when the hidden set changes. The view box stays the whole drawing's.
        QMutexLocker Guard(&partLock_);
        if (!part_ || partHidden_ != Hidden) {
            auto Part = std::make_unique<QSvgRenderer>();
            Part->load(WithoutGroups(data_, Hidden));
            Part->setViewBox(renderer_->viewBoxF());
            part_ = std::move(Part);
            partHidden_ = Hidden;
        }
        // A copy that failed to load stays cached and leaves just the background, until the hidden
        // set changes or another file is loaded.
        if (part_->isValid())
            part_->render(&Painter, Rect);
    }

private:
    QRectF ViewBox() const { return renderer_ ? renderer_->viewBoxF() : QRectF(); }

    std::unique_ptr<QSvgRenderer> renderer_;
    QStringList layers_;
    // The drawing's text and the renderer of its visible layers; Draw may run on a paint
    // thread.
    mutable QMutex partLock_;
    QByteArray data_;
    mutable std::unique_ptr<QSvgRenderer> part_;
    mutable std::vector<bool> partHidden_;
};

// Returned for a kind with no factory, so the caller still gets an object and meets the error at
// LoadFromFile.
class UnservedDrawing : public Drawing {
public:
    explicit UnservedDrawing(QString Kind) : kind_(std::move(Kind)) {}
    void LoadFromFile(const QString&) override
    {
        throw ECadError(QStringLiteral("No reader for %1 drawings").arg(kind_));
    }
    Point3 FirstCorner() const override { return {}; }
    Point3 SecondCorner() const override { return {}; }
    QStringList Layers() const override { return {}; }
    void Draw(QPainter& Painter, const QRectF& Rect) const override { FillBackground(Painter, Rect); }

private:
    QString kind_;
};

struct Kinds {
    QMutex Lock;
    QHash<QString, DrawingFactory> Factories{
        {QStringLiteral("SVG"), [] { return std::unique_ptr<Drawing>(new SvgDrawing); }},
        {QStringLiteral("HPGL"), [] { return CreateHpglDrawing(); }},
        {QStringLiteral("CGM"), [] { return CreateCgmDrawing(); }}};
};

// A function-local static is built on first use, so loaders may register during static
// initialisation, whatever the order of the source files.
Kinds& TheKinds()
{
    static Kinds kinds;
    return kinds;
}

} // namespace

// hidden_ holds each hidden index once, so a new drawing shows all its layers and repeating a call
// changes nothing. The index is not checked against Layers().
void Drawing::SetLayerVisible(int Index, bool Visible)
{
    const auto At = std::find(hidden_.begin(), hidden_.end(), Index);
    if (Visible && At != hidden_.end())
        hidden_.erase(At);
    else if (!Visible && At == hidden_.end())
        hidden_.push_back(Index);
}

bool Drawing::LayerVisible(int Index) const
{
    return std::find(hidden_.begin(), hidden_.end(), Index) == hidden_.end();
}

void Drawing::FillBackground(QPainter& Painter, const QRectF& Rect) const
{
    if (fill_)
        Painter.fillRect(Rect, Qt::white);
}

std::unique_ptr<Drawing> CreateDrawing(const QString& Kind)
{
    const QString Key = Kind.toUpper();
    DrawingFactory Factory;
    {
        // The factory is copied under the lock but called after its release, so a factory may
        // itself use the registry without deadlocking on this non-recursive mutex.
        QMutexLocker Guard(&TheKinds().Lock);
        Factory = TheKinds().Factories.value(Key);
    }
    if (Factory)
        return Factory();
    return std::make_unique<UnservedDrawing>(Key);
}

void RegisterDrawingKind(const QString& Kind, DrawingFactory Factory)
{
    QMutexLocker Guard(&TheKinds().Lock);
    if (Factory)
        TheKinds().Factories.insert(Kind.toUpper(), std::move(Factory));
    else
        TheKinds().Factories.remove(Kind.toUpper());
}

// Loads into a temporary drawing that is discarded at once. Exceptions derived from Exception
// become ErrorText; other types pass through to the caller.
bool CheckDrawingFile(const QString& Kind, const QString& FileName, QString& ErrorText)
{
    ErrorText.clear();
    try {
        CreateDrawing(Kind)->LoadFromFile(FileName);
        return true;
    } catch (const Exception& E) {
        ErrorText = E.Message();
        return false;
    }
}

} // namespace platform::cad
