/*
 * Reads a plot file into a list of polylines and labels in plotter units and paints that list
 * scaled into a rectangle. Interpreter makes one pass over the bytes, while pen, line type, pen
 * position and scaling carry over from one instruction to the next. Moves with the pen down gather
 * in one open path, and EndPath turns it into an item with the pen and line type of that moment,
 * so it has to run before either changes. HpglDrawing keeps the items, their bounding box and the
 * sorted pens, which are its layers.
 */
#include "platform/cad/HpglDrawing.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform::cad {

namespace {

// The plotter's hard-clip corners P1 and P2 that SC maps user units onto.
constexpr double P1X = 250, P1Y = 596, P2X = 10250, P2Y = 7796;
// Default character height: 0.375 cm in plotter units (40 per mm).
constexpr double DefaultTextHeight = 150;

class Interpreter {
public:
    explicit Interpreter(const QByteArray& Data) : d_(Data) {}

    std::vector<HpglItem> Run()
    {
        while (pos_ < d_.size()) {
            const char C = d_[pos_];
            if (!IsLetter(C)) {
                ++pos_;
                continue;
            }
            // An instruction is two letters, so a letter without another behind it is dropped and
            // the scan goes on with the next byte.
            if (pos_ + 1 >= d_.size() || !IsLetter(d_[pos_ + 1])) {
                ++pos_;
                continue;
            }
            const QByteArray Op = d_.mid(pos_, 2).toUpper();
            pos_ += 2;
            // Label text is taken before Numbers can run, because it may hold digits and
            // semicolons that are not parameters.
            if (Op == "LB") {
                Label();
                continue;
            }
            const std::vector<double> P = Numbers();
            Execute(Op, P);
        }
        // A file may end with the pen still down; the open path becomes an item here.
        EndPath();
        if (items_.empty())
            throw ECadError(QStringLiteral("The plot file draws nothing"));
        return std::move(items_);
    }

private:
    static bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

    // Reads parameters up to a semicolon, which is consumed, or up to another byte that cannot
    // start a number, which stays for Run. "PD100,200PU" gives 100 and 200 and leaves "PU" as the
    // next instruction.
    std::vector<double> Numbers()
    {
        std::vector<double> Out;
        for (;;) {
            while (pos_ < d_.size() && (d_[pos_] == ' ' || d_[pos_] == ',' || d_[pos_] == '\t' || d_[pos_] == '\r' ||
                                        d_[pos_] == '\n'))
                ++pos_;
            if (pos_ >= d_.size())
                break;
            const char C = d_[pos_];
            if (C == ';') {
                ++pos_;
                break;
            }
            if (!(C == '-' || C == '+' || C == '.' || (C >= '0' && C <= '9')))
                break;
            // Starting one byte on takes a sign only in front, so "10-5" reads as 10 and -5, and
            // it lets the loop advance even on a lone sign.
            qsizetype End = pos_ + 1;
            while (End < d_.size() && (d_[End] == '.' || (d_[End] >= '0' && d_[End] <= '9') || d_[End] == 'e' || d_[End] == 'E'))
                ++End;
            bool Ok = false;
            const double V = d_.mid(pos_, End - pos_).toDouble(&Ok);
            pos_ = End;
            if (Ok && std::isfinite(V) && std::abs(V) < 1e12)
                Out.push_back(V);
        }
        return Out;
    }

    // Maps user units to plotter units while SC is in force. After SC0,100,0,100 the factors are
    // 10000/100 = 100 and 7200/100 = 72, so (50,50) becomes (5250,4196). An empty range takes
    // factor 1 instead of dividing by zero.
    QPointF Device(double X, double Y) const
    {
        if (!scaled_)
            return {X, Y};
        const double SX = (sc_[1] - sc_[0]) != 0 ? (P2X - P1X) / (sc_[1] - sc_[0]) : 1;
        const double SY = (sc_[3] - sc_[2]) != 0 ? (P2Y - P1Y) / (sc_[3] - sc_[2]) : 1;
        return {P1X + (X - sc_[0]) * SX, P1Y + (Y - sc_[2]) * SY};
    }
    // The user-unit position of a device point, for relative moves.
    QPointF User(const QPointF& D) const
    {
        if (!scaled_)
            return D;
        // These factors must match those in Device, since relative moves go through User and back.
        const double SX = (sc_[1] - sc_[0]) != 0 ? (P2X - P1X) / (sc_[1] - sc_[0]) : 1;
        const double SY = (sc_[3] - sc_[2]) != 0 ? (P2Y - P1Y) / (sc_[3] - sc_[2]) : 1;
        return {sc_[0] + (D.x() - P1X) / SX, sc_[2] + (D.y() - P1Y) / SY};
    }

    // The total runs over the whole file and IN does not reset it. A label counts as one point, so
    // labels are limited too.
    void Count(qsizetype N)
    {
        points_ += N;
        if (points_ > MaxHpglPoints)
            throw ECadError(QStringLiteral("The plot file has more than %1 points").arg(MaxHpglPoints));
    }

    // Takes plotter units. A path begins with the position the pen came from, so
    // PU0,0;PD100,0,100,100 gives one path of three points. With the pen up or no pen selected
    // only the position changes.
    void MoveTo(const QPointF& P)
    {
        if (down_ && pen_ > 0) {
            if (path_.isEmpty())
                path_ << pos2_;
            path_ << P;
            Count(1);
        } else {
            EndPath();
        }
        pos2_ = P;
    }

    void EndPath()
    {
        if (path_.size() >= 2)
            items_.push_back({HpglItem::Path, pen_, lineType_, path_, {}, 0});
        path_.clear();
    }

    // Goes round Centre from the current position, which fixes both radius and start angle, and
    // ends exactly at the sweep angle. Because it uses MoveTo, it draws only with the pen down but
    // moves the position either way.
    void Arc(const QPointF& Centre, double SweepDegrees, double Chord)
    {
        const double R = std::hypot(pos2_.x() - Centre.x(), pos2_.y() - Centre.y());
        const double Start = std::atan2(pos2_.y() - Centre.y(), pos2_.x() - Centre.x());
        const double Step = std::clamp(Chord > 0 ? Chord : 5.0, 0.5, 180.0);
        // A sweep of 90 degrees with chord 5 gives 18 segments. The cap bounds their number at
        // 7200 and leaves the angle swept as it is.
        const int N = int(std::ceil(std::min(std::abs(SweepDegrees), 3600.0) / Step));
        for (int i = 1; i <= N; ++i) {
            const double A = Start + SweepDegrees * M_PI / 180 * i / N;
            MoveTo({Centre.x() + R * std::cos(A), Centre.y() + R * std::sin(A)});
        }
    }

    void Execute(const QByteArray& Op, const std::vector<double>& P)
    {
        if (Op == "IN") {
            EndPath();
            pen_ = 1, lineType_ = -1, down_ = false, relative_ = false, scaled_ = false;
            pos2_ = {};
        } else if (Op == "SP") {
            EndPath();
            // Pen 0 means no pen: positions still change but nothing is drawn. Clamping comes
            // first because converting an out-of-range double to int is undefined.
            pen_ = P.empty() ? 0 : int(std::clamp(P[0], 0.0, 255.0));
        } else if (Op == "PU" || Op == "PD" || Op == "PA" || Op == "PR") {
            if (Op == "PU" || Op == "PD") {
                EndPath();
                down_ = Op == "PD";
            }
            if (Op == "PA")
                relative_ = false;
            if (Op == "PR")
                relative_ = true;
            // Coordinates go in pairs and an odd last one is ignored. Adding to i avoids the wrap
            // that P.size() - 1 would have on an empty list.
            for (size_t i = 0; i + 1 < P.size(); i += 2) {
                if (relative_) {
                    // The position is read again for each pair, so PR10,0,10,0 moves 20 units in
                    // all.
                    const QPointF U = User(pos2_);
                    MoveTo(Device(U.x() + P[i], U.y() + P[i + 1]));
                } else {
                    MoveTo(Device(P[i], P[i + 1]));
                }
            }
        } else if (Op == "CI") {
            // A circle is drawn whether the pen is up or down, and the position stays at its
            // centre.
            if (P.empty() || pen_ <= 0)
                return;
            EndPath();
            const QPointF Centre = pos2_;
            // The radius follows the X scale; a mirrored scale or a negative radius would make it
            // negative without abs.
            const double R = std::abs(Device(User(Centre).x() + P[0], User(Centre).y()).x() - Centre.x());
            const double Step = std::clamp(P.size() > 1 ? P[1] : 5.0, 0.5, 180.0);
            QPolygonF Circle;
            // Running to N inclusive repeats the first point and closes the circle: step 5 gives
            // 72 segments and 73 points.
            for (int i = 0, N = int(std::ceil(360 / Step)); i <= N; ++i)
                Circle << QPointF(Centre.x() + R * std::cos(2 * M_PI * i / N), Centre.y() + R * std::sin(2 * M_PI * i / N));
            Count(Circle.size());
            items_.push_back({HpglItem::Path, pen_, lineType_, Circle, {}, 0});
        } else if (Op == "AA" || Op == "AR") {
            if (P.size() < 3)
                return;
            const QPointF U = User(pos2_);
            const QPointF Centre = Op == "AA" ? Device(P[0], P[1]) : Device(U.x() + P[0], U.y() + P[1]);
            Arc(Centre, P[2], P.size() > 3 ? P[3] : 5);
        } else if (Op == "LT") {
            EndPath();
            lineType_ = P.empty() ? -1 : int(std::clamp(P[0], -8.0, 8.0));
        } else if (Op == "SC") {
            if (P.size() >= 4) {
                std::copy(P.begin(), P.begin() + 4, sc_);
                scaled_ = true;
            } else {
                scaled_ = false;
            }
        }
        // PS (plot size) and everything else: nothing to draw.
    }

    void Label()
    {
        const qsizetype End = d_.indexOf('\x03', pos_);
        const qsizetype Stop = End < 0 ? d_.size() : End;
        const QString Text = QString::fromLatin1(d_.mid(pos_, Stop - pos_)).trimmed();
        // The position passes the text before the early return, so text that is not drawn is not
        // read as instructions.
        pos_ = End < 0 ? d_.size() : End + 1;
        if (Text.isEmpty() || pen_ <= 0)
            return;
        EndPath();
        Count(1);
        items_.push_back({HpglItem::Label, pen_, -1, QPolygonF{pos2_}, Text, DefaultTextHeight});
    }

    // Only a reference: the bytes must outlive the interpreter.
    const QByteArray& d_;
    qsizetype pos_ = 0;
    std::vector<HpglItem> items_;
    QPolygonF path_;
    // Kept in plotter units, so a new SC does not move the pen.
    QPointF pos2_;
    int pen_ = 1;
    int lineType_ = -1;
    bool down_ = false;
    bool relative_ = false;
    bool scaled_ = false;
    double sc_[4] = {0, 1, 0, 1};
    qsizetype points_ = 0;
};

// Needs a pen of at least 1, which holds for items, as none is made with pen 0. Pens 1 to 7 take
// entries 1 to 7 and pen 8 starts again at entry 1; entry 0 is not reached.
QColor PenColour(int Pen)
{
    static const QRgb Colours[] = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF};
    return QColor(Colours[(Pen - 1) % 7 + 1]);
}

Qt::PenStyle Dash(int LineType)
{
    switch (LineType) {
    case 0:
    case 1: return Qt::DotLine;
    case 2: return Qt::DashLine;
    case 3:
    case 4: return Qt::DashDotLine;
    case 5:
    case 6: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

class HpglDrawing : public Drawing {
public:
    void LoadFromFile(const QString& FileName) override
    {
        QFile File(FileName);
        if (!File.open(QIODevice::ReadOnly))
            throw ECadError(QStringLiteral("Cannot open %1: %2").arg(FileName, File.errorString()));
        // Parsing may throw, so the members are assigned only afterwards and a refused file leaves
        // the earlier drawing in place.
        std::vector<HpglItem> Items = ParseHpgl(File.readAll());
        QRectF Box;
        QList<int> Pens;
        for (const HpglItem& I : Items) {
            // A label's box is an estimate of 0.7 text heights per character: four characters at
            // height 150 take 420 by 150.
            Box |= I.What == HpglItem::Path ? I.Points.boundingRect()
                                            : QRectF(I.Points[0], QSizeF(I.Text.size() * I.TextHeight * 0.7, I.TextHeight));
            if (!Pens.contains(I.Pen))
                Pens << I.Pen;
        }
        std::sort(Pens.begin(), Pens.end());
        items_ = std::move(Items);
        box_ = Box;
        pens_ = Pens;
    }
    // Plotter units, Y growing upwards: top left, bottom right.
    Point3 FirstCorner() const override { return {box_.left(), box_.bottom(), 0}; }
    Point3 SecondCorner() const override { return {box_.right(), box_.top(), 0}; }
    QStringList Layers() const override
    {
        QStringList Names;
        for (int Pen : pens_)
            Names << QStringLiteral("Pen %1").arg(Pen);
        return Names;
    }
    void Draw(QPainter& Painter, const QRectF& Rect) const override
    {
        FillBackground(Painter, Rect);
        if (box_.width() <= 0 && box_.height() <= 0)
            return;
        // A single horizontal or vertical line has one zero side; the minimum keeps the scale
        // finite.
        const double W = std::max(box_.width(), 1e-9), H = std::max(box_.height(), 1e-9);
        // Points pass these steps from last to first: flip Y, move the box's corner to the origin,
        // scale, move into Rect. With a box of 100 by 50 at the origin and a Rect of 200 by 100,
        // (0,50) lands at the top left and (100,0) at the bottom right.
        QTransform T;
        T.translate(Rect.left(), Rect.top());
        T.scale(Rect.width() / W, Rect.height() / H);
        T.translate(-box_.left(), box_.bottom());
        T.scale(1, -1);
        Painter.save();
        // Plotted lines are crisp, as a plotter draws them.
        Painter.setRenderHint(QPainter::Antialiasing, false);
        for (const HpglItem& I : items_) {
            if (!LayerVisible(int(pens_.indexOf(I.Pen))))
                continue;
            QPen Pen(PenColour(I.Pen), 1);
            Pen.setStyle(Dash(I.LineType));
            Pen.setCosmetic(true);
            Painter.setPen(Pen);
            if (I.What == HpglItem::Path) {
                Painter.drawPolyline(T.map(I.Points));
            } else {
                // Only the position is mapped; setting the flipped transform on the painter would
                // mirror the text.
                const QPointF At = T.map(I.Points[0]);
                QFont Font = Painter.font();
                Font.setPixelSize(std::max(1, int(I.TextHeight * Rect.height() / H)));
                Painter.setFont(Font);
                Painter.drawText(At, I.Text);
            }
        }
        Painter.restore();
    }

private:
    std::vector<HpglItem> items_;
    QRectF box_;
    QList<int> pens_;
};

} // namespace

std::vector<HpglItem> ParseHpgl(const QByteArray& Data)
{
    return Interpreter(Data).Run();
}

std::unique_ptr<Drawing> CreateHpglDrawing()
{
    return std::make_unique<HpglDrawing>();
}

} // namespace platform::cad
