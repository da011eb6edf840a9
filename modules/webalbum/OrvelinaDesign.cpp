/*
 * Exports the pages of a design as HTML 4.01 files, with JPEG pictures and, when the design uses
 * styles, one style sheet. WritePages sets up the folder and then takes the pages in batches:
 * PreparePage builds a page's HTML and collects its picture sources, DrawCuts renders and encodes
 * the pictures in runner jobs, and SavePage writes the page file. TPageWork carries the results
 * from step to step, so the jobs need nothing from the album. The style sheet has to come first,
 * because useStyles_ and styleSheetPath_ shape the HTML of the pages. writtenPictures_ spans the
 * whole export and keeps a picture file from being drawn twice.
 */
#include "modules/webalbum/OrvelinaDesign.h"

#include "common/base/XFileHelpers.h"
#include "modules/frame/ItemRunner.h"
#include "modules/photobook/design/SourceProcessors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace gp = platform::imaging;

// One element or text of a page. Written by hand so that the pages are HTML: empty
// elements get their end tag and void elements none.
struct TOVDHTMLProcessor::THtmlNode {
    QString Name; // empty: a text node
    QString Text;
    // A list and not a map: attributes are written in the order they were first set.
    std::vector<std::pair<QString, QString>> Attributes;
    // Held by pointer so that a node keeps its address when its parent gains more children;
    // PreparePage still uses references to head and body after further appends.
    std::vector<std::unique_ptr<THtmlNode>> Children;

    // The returned reference stays valid for as long as the parent lives.
    THtmlNode& Append(const QString& ElementName)
    {
        auto node = std::make_unique<THtmlNode>();
        node->Name = ElementName;
        Children.push_back(std::move(node));
        return *Children.back();
    }
    // Takes the raw text; Serialize escapes it, so a caller that escaped it too would turn "&"
    // into "&amp;amp;".
    void AppendText(const QString& Value)
    {
        auto node = std::make_unique<THtmlNode>();
        node->Text = Value;
        Children.push_back(std::move(node));
    }
    // An absent attribute and an empty one both give an empty string, which lets callers append to
    // "style" without asking whether it exists.
    QString Attribute(const QString& Key) const
    {
        for (const auto& a : Attributes)
            if (a.first == Key)
                return a.second;
        return QString();
    }
    // Replaces the value in place, so an attribute name occurs once per element and keeps its
    // first position.
    void SetAttribute(const QString& Key, const QString& Value)
    {
        for (auto& a : Attributes)
            if (a.first == Key) {
                a.second = Value;
                return;
            }
        Attributes.emplace_back(Key, Value);
    }
};

// A picture a drawing asks for: its source at the size it is drawn at.
struct TWebGraphicKey {
    QString Source;
    int Width, Height;
    // Width and height are part of the order: one source drawn at 100x80 and at 200x160 makes two
    // entries in TPageWork::Graphics.
    bool operator<(const TWebGraphicKey& o) const
    {
        return std::tie(Source, Width, Height) < std::tie(o.Source, o.Width, o.Height);
    }
};

// One page between its preparation and its file: the file's bytes, and the new cut-outs
// with every picture their drawing needs, made on a worker without the album.
struct TOVDHTMLProcessor::TPageWork {
    struct TCut {
        // Borrowed from the page, so the page's contents must stay alive and unchanged until
        // DrawCuts has run.
        const TOVDGraphic* Graphic;
        // In page pixels, already clipped to the page by PictureBox, and not empty.
        QRect Box;
        QString Path;
    };
    QByteArray Bytes;
    QString Description;
    int Steps = 0;
    std::vector<TCut> Cuts;
    // An entry may hold an empty maker, which means that no picture was found; the layer is then
    // drawn without one.
    std::map<TWebGraphicKey, TGraphicMaker> Graphics;
    int HeldPictures = 0; // pictures the album handed over, kept until the page is drawn
};

namespace {

using THtmlNode = TOVDHTMLProcessor::THtmlNode;

const char* const SDocType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                             "\"http://www.w3.org/TR/html4/loose.dtd\">";

// Escapes in a single pass over the characters, so the "&" of an entity just written is not
// escaped again. In an attribute, quotes and line breaks become references: the quote would end
// the value, and a raw line break would be changed by PreparePage's newline conversion. Carriage
// returns fall under the dropped control characters. Surrogate halves pass through unchanged and
// are joined later by ToLatin1WithReferences.
QString Escape(const QString& Text, bool InAttribute)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += InAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\n': out += InAttribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\t': out += InAttribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        default:
            // Control characters have no place in HTML.
            if (c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() < 0xA0))
                out += c;
        }
    }
    return out;
}

// Covers the void elements that this writer creates. Another one, such as br, has to be added here
// before it is used, or it would get an end tag.
bool IsVoid(const QString& Name)
{
    return Name == QLatin1String("meta") || Name == QLatin1String("link") || Name == QLatin1String("img");
}

// Looks at direct children only; text deeper down does not matter, since children of an unindented
// element are written unbroken anyway.
bool HasText(const THtmlNode& N)
{
    for (const auto& c : N.Children)
        if (c->Name.isEmpty())
            return true;
    return false;
}

// Writes N and its subtree. Indent says whether N stands on a line of its own; Depth gives two
// spaces per level. For html (0) and body (1) the children are indented too, so a div at depth 2
// starts after four spaces, while an img inside it follows directly after the div's start tag.
// Element and attribute names are written as they are, so they must be valid HTML names.
void Serialize(const THtmlNode& N, QString& Out, int Depth, bool Indent)
{
    if (N.Name.isEmpty()) {
        Out += Escape(N.Text, false);
        return;
    }
    const QString pad = Indent ? QString(Depth * 2, u' ') : QString();
    Out += pad + u'<' + N.Name;
    for (const auto& a : N.Attributes)
        Out += u' ' + a.first + QLatin1String("=\"") + Escape(a.second, true) + u'"';
    Out += u'>';
    // Returns before the children and the end tag: anything appended to a void element is not
    // written.
    if (IsVoid(N.Name)) {
        if (Indent)
            Out += u'\n';
        return;
    }
    // html, head and body are indented; what the body holds is written one element a line,
    // its content unbroken, so that no indentation changes a text.
    const bool inner = Indent && Depth < 2 && !HasText(N) && !N.Children.empty();
    if (inner)
        Out += u'\n';
    for (const auto& c : N.Children)
        Serialize(*c, Out, Depth + 1, inner);
    if (inner)
        Out += pad;
    Out += QLatin1String("</") + N.Name + u'>';
    if (Indent)
        Out += u'\n';
}

QString Px(int V)
{
    return QString::number(V);
}

// Values other than 1 and 2 fall back to "left".
QString Align(uint8_t A)
{
    return A == 1 ? QStringLiteral("center") : A == 2 ? QStringLiteral("right") : QStringLiteral("left");
}

// Values other than 1 and 2 fall back to "top".
QString VAlign(uint8_t A)
{
    return A == 1 ? QStringLiteral("middle") : A == 2 ? QStringLiteral("bottom") : QStringLiteral("top");
}

// Style-sheet text in ISO-8859-1; other characters as CSS escapes.
QByteArray CssBytes(const QString& Text)
{
    // Works on whole code points, so a character outside the BMP gives one escape and not two
    // surrogates. The euro sign, U+20AC, becomes "\20AC "; the space ends the escape, as otherwise
    // a following "A" would be read as another hex digit.
    QByteArray out;
    for (const char32_t c : Text.toUcs4()) {
        if (c < 0x100)
            out += char(c);
        else
            out += '\\' + QByteArray::number(uint(c), 16).toUpper() + ' ';
    }
    return out;
}

// The pictures a drawing asks for, noted by a dry run on the main thread.
class TRecordingSources : public TOVDRenderContext::TSources {
public:
    QString DynamicText(const TOVDText&, const QString&) override { return QString(); }
    // Returns no picture, so the dry run only learns source and size. The drawing in DrawCuts must
    // ask for exactly the same source and size, or its lookup finds nothing.
    std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int W, int H) override
    {
        Requests.push_back({Source, W, H});
        return nullptr;
    }
    std::vector<TWebGraphicKey> Requests;
};

// The pictures of a page, made on a worker from what the main thread prepared.
class TPreparedSources : public TOVDRenderContext::TSources {
public:
    // Keeps a reference, so the map must outlive this object and must not be changed while drawing
    // goes on.
    explicit TPreparedSources(const std::map<TWebGraphicKey, TGraphicMaker>& Graphics) : graphics_(Graphics) {}
    QString DynamicText(const TOVDText&, const QString&) override { return QString(); }
    std::unique_ptr<TKorGraphic> Graphic(const QString& Source, int W, int H) override
    {
        // A key that was not recorded and a key with an empty maker are treated alike: the layer
        // gets no picture.
        auto it = graphics_.find({Source, W, H});
        if (it == graphics_.end() || !it->second)
            return nullptr;
        try {
            // The real work, such as decoding a file, happens in this call and so inside the
            // runner's job.
            return it->second();
        } catch (...) {
            return nullptr; // a picture that cannot be made leaves its layer empty
        }
    }

private:
    const std::map<TWebGraphicKey, TGraphicMaker>& graphics_;
};

} // namespace

// Compares the whole ARGB value, so only opaque colours get a name: 0xFFFF0000 gives "red", while
// 0x80FF0000 misses the table and gives "#FF0000". The alpha part is lost in the hex form; callers
// that care about transparency have to test it themselves, as AttributeStyle does for backgrounds.
QString ColorToCss(TGPColor Color)
{
    static const struct {
        TGPColor Value;
        const char* Name;
    } names[] = {{0xFF000000, "black"},  {0xFF000080, "navy"},   {0xFF0000FF, "blue"},   {0xFF008000, "green"},
                 {0xFF008080, "teal"},   {0xFF00FF00, "lime"},   {0xFF00FFFF, "aqua"},   {0xFF800000, "maroon"},
                 {0xFF800080, "purple"}, {0xFF808000, "olive"},  {0xFF808080, "gray"},   {0xFFC0C0C0, "silver"},
                 {0xFFFF0000, "red"},    {0xFFFF00FF, "fuchsia"}, {0xFFFFFF00, "yellow"}};
    for (const auto& n : names)
        if (n.Value == Color)
            return QString::fromLatin1(n.Name);
    return QStringLiteral("#%1%2%3")
        .arg((Color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((Color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(Color & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Ignores bit 7 of the style: 0x81 gives "solid" just as 1 does. Unknown values give "none", with
// which a browser shows no border whatever its width.
QString BorderStyleToCss(int Style)
{
    switch (Style & 0x7F) {
    case 1: return QStringLiteral("solid");
    case 2: return QStringLiteral("dashed");
    case 3: return QStringLiteral("dotted");
    case 4: return QStringLiteral("double");
    default: return QStringLiteral("none");
    }
}

// Turns a design's name into a single file name without a path. Separators are dropped and other
// characters that Windows forbids become "_": "a/b:c" gives "ab_c". The result may be empty, for
// example for "..", so callers need a name to fall back on.
QString SafeDesignFileName(const QString& Name)
{
    QString s;
    for (const QChar c : Name) {
        const ushort u = c.unicode();
        if (u == '/' || u == '\\')
            continue;
        if (u < 0x20 || u == 0x7F || QStringLiteral(":*?\"<>|").contains(c))
            s += u'_';
        else
            s += c;
    }
    // Runs after the separators are gone, because dropping them can bring dots together: "./."
    // becomes "..". It repeats until no pair is left, since one pass turns "...." into "..".
    while (s.contains(QLatin1String("..")))
        s.replace(QLatin1String(".."), QLatin1String("."));
    s = s.trimmed();
    // A leading dot would hide the file.
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s;
}

// Encodes the finished markup and leaves "&" and "<" alone, so Escape must have run before.
// Characters up to U+00FF become one byte, matching the charset in the page's meta element; others
// become decimal references, the euro sign for example "&#8364;".
QByteArray ToLatin1WithReferences(const QString& Text)
{
    QByteArray out;
    out.reserve(Text.size());
    for (const char32_t c : Text.toUcs4()) {
        if (c < 0x100)
            out += char(c);
        else
            out += "&#" + QByteArray::number(uint(c)) + ';';
    }
    return out;
}

// ---------------------------------------------------------------------------------------

TOVDHTMLProcessor::TOVDHTMLProcessor()
{
    // A default until the caller sets another size. PictureBox clips to the page size and DrawCuts
    // makes its bitmap from it, so it must not change during an export.
    SetPageSize(800, 600);
}

TOVDHTMLProcessor::~TOVDHTMLProcessor() = default;

int TOVDHTMLProcessor::Run()
{
    // Runs before the base class starts, so the callback can still change what the run will use.
    if (onBeforeRun_)
        onBeforeRun_();
    return TCustomOVDProcessor::Run();
}

// Index counts from 0: the first page is "index.html", the second "00001.html". Five digits are a
// minimum, not a limit. Links and files both take their names from here, which keeps them in step.
QString TOVDHTMLProcessor::PageFileName(int Index)
{
    if (Index == 0)
        return QStringLiteral("index.html");
    return QStringLiteral("%1.html").arg(Index, 5, 10, QLatin1Char('0'));
}

// Compares addresses, not ids. A null page, or one that is not in this processor's list, gives -1.
int TOVDHTMLProcessor::IndexOfPage(const TOVDPage* Page) const
{
    for (int i = 0; Page && i < GetPageCount(); ++i)
        if (GetPage(i) == Page)
            return i;
    return -1;
}

// The part of the graphic that goes into the JPEG: the area inside its borders, cut to the page.
// On a page 800 wide, a graphic at left 700 with width 200 and borders of 5 has an inner area from
// 705, 190 wide, of which 95 remain. An empty rectangle means that there is nothing to show, and
// WriteGraphic then makes no picture.
QRect TOVDHTMLProcessor::PictureBox(const TOVDGraphic& G) const
{
    const TOVDBorder& b = G.Border;
    const QRect inner(G.Left + b.Left.Width, G.Top + b.Top.Width, G.Width - b.Left.Width - b.Right.Width,
                      G.Height - b.Top.Width - b.Bottom.Width);
    if (inner.width() <= 0 || inner.height() <= 0)
        return QRect();
    const QRect clipped = inner.intersected(QRect(0, 0, PageWidth(), PageHeight()));
    return clipped.isEmpty() ? QRect() : clipped;
}

void TOVDHTMLProcessor::WritePages(const QString& Folder, int Quality)
{
    quality_ = std::clamp(Quality, 0, 100);
    // Both lists belong to one export; names left in writtenPictures_ would make WriteGraphic skip
    // drawing pictures that the new folder lacks.
    pageFiles_.clear();
    writtenPictures_.clear();

    // Only a folder this processor made itself is removed again: a folder the caller named
    // may hold the user's files.
    if (!outputFolder_.isEmpty() && ownsFolder_)
        DeleteDirectory(outputFolder_, true);
    // Must follow the removal above, which needs to know who made the previous folder.
    ownsFolder_ = Folder.isEmpty();
    outputFolder_ = ownsFolder_ ? CreateTempSubdirectory() : Folder;
    if (!outputFolder_.endsWith(u'/'))
        outputFolder_ += u'/';
    if (!QDir().mkpath(outputFolder_ + imagesFolder_))
        throw Exception(QStringLiteral("Cannot create the folder \"%1\"").arg(outputFolder_ + imagesFolder_));

    // Comes before the first page: it decides useStyles_ and the file name that the pages link to.
    // A failure here throws and ends the export, unlike a page that cannot be written.
    WriteStyleSheet();
    TItemRunner runner(threads_);
    // Pages are prepared in batches: enough to keep every thread busy, and no more than a
    // few pictures from the album held at once.
    const int bound = runner.ThreadCount() * 2;
    const int count = GetPageCount();
    for (int first = 0; first < count;) {
        std::vector<std::unique_ptr<TPageWork>> batch;
        int held = 0;
        // With 4 threads bound is 8: a batch ends at 8 pages, or earlier once its pages hold 8 or
        // more album pictures. The count is checked before a page is added, so the last page may
        // exceed it, and a single page with 20 pictures still gets its batch.
        while (first + int(batch.size()) < count && int(batch.size()) < bound && (batch.empty() || held < bound)) {
            batch.push_back(PreparePage(first + int(batch.size())));
            if (batch.back())
                held += batch.back()->HeldPictures;
        }
        // Touches only its own page's work, so jobs of one batch share no TPageWork.
        std::function<int(int)> job = [&](int I) {
            if (batch[size_t(I)])
                DrawCuts(*batch[size_t(I)]);
            return 0;
        };
        // Appends to pageFiles_ through SavePage, so the list follows the order in which these
        // calls come. The reset frees a page's HTML at once rather than at the end of the batch.
        std::function<void(int, int&)> done = [&](int I, int&) {
            if (batch[size_t(I)])
                SavePage(first + I, *batch[size_t(I)]);
            batch[size_t(I)].reset();
        };
        runner.Run<int>(int(batch.size()), job, done);
        // Only after Run has returned: the callback above reads first by reference to compute the
        // page number.
        first += int(batch.size());
    }
}

// Draws the page's new pictures one after the other and saves each one's box as a JPEG. It runs in
// a runner job, possibly beside other pages, so it may use only Work and state that stays
// unchanged during the export.
void TOVDHTMLProcessor::DrawCuts(TPageWork& Work)
{
    if (Work.Cuts.empty())
        return;
    // One bitmap for the page, as on screen: a cut-out shows what the page's pictures drawn
    // before it left in its box.
    std::unique_ptr<TKorGraphic> bitmap = NewPicture(std::max(PageWidth(), 1), std::max(PageHeight(), 1));
    auto canvasOf = [&] {
        // A canvas holds the bitmap while it lives: one per drawing, so that the bitmap can
        // be cut between them.
        std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateForGraphic(bitmap.get());
        canvas->SetPageUnit(gp::UnitPixel);
        canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
        canvas->SetSmoothingMode(gp::SmoothingModeHighQuality);
        return canvas;
    };
    // JPEG has no transparency; where a picture does not cover its box, this white shows. The
    // canvas is a temporary and is gone after the statement, before the first drawing takes its
    // own.
    canvasOf()->Clear(0xFFFFFFFF);
    TKorSaveParams params;
    params.Compression = TKorCompressionType(0);
    params.PixelFormat = 0;
    params.Quality = uint8_t(quality_);
    params.Transform = traNone;
    TPreparedSources sources(Work.Graphics);
    for (const TPageWork::TCut& cut : Work.Cuts) {
        {
            std::unique_ptr<TKorCanvas> canvas = canvasOf();
            TOVDRenderContext ctx;
            ctx.Canvas = canvas.get();
            ctx.SmoothingMode = gp::SmoothingModeHighQuality;
            ctx.Sources = &sources;
            ctx.Events = false;
            // Draws in page coordinates, which is why the same Box can be cut from the bitmap
            // below.
            RenderGraphic(ctx, *cut.Graphic);
        }
        std::unique_ptr<TKorGraphic> picture =
            bitmap->CloneArea(cut.Box.x(), cut.Box.y(), cut.Box.width(), cut.Box.height(), bitmap->GetPixelFormat());
        picture->SaveToFileWithParams(cut.Path, ImageFormatJPEG, params);
    }
    // Releases the pictures that the makers keep, without waiting for the page file to be written.
    Work.Graphics.clear();
}

// Writes the styles as one CSS file and sets useStyles_, which switches WriteText and WriteGraphic
// between class names and inline styles. Without styles it leaves the path empty and writes no
// file.
void TOVDHTMLProcessor::WriteStyleSheet()
{
    styleSheetPath_.clear();
    TOvdStyles* styles = Processor() ? Processor()->Styles() : nullptr;
    useStyles_ = styles && styles->UseStyle;
    if (!useStyles_)
        return;
    static const struct {
        const char* Line;
        const char* Property;
    } lines[] = {{"border-left-color: %1;", "BorderLeftColor"},   {"border-left-style: %1;", "BorderLeftStyle"},
                 {"border-left-width: %1;", "BorderLeftWidth"},   {"border-top-color: %1;", "BorderTopColor"},
                 {"border-top-style: %1;", "BorderTopStyle"},     {"border-top-width: %1;", "BorderTopWidth"},
                 {"border-right-color: %1;", "BorderRightColor"}, {"border-right-style: %1;", "BorderRightStyle"},
                 {"border-right-width: %1;", "BorderRightWidth"}, {"border-Bottom-color: %1;", "BorderBottomColor"},
                 {"border-bottom-style: %1;", "BorderBottomStyle"}, {"border-bottom-width: %1;", "BorderBottomWidth"},
                 {"margin-left: %1;", "MarginLeft"},              {"margin-top: %1;", "MarginTop"},
                 {"margin-right: %1;", "MarginRight"},            {"margin-bottom: %1;", "MarginBottom"},
                 {"padding-left: %1;", "PaddingLeft"},            {"padding-top: %1;", "PaddingTop"},
                 {"padding-right: %1;", "PaddingRight"},          {"padding-bottom: %1;", "PaddingBottom"},
                 {"left: %1;", "Left"},                           {"top: %1;", "Top"},
                 {"height: %1;", "Height"},                       {"width: %1;", "Width"},
                 {"text-align: %1;", "HorizontalAlign"},          {"vertical-align: %1;", "VerticalAlign"},
                 {"font-family: %1;", "FontFamily"},              {"font-size: %1;", "FontSize"},
                 {"font-weight: %1;", "FontWeight"},              {"font-style: %1;", "FontStyle"},
                 {"color: %1;", "FontColor"},                     {"background-color: %1;", "BackgroundColor"},
                 {"position: %1;", "Position"}};
    QString css;
    for (int i = 0; i < styles->ItemCount(); ++i) {
        const std::shared_ptr<TOvdStyle> style = styles->Item(i);
        if (!style)
            continue;
        css += styles->ItemName(i) + QLatin1String(" {\r\n");
        for (const auto& l : lines) {
            // Properties without a value are left out, so the browser's default or another rule
            // applies instead of an empty declaration.
            const QString value = style->Get(QLatin1String(l.Property));
            if (!value.isEmpty())
                css += QString::fromLatin1(l.Line).arg(value) + QLatin1String("\r\n");
        }
        // A value outside 0 to 100 means that no opacity is written. 50 gives "0.50" for opacity,
        // while the filter line takes the percentage itself.
        if (style->Opacity >= 0 && style->Opacity <= 100) {
            // A point whatever the regional settings: CSS knows no other.
            const QString f = QString::number(style->Opacity / 100.0, 'f', 2);
            css += QStringLiteral("filter:alpha(opacity=%1);\r\n").arg(style->Opacity);
            css += QStringLiteral("-moz-opacity:%1;\r\nkhtml-opacity:%1;\r\nopacity:%1;\r\n").arg(f);
        }
        css += QLatin1String("}\r\n");
    }
    QString name = SafeDesignFileName(styles->Name);
    if (name.isEmpty())
        name = QStringLiteral("style");
    const QString path = MakeUniqueFileName(outputFolder_ + name + QLatin1String(".css"));
    QSaveFile f(path);
    const QByteArray bytes = CssBytes(css);
    // QSaveFile replaces the target only on commit, so a failed write leaves no half-written style
    // sheet. The path is stored after that, and so names a complete file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString()));
    styleSheetPath_ = path;
}

// Builds the page's HTML in memory and notes the pictures still to be drawn. The HTML can name
// picture files before they exist, because NextPictureName settles the names here. Returns null
// when there is no page at Index; the callers then skip that place in the batch.
std::unique_ptr<TOVDHTMLProcessor::TPageWork> TOVDHTMLProcessor::PreparePage(int Index)
{
    const TOVDPage* page = GetPage(Index);
    if (!page)
        return nullptr;
    auto work = std::make_unique<TPageWork>();
    work->Description = QStringLiteral("Seite %1 wird erzeugt").arg(Index + 1);
    work->Steps = int(page->Contents.size());

    THtmlNode html;
    html.Name = QStringLiteral("html");
    THtmlNode& head = html.Append(QStringLiteral("head"));
    THtmlNode& meta = head.Append(QStringLiteral("meta"));
    meta.SetAttribute(QStringLiteral("http-equiv"), QStringLiteral("content-type"));
    meta.SetAttribute(QStringLiteral("content"), QStringLiteral("text/html; charset=ISO-8859-1"));
    if (useStyles_) {
        THtmlNode& link = head.Append(QStringLiteral("link"));
        link.SetAttribute(QStringLiteral("rel"), QStringLiteral("stylesheet"));
        link.SetAttribute(QStringLiteral("type"), QStringLiteral("text/css"));
        // Takes the name from the path that was written, since it can differ from the style
        // collection's own name. Percent encoding keeps spaces and special characters valid in the
        // link.
        link.SetAttribute(QStringLiteral("href"),
                          QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(styleSheetPath_).fileName())));
    }
    // HTML 4.01 requires a title, so the page's id stands in when none is set.
    head.Append(QStringLiteral("title")).AppendText(page->Title.isEmpty() ? page->Id : page->Title);
    THtmlNode& body = html.Append(QStringLiteral("body"));

    // The order counts twice: later elements lie over earlier ones in the browser, and DrawCuts
    // draws the cuts in this order onto one bitmap.
    for (const auto& c : page->Contents) {
        if (c->Kind == okText)
            WriteText(body, static_cast<const TOVDText&>(*c));
        else if (c->Kind == okGraphic)
            WriteGraphic(body, static_cast<const TOVDGraphic&>(*c), *work);
    }

    QString text = QString::fromLatin1(SDocType);
    Serialize(html, text, 0, true);
    // Brings every line break to CR LF in three steps. Going through a plain LF first keeps an
    // existing CR LF from becoming CR CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    work->Bytes = ToLatin1WithReferences(text);
    return work;
}

// Finds a picture's source and returns a function that makes the picture later, in DrawCuts.
// OnPrepareGraphic comes first, and if it handles the request its maker is used even when empty.
// Otherwise OnExternalGraphic may supply a finished picture or another source, and last comes a
// file on disk. Null means that nothing was found.
TGraphicMaker TOVDHTMLProcessor::PrepareGraphic(const QString& Source, int Width, int Height, int& Held)
{
    TGraphicMaker maker;
    bool handled = false;
    if (OnPrepareGraphic)
        OnPrepareGraphic(Source, Width, Height, maker, handled);
    if (handled)
        return maker;
    QString source = Source;
    std::unique_ptr<TKorGraphic> ready;
    bool byEvent = false;
    try {
        if (OnExternalGraphic)
            OnExternalGraphic(source, ready, byEvent, Width, Height);
    } catch (...) {
        // An exception from the handler costs only its picture; the search goes on with the file
        // on disk.
        ready.reset();
    }
    // When the handler did not take the request and the original source is a file, a source it may
    // have altered is set back.
    if (!byEvent && QFileInfo(Source).isFile())
        source = Source;
    if (ready) {
        ++Held;
        // Shared, because a std::function must be copyable and a unique_ptr is not. Each call
        // hands out a clone, so the same picture can be drawn several times on a page.
        std::shared_ptr<TKorGraphic> kept(ready.release());
        return [kept] { return kept->Clone(); };
    }
    // Only the check is made here; loading, the slow part, waits until the maker is called.
    if (QFileInfo(source).isFile())
        return [source, Width, Height] { return LoadPictureFile(source, Width, Height); };
    return nullptr;
}

// Called once the page's pictures are done. The content was already handled in PreparePage, so the
// progress steps are reported in one go, one for each element of the page.
void TOVDHTMLProcessor::SavePage(int Index, TPageWork& Work)
{
    if (OnBeginProgress)
        OnBeginProgress(Work.Description, Work.Steps);
    for (int i = 0; OnStepProgress && i < Work.Steps; ++i)
        OnStepProgress(1, QString());
    // A page that cannot be written leaves an empty entry, and the run goes on.
    const QString path = outputFolder_ + PageFileName(Index);
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(Work.Bytes) == Work.Bytes.size() && f.commit())
        pageFiles_ << path;
    else
        pageFiles_ << QString();
    if (OnEndProgress)
        OnEndProgress();
}

// Builds the inline style for an export without a style sheet. Each part is appended to what the
// div already has, joined by ";", so a caller may add more afterwards, as WriteText does. Font is
// null for graphics, which have no text.
void TOVDHTMLProcessor::AttributeStyle(THtmlNode& Div, const TOVDContent& C, TGPColor Background,
                                       const TOVDBorder& Border, const TOVDSides& Margin, const TOVDSides& Padding,
                                       const TOVDFont* Font)
{
    auto add = [&](const QString& part) {
        QString style = Div.Attribute(QStringLiteral("style"));
        if (!style.isEmpty())
            style += u';';
        Div.SetAttribute(QStringLiteral("style"), style + part);
    };
    // Every colour that shows at all; a fully transparent one is no background.
    if ((Background >> 24) != 0)
        add(QStringLiteral(" background-color: %1").arg(ColorToCss(Background)));
    auto side = [](const char* name, const TOVDBorderSide& s) {
        // The arguments go into one arg call, which fills all places in one pass; a "%" in a
        // value, such as a font name below, is therefore not taken for a place marker.
        return QStringLiteral(" border-%1-color: %2; border-%1-style: %3; border-%1-width: %4px")
            .arg(QLatin1String(name), ColorToCss(s.Color), BorderStyleToCss(s.Style), Px(s.Width));
    };
    add(side("left", Border.Left) + u';' + side("top", Border.Top) + u';' + side("right", Border.Right) + u';' +
        side("bottom", Border.Bottom));
    add(QStringLiteral(" margin-left: %1px; margin-top: %2px; margin-right: %3px; margin-bottom: %4px")
            .arg(Px(Margin.Left), Px(Margin.Top), Px(Margin.Right), Px(Margin.Bottom)));
    add(QStringLiteral(" padding-left: %1px; padding-top: %2px; padding-right: %3px; padding-bottom: %4px")
            .arg(Px(Padding.Left), Px(Padding.Top), Px(Padding.Right), Px(Padding.Bottom)));
    if (Font) {
        // In a preview the font follows the page's vertical scale: size 12 at 0.5 gives 6. Halves
        // go to the even number, so 13 at 0.5 gives 6 and 15 gives 8.
        const int size = Previewing() ? int(std::nearbyint(Font->Size * PreviewScaleY())) : Font->Size;
        QString f = QStringLiteral(" font-family: %1; font-size: %2px").arg(Font->Family, Px(size));
        if (Font->FontStyle == 1)
            f += QLatin1String("; font-weight: bold");
        else if (Font->FontStyle == 2)
            f += QLatin1String("; font-style: italic");
        else if (Font->FontStyle == 3)
            f += QLatin1String("; font-weight: bold; font-style:italic");
        add(f);
    }
    add(QStringLiteral(" position:absolute; top:%1px; left:%2px; width:%3px; height:%4px")
            .arg(Px(C.Top), Px(C.Left), Px(C.Width), Px(C.Height)));
}

// A named picture gets the same file name each time, which is how WriteGraphic notices that it
// already has it; a file of that name in the folder does not change this. An unnamed one gets a
// free name, but nothing is reserved here: the caller must add it to writtenPictures_ before
// asking again, or it gets the same name twice.
QString TOVDHTMLProcessor::NextPictureName(const QString& Name)
{
    const QString folder = outputFolder_ + imagesFolder_ + u'/';
    const QString safe = SafeDesignFileName(Name);
    if (!safe.isEmpty())
        return safe + QLatin1String(".jpg");
    // img.jpg, img-2.jpg, ...: free on the disk and among the pictures still to be encoded.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QStringLiteral("img.jpg") : QStringLiteral("img-%1.jpg").arg(n);
        if (!writtenPictures_.contains(name) && !QFileInfo::exists(folder + name))
            return name;
    }
}

void TOVDHTMLProcessor::WriteGraphic(THtmlNode& Body, const TOVDGraphic& G, TPageWork& Work)
{
    THtmlNode& div = Body.Append(QStringLiteral("div"));
    if (useStyles_) {
        if (!G.StyleClass.isEmpty())
            div.SetAttribute(QStringLiteral("class"), G.StyleClass);
        if (!G.Style.isEmpty())
            div.SetAttribute(QStringLiteral("style"), G.Style);
    } else {
        AttributeStyle(div, G, G.BackgroundColor, G.Border, G.Margin, G.Padding, nullptr);
        div.SetAttribute(QStringLiteral("align"), Align(G.HorizontalAlign));
        div.SetAttribute(QStringLiteral("valign"), VAlign(G.VerticalAlign));
    }

    // Without a visible area the div stays, with its background and border, but gets neither link
    // nor picture.
    const QRect box = PictureBox(G);
    if (box.isEmpty())
        return;
    const QString file = NextPictureName(G.Name);
    const bool known = writtenPictures_.contains(file);
    if (useStyles_) {
        QString style = div.Attribute(QStringLiteral("style"));
        if (!style.isEmpty() && !style.trimmed().endsWith(u';'))
            style += QLatin1String("; ");
        // Written after the design's own style because the later declaration wins in CSS: the div
        // then sits exactly where the picture was cut, whatever left or width the style names.
        div.SetAttribute(QStringLiteral("style"), style + QStringLiteral("left: %1px; top: %2px; width: %3px; height: %4px;")
                                                              .arg(box.x())
                                                              .arg(box.y())
                                                              .arg(box.width())
                                                              .arg(box.height()));
    }
    if (!known) {
        // Each named picture is drawn and encoded once per export, however many pages show
        // it. What the drawing needs from the album is asked for here, on the main thread.
        TRecordingSources recording;
        TOVDRenderContext dry;
        dry.Sources = &recording;
        dry.Events = false;
        // A run without a canvas, only to record the requests. Events are off here and in
        // DrawCuts, so that both runs take the same path.
        RenderGraphic(dry, G);
        for (const TWebGraphicKey& k : recording.Requests)
            if (!Work.Graphics.count(k))
                Work.Graphics[k] = PrepareGraphic(k.Source, k.Width, k.Height, Work.HeldPictures);
        Work.Cuts.push_back({&G, box, outputFolder_ + imagesFolder_ + u'/' + file});
        // Entered before the file exists, so that later graphics on this page and on later pages
        // already see the name as taken.
        writtenPictures_.insert(file);
    }
    THtmlNode* parent = MakeLink(div, G.OnClick.get());
    THtmlNode& img = (parent ? *parent : div).Append(QStringLiteral("img"));
    img.SetAttribute(QStringLiteral("src"), imagesFolder_ + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(file)));
    // HTML 4.01 requires a text alternative.
    img.SetAttribute(QStringLiteral("alt"), QString());
    // Keeps older browsers from drawing a frame around a picture inside a link.
    if (!useStyles_)
        img.SetAttribute(QStringLiteral("border"), QStringLiteral("0"));
}

void TOVDHTMLProcessor::WriteText(THtmlNode& Body, const TOVDText& T)
{
    THtmlNode& div = Body.Append(QStringLiteral("div"));
    if (useStyles_) {
        if (!T.StyleClass.isEmpty())
            div.SetAttribute(QStringLiteral("class"), T.StyleClass);
        if (!T.Style.isEmpty())
            div.SetAttribute(QStringLiteral("style"), T.Style);
    } else {
        AttributeStyle(div, T, T.BackgroundColor, T.Border, T.Margin, T.Padding, &T.Font);
        div.SetAttribute(QStringLiteral("align"), Align(T.HorizontalAlign));
        div.SetAttribute(QStringLiteral("valign"), VAlign(T.VerticalAlign));
        // The div has a fixed height, so text that is too long is cut off instead of running over
        // the elements below.
        div.SetAttribute(QStringLiteral("style"), div.Attribute(QStringLiteral("style")) + QLatin1String(";overflow:hidden"));
    }
    QString text = T.Value.trimmed();
    // The value of a dynamic text is only a key for the handler, which replaces it. Unhandled, it
    // is cleared, so that the raw key does not appear on the page.
    if (T.TextType == ttDynamic) {
        bool handled = false;
        if (OnExternalText)
            OnExternalText(text, T.TextType, T.FuncType, T.FuncParams, handled);
        if (!handled)
            text.clear();
    }
    // Made even when the text is empty; the text goes into the link if there is one, otherwise
    // straight into the div.
    THtmlNode* link = MakeLink(div, T.OnClick.get());
    if (!text.isEmpty())
        (link ? *link : div).AppendText(text);
}

// Appends a link for the first show action and returns it, so that the caller can put its content
// inside; null means that the content goes into Parent itself. Only that first show action counts:
// if it leads nowhere, later ones are not tried.
THtmlNode* TOVDHTMLProcessor::MakeLink(THtmlNode& Parent, const TOVDOnClick* OnClick)
{
    if (!OnClick)
        return nullptr;
    for (const auto& action : OnClick->Actions) {
        if (!action || action->Kind != okShow)
            continue;
        const TOVDPage* target = FindShowTarget(*action);
        if (!target)
            return nullptr;
        const int index = IndexOfPage(target);
        THtmlNode& a = Parent.Append(QStringLiteral("a"));
        // A target outside this processor's page list has no file name, so its link gets an empty
        // address.
        a.SetAttribute(QStringLiteral("href"), index < 0 ? QString() : PageFileName(index));
        return &a;
    }
    return nullptr;
}

// Works out the page that a show action leads to. Kinds 0 and 5 mean the named target itself, 1
// the first page, 2 the one before the target, 3 the one after it and 4 the last page; Index
// limits kinds 1 to 4 to one level, and -1 allows any level. With levels 0, 1, 1, 0 and the target
// at index 2, kind 1 with level 1 gives page 1, kind 2 with level 0 gives page 0, and kinds 3 and
// 4 with level 0 give page 3.
TOVDPage* TOVDHTMLProcessor::FindShowTarget(const TOVDShow& Show) const
{
    // The page holding the action, to find the processor that owns it.
    const TOVDContent* c = Show.Owner;
    while (c && c->Kind != okPage)
        c = c->Owner;
    // An action that is not on a page, or is on another processor's page, gives no target: page
    // indexes and file names hold only within one processor.
    if (!c || static_cast<const TOVDPage*>(c)->Processor != this)
        return nullptr;
    TOVDPage* targetPage = FindPage(Show.Target);
    const int t = IndexOfPage(targetPage);
    const int count = GetPageCount();
    const int level = Show.Index;
    auto matches = [&](int i) { return level == -1 || GetPage(i)->Level == level; };
    switch (Show.ReferenceKind) {
    case 0:
    case 5: return targetPage;
    case 1: {
        if (level == -1)
            return GetPage(0);
        // The search ends at the target itself; without a target only the first page is looked at.
        const int last = t < 0 ? 0 : t;
        for (int i = 0; i <= last && i < count; ++i)
            if (matches(i))
                return GetPage(i);
        return nullptr;
    }
    case 2:
        // Without a target t is -1 and the loop does not start, so "before" and "after" lead
        // nowhere instead of counting from the first page.
        for (int i = t - 1; t >= 0 && i >= 0; --i)
            if (matches(i))
                return GetPage(i);
        return nullptr;
    case 3:
        for (int i = t + 1; t >= 0 && i < count; ++i)
            if (matches(i))
                return GetPage(i);
        return nullptr;
    case 4: {
        if (level == -1)
            return count > 0 ? GetPage(count - 1) : nullptr;
        // Searches backwards from the end and stops at the target, so it does not return a page
        // before it; without a target it covers the whole list.
        for (int i = count - 1; i >= std::max(t, 0); --i)
            if (matches(i))
                return GetPage(i);
        return nullptr;
    }
    default: return nullptr;
    }
}
