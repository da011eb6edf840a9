/*
 * Parses a binary CGM metafile into a flat list of items and paints that list scaled into a
 * rectangle. Reader::Run cuts the bytes into elements, and Element decodes each one through a
 * Parameters cursor. Attribute elements only change the reader's current colours, fill and text
 * height; primitives copy those values into their items, so the order of elements in the file
 * decides the look. CgmDrawing keeps the finished picture, and its Draw needs nothing from the
 * reader.
 */
#include "platform/cad/CgmDrawing.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform::cad {

namespace {

// A metafile holds at most this many points; a larger one is refused.
constexpr qsizetype MaxCgmPoints = qsizetype(8) << 20;

[[noreturn]] void Refuse(const QString& Why)
{
    throw ECadError(QStringLiteral("CGM: %1").arg(Why));
}

// A cursor over one element's data. Its reads check the remaining length first, so an element that
// is too short is refused rather than read past its end.
class Parameters {
public:
    Parameters(const QByteArray& Data) : d_(Data) {}
    bool AtEnd() const { return pos_ >= d_.size(); }
    qsizetype Left() const { return d_.size() - pos_; }
    int U8()
    {
        Need(1);
        return uint8_t(d_[pos_++]);
    }
    int S16()
    {
        Need(2);
        // The high byte comes first, and the cast to int16_t restores the sign: FF FE reads as -2.
        const int V = int16_t(uint16_t(uint8_t(d_[pos_]) << 8 | uint8_t(d_[pos_ + 1])));
        pos_ += 2;
        return V;
    }
    // Braces fix the evaluation order from left to right, so X is read before Y.
    QPointF Point() { return {double(S16()), double(S16())}; }
    QString String()
    {
        int N = U8();
        // Lengths up to 254 fit in the first byte. 255 announces a 16-bit word whose low 15 bits
        // hold the length.
        if (N == 255) {
            N = S16() & 0x7FFF;
        }
        Need(N);
        const QString S = QString::fromLatin1(d_.mid(pos_, N));
        pos_ += N;
        return S;
    }

private:
    void Need(qsizetype N) const
    {
        if (pos_ + N > d_.size())
            Refuse(QStringLiteral("an element ends early"));
    }
    QByteArray d_;
    qsizetype pos_ = 0;
};

class Reader {
public:
    explicit Reader(const QByteArray& Data) : d_(Data) {}

    CgmPicture Run()
    {
        bool First = true;
        while (pos_ < d_.size()) {
            if (pos_ + 2 > d_.size())
                Refuse(QStringLiteral("the file ends inside an element"));
            const int Header = Word(pos_);
            pos_ += 2;
            // The header packs the class into 4 bits, the id into 7 and the length into 5. For
            // example, 0x4028 is class 4, id 1 with 8 bytes, a polyline of two points.
            const int Class = Header >> 12, Id = (Header >> 5) & 0x7F;
            qsizetype Length = Header & 0x1F;
            QByteArray Data;
            bool More = false;
            // Length 31 marks the long form: the data comes in parts, each led by a word with its
            // length in 15 bits and a top bit that says another part follows. The parts are joined
            // before decoding, so a point may straddle two of them.
            if (Length == 31) {
                do {
                    if (pos_ + 2 > d_.size())
                        Refuse(QStringLiteral("the file ends inside an element"));
                    const int Long = Word(pos_);
                    pos_ += 2;
                    More = (Long & 0x8000) != 0;
                    const qsizetype Part = Long & 0x7FFF;
                    Take(Data, Part);
                } while (More);
            } else {
                Take(Data, Length);
            }
            if (First && !(Class == 0 && Id == 1))
                Refuse(QStringLiteral("not a binary metafile"));
            First = false;
            Element(Class, Id, Data);
            if (Class == 0 && Id == 2)
                break;
        }
        // First is still set here only when the input was empty.
        if (First)
            Refuse(QStringLiteral("not a binary metafile"));
        if (picture_.Items.empty())
            Refuse(QStringLiteral("the metafile draws nothing"));
        if (!haveExtent_) {
            QRectF Box;
            for (const CgmItem& I : picture_.Items)
                Box |= I.Points.boundingRect();
            picture_.Extent = Box;
        }
        return std::move(picture_);
    }

private:
    int Word(qsizetype At) const { return uint8_t(d_[At]) << 8 | uint8_t(d_[At + 1]); }
    // Parts are padded to an even length, so 5 bytes move the position by 6. The pad byte itself
    // is not required, and pos_ may therefore end one past the data, which the callers' length
    // tests allow for.
    void Take(QByteArray& Data, qsizetype N)
    {
        if (pos_ + N > d_.size())
            Refuse(QStringLiteral("the file ends inside an element"));
        Data += d_.mid(pos_, N);
        pos_ += N + (N & 1);
    }

    QColor Colour(Parameters& P, bool Indexed)
    {
        if (Indexed) {
            // A byte index cannot exceed 255, so it always fits the 256 entries of table_.
            const int I = P.U8();
            return table_[I];
        }
        const int R = P.U8(), G = P.U8(), B = P.U8();
        return QColor(R, G, B);
    }

    // The limit counts points over the whole picture, so many small items are held to it as well
    // as one large one.
    void Add(CgmItem Item)
    {
        points_ += Item.Points.size();
        if (points_ > MaxCgmPoints)
            Refuse(QStringLiteral("more than %1 points").arg(MaxCgmPoints));
        picture_.Items.push_back(std::move(Item));
    }

    QPolygonF Points(Parameters& P)
    {
        QPolygonF Out;
        // Up to three leftover bytes that cannot form a point are ignored.
        while (P.Left() >= 4)
            Out << P.Point();
        return Out;
    }

    void Element(int Class, int Id, const QByteArray& Data)
    {
        Parameters P(Data);
        switch (Class) {
        case 0: // delimiters
            return;
        case 1: // metafile descriptors
            // The id is tested before the parameter is read, so descriptors that are not checked
            // here may be empty or hold other data.
            if (Id == 3 && P.S16() != 0)
                Refuse(QStringLiteral("real VDC are not read"));
            // Integer precision 16, colour precision and colour index precision 8.
            if ((Id == 4 && P.S16() != 16) || ((Id == 7 || Id == 8) && P.S16() != 8))
                Refuse(QStringLiteral("only the default precisions are read"));
            return;
        case 2: // picture descriptors
            // This decides how later colour attributes are read: one index byte, or three bytes of
            // red, green and blue.
            if (Id == 2)
                indexed_ = P.S16() == 0;
            else if (Id == 6) {
                const QPointF A = P.Point(), B = P.Point();
                picture_.Extent = QRectF(A, B).normalized();
                haveExtent_ = true;
            }
            return;
        case 3: // control
            if (Id == 1 && P.S16() != 16)
                Refuse(QStringLiteral("only 16-bit VDC are read"));
            return;
        case 4: // graphical primitives
            switch (Id) {
            case 1:
                Add({CgmItem::Polyline, Points(P), line_, {}, {}, 0});
                return;
            case 2: {
                const QPolygonF All = Points(P);
                // Points pair up into separate segments, each its own item so that Draw does not
                // join them. An odd last point is dropped: five points give two segments.
                for (qsizetype i = 0; i + 1 < All.size(); i += 2)
                    Add({CgmItem::Polyline, QPolygonF{All[i], All[i + 1]}, line_, {}, {}, 0});
                return;
            }
            case 4: {
                const QPointF At = P.Point();
                // The flag is not used but must be consumed, or the string would be read from the
                // wrong byte.
                P.S16(); // final flag
                Add({CgmItem::Text, QPolygonF{At}, text_, {}, P.String(), textHeight_});
                return;
            }
            case 7:
                // An invalid colour stands for no fill, and Draw then paints the outline alone.
                Add({CgmItem::Polygon, Points(P), line_, solid_ ? fill_ : QColor(), {}, 0});
                return;
            case 12: {
                const QPointF C = P.Point();
                const double R = std::abs(P.S16());
                QPolygonF Circle;
                // Steps of 5 degrees give 73 points, the last closing on the first. As a polygon,
                // the circle follows the separate X and Y scales in Draw and may become an
                // ellipse.
                for (int i = 0; i <= 72; ++i)
                    Circle << QPointF(C.x() + R * std::cos(M_PI * i / 36), C.y() + R * std::sin(M_PI * i / 36));
                Add({CgmItem::Polygon, Circle, line_, solid_ ? fill_ : QColor(), {}, 0});
                return;
            }
            default:
                Refuse(QStringLiteral("graphical element %1 is not read").arg(Id));
            }
        case 5: // attributes
            switch (Id) {
            case 4:
                line_ = Colour(P, indexed_);
                return;
            case 14:
                text_ = Colour(P, indexed_);
                return;
            case 15:
                textHeight_ = std::abs(P.S16());
                return;
            case 22:
                solid_ = P.S16() == 1;
                return;
            case 23:
                fill_ = Colour(P, indexed_);
                return;
            case 34: {
                int I = P.U8();
                // The first byte is the starting index and RGB triples follow: index 2 with six
                // more bytes sets entries 2 and 3. Items already added keep their colours, as they
                // hold copies.
                while (P.Left() >= 3 && I < 256)
                    table_[I++] = Colour(P, false);
                return;
            }
            default:
                // Other attributes are skipped, whereas an unknown primitive is refused. Run has
                // already moved past the element, so decoding stays in step.
                return;
            }
        default:
            Refuse(QStringLiteral("element class %1 is not read").arg(Class));
        }
    }

    // Held by reference, so the bytes must outlive the reader.
    const QByteArray& d_;
    qsizetype pos_ = 0;
    CgmPicture picture_;
    bool haveExtent_ = false;
    bool indexed_ = true;
    bool solid_ = false;
    QColor line_ = Qt::black, text_ = Qt::black, fill_ = Qt::black;
    double textHeight_ = 0;
    QColor table_[256] = {Qt::white, Qt::black, Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    qsizetype points_ = 0;
};

class CgmDrawing : public Drawing {
public:
    void LoadFromFile(const QString& FileName) override
    {
        QFile File(FileName);
        if (!File.open(QIODevice::ReadOnly))
            throw ECadError(QStringLiteral("Cannot open %1: %2").arg(FileName, File.errorString()));
        // ParseCgm throws before the assignment, so a failed load keeps the old picture.
        picture_ = ParseCgm(File.readAll());
    }
    // VDC, Y growing upwards: top left, bottom right.
    Point3 FirstCorner() const override { return {picture_.Extent.left(), picture_.Extent.bottom(), 0}; }
    // QRectF calls the larger Y its bottom: an extent from (0, 0) to (100, 50) has (0, 50) as its
    // first corner and (100, 0) as its second.
    Point3 SecondCorner() const override { return {picture_.Extent.right(), picture_.Extent.top(), 0}; }
    QStringList Layers() const override { return {}; }
    void Draw(QPainter& Painter, const QRectF& Rect) const override
    {
        FillBackground(Painter, Rect);
        const QRectF& E = picture_.Extent;
        if (E.width() <= 0 || E.height() <= 0)
            return;
        // QTransform applies the last call first: flip Y, move the top left to the origin, scale,
        // then move to Rect. With extent (0, 0) to (100, 50) and a 200 by 100 Rect at (10, 20),
        // point (100, 0) lands on (210, 120). Points are mapped here rather than through the
        // painter, so the flip does not mirror the text.
        QTransform T;
        T.translate(Rect.left(), Rect.top());
        T.scale(Rect.width() / E.width(), Rect.height() / E.height());
        T.translate(-E.left(), E.bottom());
        T.scale(1, -1);
        Painter.save();
        for (const CgmItem& I : picture_.Items) {
            QPen Pen(I.Line, 1);
            Pen.setCosmetic(true);
            Painter.setPen(Pen);
            if (I.What == CgmItem::Polyline) {
                Painter.drawPolyline(T.map(I.Points));
            } else if (I.What == CgmItem::Polygon) {
                Painter.setBrush(I.Fill.isValid() ? QBrush(I.Fill) : QBrush());
                Painter.drawPolygon(T.map(I.Points));
            } else {
                QFont Font = Painter.font();
                // Without a height in the file, text takes a fortieth of the extent: 1000 units
                // high in a 200-pixel Rect gives 5 pixels. The minimum of 1 is there because Qt
                // rejects a pixel size of zero.
                Font.setPixelSize(std::max(1, int(std::lround((I.TextHeight > 0 ? I.TextHeight : E.height() / 40) *
                                                              Rect.height() / E.height()))));
                Painter.setFont(Font);
                Painter.setPen(I.Line);
                Painter.drawText(T.map(I.Points[0]), I.Words);
            }
        }
        Painter.restore();
    }

private:
    CgmPicture picture_;
};

} // namespace

CgmPicture ParseCgm(const QByteArray& Data)
{
    return Reader(Data).Run();
}

std::unique_ptr<Drawing> CreateCgmDrawing()
{
    return std::make_unique<CgmDrawing>();
}

} // namespace platform::cad
