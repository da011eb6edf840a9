/*
 * Turns the code and value lines of a drawing text into vector objects, reading one pair ahead so
 * that an entity parser can stop just before the next code 0. ParseText walks the sections,
 * ParseEntities picks a parser by entity name, and the object made goes through Finish to
 * AddToLayer. They share the text position and the pairs cur_ and next_, so an entity parser must
 * return with a code 0 in the look-ahead. The layer lists stay inside the parser until the end
 * marker; only then does the target change.
 */
#include "kartiva/vector/DXFReader.h"

#include "common/base/XClasses.h"
#include "common/base/XTextHelpers.h"
#include "kartiva/vector/VectorList.h"
#include "platform/com/ComObj.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

const char* const SDXFParserError = "ParserFehler!";
const char* const SDXFFileNotFound = "Specified file does not exist";
const char* const SDXFDefaultLayer = "DEFAULTDXFIMPORTLAYER";

namespace {

// The drawing colours of the 255 colour indexes, as 0x00BBGGRR.
constexpr int32_t DXFColors[255] = {
    0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x000000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x7F7FFF, 0xCE0000, 0xCE5252, 0x00007F, 0x3F3F7F, 0x00004C,
    0x26264C, 0x000026, 0x131326, 0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F,
    0x3F4F7F, 0x00134C, 0x262F4C, 0x000926, 0x131726, 0x007FFF, 0x7FBFFF, 0x0052A5,
    0x527CA5, 0x003F7F, 0x3F5F7F, 0x00264C, 0x26394C, 0x001326, 0x131C26, 0x00BFFF,
    0x7FDFFF, 0x007CA5, 0x5291A5, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26424C, 0x001C26,
    0x132126, 0x00FFFF, 0x7FFFFF, 0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C,
    0x264C4C, 0x002626, 0x132626, 0x00FFBF, 0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F,
    0x3F7F6F, 0x004C39, 0x264C42, 0x00261C, 0x132621, 0x00FF7F, 0x7FFFBF, 0x00A552,
    0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13261C, 0x00FF3F,
    0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609,
    0x132617, 0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F, 0x004C00,
    0x264C26, 0x002600, 0x132613, 0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00,
    0x4F7F3F, 0x134C00, 0x2F4C26, 0x092600, 0x172613, 0x7FFF00, 0xBFFF7F, 0x52A500,
    0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00, 0x394C26, 0x132600, 0x1C2613, 0xBFFF00,
    0xDFFF7F, 0x7CA500, 0x91A552, 0x5F7F00, 0x6F7F3F, 0x394C00, 0x424C26, 0x1C2600,
    0x212613, 0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00, 0x7F7F3F, 0x4C4C00,
    0x4C4C26, 0x262600, 0x262613, 0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152, 0x7F5F00,
    0x7F6F3F, 0x4C3900, 0x4C4226, 0x261C00, 0x262113, 0xFF7F00, 0xFFBF7F, 0xA55200,
    0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13, 0xFF3F00,
    0xFF9F7F, 0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900,
    0x261713, 0xFF0000, 0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F, 0x4C0000,
    0x4C2626, 0x260000, 0x261313, 0xFF003F, 0xFF7F9F, 0xA50029, 0xA55267, 0x7F001F,
    0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x261317, 0xFF007F, 0xFF7FBF, 0xA50052,
    0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x26131C, 0xFF00BF,
    0xFF7FDF, 0xA5007C, 0xA55291, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C,
    0x261321, 0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C,
    0x4C264C, 0x260026, 0x261326, 0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F,
    0x6F3F7F, 0x39004C, 0x42264C, 0x1C0026, 0x211326, 0x7F00FF, 0xBF7FFF, 0x5200A5,
    0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39264C, 0x130026, 0x1C1326, 0x3F00FF,
    0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C, 0x2F264C, 0x090026,
    0x171326, 0x545454, 0x767676, 0x989898, 0xBABABA, 0xDCDCDC, 0xFFFFFF,};

enum TValueKind { vkSkip, vkText, vkFloat, vkInt };

// Tells which member of TValues a code's value line fills. The parsers read just that member: Text
// for layer code 8, Float for coordinates and thickness 39, Int for 60 to 79. Any other code, -1
// included, stores nothing.
TValueKind KindOf(int32_t code)
{
    if ((code >= 0 && code <= 9) || code == 100 || code == 102 || (code >= 999 && code <= 1009))
        return vkText;
    if ((code >= 10 && code <= 59) || (code >= 140 && code <= 147) || (code >= 210 && code <= 239) ||
        (code >= 1010 && code <= 1059))
        return vkFloat;
    if ((code >= 60 && code <= 79) || (code >= 90 && code <= 99) || (code >= 170 && code <= 175) ||
        (code >= 280 && code <= 289) || (code >= 1060 && code <= 1071))
        return vkInt;
    return vkSkip;
}

// Trims because codes may be padded, as in "  0". Text that is no 32-bit integer gives -1, which
// as a code KindOf sorts under vkSkip.
int32_t ToInt(const QByteArray& line)
{
    bool ok = false;
    const int32_t value = line.trimmed().toInt(&ok);
    return ok ? value : -1;
}

// The C locale makes "12.5" read the same where the user's decimal sign is a comma; unreadable
// text gives -1.0, not an exception.
double ToFloat(const QByteArray& line)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(QLatin1String(line.trimmed()), &ok);
    return ok ? value : -1.0;
}

int32_t TruncToInt(double value)
{
    // The negated test also catches NaN, which gives the smallest integer. Casting a double beyond
    // the range would be undefined, so 3e9 is clamped to 2147483647, while 12.9 goes on and is cut
    // to 12.
    if (!(std::fabs(value) < 2147483647.0))
        return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(value));
}

} // namespace

int32_t DXFColor(int32_t index) { return index >= 1 && index <= 255 ? DXFColors[index - 1] : -1; }

// Filled by Common and applied by Finish. The initial values stand for settings the entity does
// not mention: colour index 0 has no table entry, so it sets no colour.
struct TDXFParser::TEntity {
    QString Layer = QString::fromLatin1(SDXFDefaultLayer);
    bool Visible = true;
    int32_t Thickness = 0;
    int32_t Colour = 0;
};

TDXFParser::TDXFParser(TVectorListImpl* target) : target_(target) {}
// Defined here because layers_ owns TVectorListImpl objects, which the header only declares;
// destroying them needs the full type.
TDXFParser::~TDXFParser() = default;

void TDXFParser::Fail() { throw Exception(QString::fromLatin1(SDXFParserError)); }

// Accepts LF and CR LF, and a last line without either. For "0", CR LF, "EOF" the first call moves
// pos_ to 3, the second finds no LF and sets pos_ to 7, beyond the size of 6, so the third returns
// false.
bool TDXFParser::ReadLine(QByteArray& line)
{
    if (pos_ >= text_->size())
        return false;
    qsizetype end = text_->indexOf('\n', pos_);
    if (end < 0)
        end = text_->size();
    qsizetype stop = end;
    if (stop > pos_ && text_->at(stop - 1) == '\r')
        --stop;
    line = text_->mid(pos_, stop - pos_);
    pos_ = end + 1;
    return true;
}

// Moves the look-ahead into cur_ and loads the following pair. Running out of lines is no error
// yet, because cur_ may now hold the end marker; the next call fails. A code line without a value
// line counts as the end too.
void TDXFParser::ReadPair()
{
    if (!hasNext_)
        Fail(); // the text ended before its end marker
    cur_ = next_;
    QByteArray codeLine, valueLine;
    if (!ReadLine(codeLine) || !ReadLine(valueLine)) {
        hasNext_ = false;
        return;
    }
    // Only the member that fits the code is overwritten; the others keep values of earlier pairs,
    // so check the code before using one.
    next_.Code = ToInt(codeLine);
    switch (KindOf(next_.Code)) {
    case vkText: next_.Text = AnsiToString(valueLine.left(255)); break;
    case vkFloat: next_.Float = ToFloat(valueLine); break;
    case vkInt: next_.Int = ToInt(valueLine); break;
    case vkSkip: break;
    }
}

void TDXFParser::ParseFile(const QString& fileName, double offsetX, double offsetY)
{
    if (!target_)
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(FormatMessage(QString::fromLatin1(SFOpenErrorEx), {fileName, file.errorString()}));
    const QByteArray text = file.readAll();
    ParseText(text, offsetX, offsetY);
}

// Resets the whole state first, so one parser can read several texts. text_ borrows the caller's
// bytes and is cleared on both ways out.
void TDXFParser::ParseText(const QByteArray& text, double offsetX, double offsetY)
{
    if (!target_)
        return;
    text_ = &text;
    pos_ = 0;
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    cur_ = {};
    next_ = {};
    hasNext_ = true;
    layers_.clear();
    layerIndex_.clear();
    try {
        ReadPair(); // fills the look-ahead
        for (;;) {
            ReadPair();
            if (cur_.Code >= 10 || cur_.Code < 0)
                Fail();
            if (cur_.Text == QLatin1String("SECTION"))
                ParseSection();
            else if (cur_.Text == QLatin1String("EOF"))
                break;
        }
    } catch (...) {
        // Nothing has reached the target yet, so dropping the layers here leaves it as it was.
        layers_.clear();
        layerIndex_.clear();
        text_ = nullptr;
        throw;
    }
    text_ = nullptr;
    std::vector<TLayer> layers = std::move(layers_);
    layers_.clear();
    layerIndex_.clear();
    target_->BeginUpdate();
    for (TLayer& layer : layers) {
        // Closes the update AddToLayer opened, before the target takes the list over.
        layer.List->EndUpdate();
        target_->Add(std::move(layer.List));
    }
    target_->EndUpdate();
}

// Stops before the next code 0. When the text ends first, NextCode gives -1 and ReadPair raises
// the error, so the loop cannot run on.
void TDXFParser::SkipEntity()
{
    while (NextCode() != 0)
        ReadPair();
}

// The first pair with a code below 10 names the section; the call returns once its ENDSEC has been
// read.
void TDXFParser::ParseSection()
{
    for (;;) {
        ReadPair();
        if (cur_.Code >= 10)
            continue;
        if (cur_.Text == QLatin1String("ENTITIES"))
            ParseEntities();
        else
            SkipSection();
        return;
    }
}

void TDXFParser::SkipSection()
{
    for (;;) {
        ReadPair();
        if ((cur_.Code < 10 || cur_.Code == 999) && cur_.Text == QLatin1String("ENDSEC"))
            return;
    }
}

void TDXFParser::ParseEntities()
{
    for (;;) {
        ReadPair();
        if (!(cur_.Code < 10 || cur_.Code == 999))
            continue;
        // Refers into cur_, which the parser called below overwrites, so name is stale after such
        // a call.
        const QString& name = cur_.Text;
        if (name == QLatin1String("ENDSEC"))
            return;
        if (name == QLatin1String("LINE"))
            ParseLine();
        else if (name == QLatin1String("POINT"))
            ParsePoint();
        else if (name == QLatin1String("CIRCLE") || name == QLatin1String("ARC"))
            ParseCircle();
        else if (name == QLatin1String("SOLID"))
            ParseSolid();
        else if (name == QLatin1String("POLYLINE"))
            ParsePolyline();
        else if (name == QLatin1String("TEXT"))
            ParseTextEntity();
        else
            SkipEntity(); // HATCH and every other entity: nothing is made
    }
}

bool TDXFParser::Common(TEntity& entity)
{
    switch (cur_.Code) {
    case 8: entity.Layer = cur_.Text; return true;
    case 60: entity.Visible = cur_.Int == 0; return true;
    case 62: entity.Colour = cur_.Int; return true;
    case 39: entity.Thickness = TruncToInt(cur_.Float); return true;
    default: return false;
    }
}

// The property numbers pick the style entries for the object's kind; -1 for the second colour or
// the size means none. A colour index outside 1 to 255, such as 256, or a thickness of 0 or less
// leaves the style alone.
void TDXFParser::Finish(std::unique_ptr<TVectorObjectImpl> obj, const TEntity& entity, int colourProperty,
                        int colourProperty2, int sizeProperty)
{
    obj->DrawVisible = entity.Visible;
    const int32_t colour = DXFColor(entity.Colour);
    if (colour >= 0) {
        obj->DrawStyle()->SetValue(TVectorStyleProperty(colourProperty), colour);
        if (colourProperty2 >= 0)
            obj->DrawStyle()->SetValue(TVectorStyleProperty(colourProperty2), colour);
    }
    if (entity.Thickness > 0 && sizeProperty >= 0)
        obj->DrawStyle()->SetValue(TVectorStyleProperty(sizeProperty), entity.Thickness);
    AddToLayer(entity.Layer, std::move(obj));
}

void TDXFParser::ParseLine()
{
    TEntity e;
    TDoublePoint a, b;
    while (NextCode() != 0) {
        ReadPair();
        if (Common(e))
            continue;
        switch (cur_.Code) {
        case 10: a.X = X(); break;
        case 20: a.Y = Y(); break;
        case 11: b.X = X(); break;
        case 21: b.Y = Y(); break;
        default: break;
        }
    }
    Finish(std::make_unique<TVectorLineImpl>(a, b), e, spLine_Color, -1, spLine_Size);
}

void TDXFParser::ParsePoint()
{
    TEntity e;
    TDoublePoint p;
    while (NextCode() != 0) {
        ReadPair();
        if (Common(e))
            continue;
        if (cur_.Code == 10)
            p.X = X();
        else if (cur_.Code == 20)
            p.Y = Y();
    }
    Finish(std::make_unique<TVectorPointImpl>(p.X, p.Y), e, spPoint_LineColor, spPoint_FillColor, spPoint_Size);
}

// Serves CIRCLE and ARC: without codes 50 and 51 the angles stay 0 to 360, a full turn.
void TDXFParser::ParseCircle()
{
    TEntity e;
    TDoublePoint c;
    double radius = 0, start = 0, end = 360;
    while (NextCode() != 0) {
        ReadPair();
        if (Common(e))
            continue;
        switch (cur_.Code) {
        case 10: c.X = X(); break;
        case 20: c.Y = Y(); break;
        case 40: radius = cur_.Float; break;
        case 50: start = cur_.Float; break;
        case 51: end = cur_.Float; break;
        default: break;
        }
    }
    auto circle = std::make_unique<TVectorCircleImpl>(c.X, c.Y, radius);
    circle->SetStartAngle(start);
    circle->SetEndAngle(end);
    circle->DrawStyle()->Set_Area_FillStyle(1);
    Finish(std::move(circle), e, spArea_LineColor, -1, spArea_LineSize);
}

void TDXFParser::ParseSolid()
{
    TEntity e;
    TDoublePoint corners[4];
    while (NextCode() != 0) {
        ReadPair();
        const int32_t code = cur_.Code;
        if (code < 8 || code > 62)
            continue;
        if (Common(e))
            continue;
        // The last digit of the code is the corner: 12 sets corners[2].X, 23 sets corners[3].Y.
        if (code >= 10 && code <= 13)
            corners[code - 10].X = X();
        else if (code >= 20 && code <= 23)
            corners[code - 20].Y = Y();
    }
    auto polygon = std::make_unique<TVectorPolygonImpl>();
    polygon->BeginUpdate();
    for (const TDoublePoint& p : corners)
        polygon->Add(std::make_unique<TVectorPointImpl>(p.X, p.Y));
    polygon->EndUpdate();
    Finish(std::move(polygon), e, spArea_LineColor, -1, spArea_LineSize);
}

void TDXFParser::ParseTextEntity()
{
    TEntity e;
    TDoublePoint p;
    QString text;
    double rotation = 0;
    while (NextCode() != 0) {
        ReadPair();
        if (cur_.Code == 39)
            continue;
        if (Common(e))
            continue;
        switch (cur_.Code) {
        case 1: text = cur_.Text; break;
        case 10: p.X = X(); break;
        case 20: p.Y = Y(); break;
        case 50: rotation = cur_.Float; break;
        default: break;
        }
    }
    Finish(std::make_unique<TVectorTextImpl>(p.X, p.Y, uint16_t(TruncToInt(rotation)), text), e, spText_FontColor,
           -1, -1);
}

// Unlike the other entities this one spans several code 0 pairs: the POLYLINE's settings, its
// VERTEX entries and a closing SEQEND. Bit 0 of code 70 decides between polygon and polyline, so 1
// or 129 gives a polygon and 128 a polyline. The decision is final at the first vertex, because
// the object is made then; without a code 70 before it the line is open.
void TDXFParser::ParsePolyline()
{
    enum { undecided, open, closed } kind = undecided;
    TEntity e;
    TDoublePoint pos;
    std::unique_ptr<TVectorObjectSetImpl> result;
    for (;;) {
        ReadPair();
        if (cur_.Code == 0) {
            if (cur_.Text == QLatin1String("SEQEND"))
                break;
            if (cur_.Text != QLatin1String("VERTEX")) {
                SkipEntity();
                continue;
            }
            if (kind == undecided)
                kind = open;
            // Reads the vertex's own pairs here, so its layer, colour and code 70 do not change
            // the polyline. pos keeps its values, so a missing coordinate is taken from the vertex
            // before.
            while (NextCode() != 0) {
                ReadPair();
                if (cur_.Code == 10)
                    pos.X = X();
                else if (cur_.Code == 20)
                    pos.Y = Y();
            }
            if (!result) {
                if (kind == closed)
                    result = std::make_unique<TVectorPolygonImpl>();
                else
                    result = std::make_unique<TVectorPolyLineImpl>();
                result->BeginUpdate(); // one box computation at the end
            }
            result->Add(std::make_unique<TVectorPointImpl>(pos.X, pos.Y));
        } else if (Common(e)) {
            continue;
        } else if (cur_.Code == 70 && kind == undecided) {
            kind = (cur_.Int & 1) ? closed : open;
        }
    }
    SkipEntity(); // the SEQEND's own pairs
    if (!result)
        return;
    result->EndUpdate();
    if (kind == closed)
        Finish(std::move(result), e, spArea_LineColor, -1, spArea_LineSize);
    else
        Finish(std::move(result), e, spLine_Color, -1, spLine_Size);
}

// Files the object under the upper-case layer name, while the list keeps the spelling met first:
// "Walls" and then "WALLS" share the list "Walls".
void TDXFParser::AddToLayer(const QString& layer, std::unique_ptr<TVectorObjectImpl> obj)
{
    const QString key = layer.toUpper();
    const auto found = layerIndex_.constFind(key);
    if (found != layerIndex_.constEnd()) {
        layers_[*found].List->Add(std::move(obj));
        return;
    }
    // The size before push_back is the new entry's index. An index stays valid when layers_ grows,
    // as long as layers are only appended.
    layerIndex_.insert(key, layers_.size());
    auto list = std::make_unique<TVectorListImpl>();
    list->Name = layer;
    list->BeginUpdate();
    list->Add(std::move(obj));
    layers_.push_back({std::move(list)});
}

// A missing file raises its own exception here; one that exists but cannot be opened raises
// EFOpenError in ParseFile.
void ReadDXFFile(TVectorListImpl& list, const QString& fileName, double offsetX, double offsetY)
{
    if (!QFileInfo::exists(fileName))
        throw EOleException(QString::fromLatin1(SDXFFileNotFound), E_UNEXPECTED, QStringLiteral("ReadDXFFile"));
    TDXFParser parser(&list);
    parser.ParseFile(fileName, offsetX, offsetY);
}
