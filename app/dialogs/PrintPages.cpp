/*
 * Turns a picture list and a computed layout into painted pages, for the preview and the printer
 * alike. TPrintPictures holds the picture ids and hands out private copies of cached bitmaps along
 * with their caption texts. The two page functions convert a 1-based page number into a starting
 * picture, walk the cells and draw each bitmap scaled into its cell. The pictures have to be set
 * before drawing, because both loops end at their count. When printing, a callback that returns
 * false after a cell ends the page, and the function passes that on as its own result.
 */
#include "app/dialogs/PrintPages.h"

#include "app/core/OrvelaGlobals.h"
#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace gp = platform::imaging;

// ---- the pictures ---------------------------------------------------------------------

void TPrintPictures::SetPictures(IOrvelaPictures* Pictures)
{
    // The lookup copy belongs to the former collection, so it is dropped here and LoadTexts makes
    // a new one when needed. With a null collection the new id list is never filled.
    pictures_ = Pictures;
    lookup_ = nullptr;
    ids_ = TOrvelaIntList::Create();
    if (Pictures) {
        int count = 0;
        Pictures->FirstEx(count, ids_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

IObjectLoader* TPrintPictures::ObjectLoader()
{
    // Fetched on first use and then kept, so a loader given through SetObjectLoader takes
    // precedence over the program's own.
    if (!loader_)
        loader_ = GetObjectLoader();
    return loader_.Get();
}

std::unique_ptr<TKorGraphic> TPrintPictures::LoadGraphic(int Index, bool Printing)
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    IObjectLoader* loader = ObjectLoader();
    // Kind and key are kept in locals because the unlock has to name the same pair as the
    // GetObject call.
    const uint16_t kind = Printing ? pictureKind_ : thumbnailKind_;
    const Variant key(int32_t(Id(Index)));
    TObject* object = loader->GetObject(kind, key, true);
    auto* graphic = dynamic_cast<TKorGraphic*>(object);
    std::unique_ptr<TKorGraphic> copy;
    // A non-null object is unlocked exactly once on each path, also when it is of another type, is
    // empty or fails to clone. The caller gets a clone, which outlives the unlock and may be
    // resized or turned without changing the cached bitmap.
    if (object) {
        try {
            if (graphic && !graphic->GetEmpty())
                copy = graphic->Clone();
        } catch (...) {
            loader->UnlockObject(kind, key);
            throw;
        }
        loader->UnlockObject(kind, key);
    }
    return copy;
}

bool TPrintPictures::LoadTexts(int Index, QString& Title, QString& FileName, QString& Date)
{
    // Emptied before the checks, so that a false result leaves no texts of another picture behind.
    // DrawContactPage relies on this, as it ignores the result.
    Title.clear(), FileName.clear(), Date.clear();
    if (!pictures_ || Index < 0 || Index >= Count())
        return false;
    // The filter is set on a clone, which leaves the filter of the collection passed to
    // SetPictures alone. One clone serves all calls; each call overwrites the identifier.
    if (!lookup_)
        lookup_ = pictures_->Clone(WordFalse);
    lookup_->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id(Index))));
    ComPtr<IOrvelaPicture> picture = lookup_->First();
    if (!picture)
        return false;
    Title = VariantToDisplayText(picture->GetAttribute(QStringLiteral("Title")));
    FileName = QFileInfo(picture->GetImageFile()).fileName();
    Date = VariantToDisplayText(picture->GetAttribute(QStringLiteral("Date")));
    return true;
}

// ---- single pictures ------------------------------------------------------------------

namespace {

bool Landscape(int Width, int Height) { return Width > Height; }
bool Portrait(int Width, int Height) { return Width < Height; }

TGPRectF ScaledRect(double X, double Y, double Width, double Height, double Scale)
{
    return TGPRectF{float(X * Scale), float(Y * Scale), float(Width * Scale), float(Height * Scale)};
}

} // namespace

bool DrawSinglePrintPage(TKorCanvas& Canvas, const TSinglePrintLayout& Layout, int Page, double Scale,
                         const TGPPointF& Origin, bool Printing, TPrintPictures& Pictures,
                         const TSinglePageOptions& Options, const TCellDrawn& CellDrawn)
{
    // A page outside the range counts as finished, not as stopped, hence true.
    if (Page < 1 || Page > Layout.PageCount)
        return true;
    const QList<QRect> cells = SinglePrintCells(Layout);
    // At least 1, because it is the divisor below.
    const int copies = std::max(Layout.Copies, 1);
    // Copies of a picture fill consecutive cells and run on across page breaks. With 4 cells per
    // page and 3 copies, page 2 starts at overall cell 4: picture 4 / 3 = 1, of which 4 % 3 = 1
    // copy is already on page 1.
    const int64_t first = int64_t(Page - 1) * Layout.PerPage;
    int picture = int(first / copies);
    int made = int(first % copies);
    std::unique_ptr<TKorGraphic> current, turned;
    // 0.5 point in the printer's pixels.
    std::unique_ptr<TKorPen> border;
    // At 600 pixels per inch and scale 1 the pen is about 4.2 pixels wide; in the preview it
    // shrinks with Scale.
    if (Options.Border)
        border = TKorPen::CreateWithColor(0xFF000000, float(0.5 / 72 * Layout.Page.PixelsPerInchX * Scale), gp::UnitPixel);

    for (const QRect& cell : cells) {
        // The index advances only when a loaded picture has all its copies. On the page's first
        // cell nothing is loaded yet, so the picture and copy count worked out above are used as
        // they are.
        if (!current || made >= copies) {
            if (current) {
                ++picture;
                made = 0;
            }
            current.reset();
            turned.reset();
            if (picture >= Pictures.Count())
                break;
            current = Pictures.LoadGraphic(picture, Printing);
            if (!current) // this cell and the page's later cells stay empty
                break;
        }
        // A turned copy where the cell's orientation and the picture's differ; squares are
        // never turned.
        const int w0 = current->GetWidth(), h0 = current->GetHeight();
        TKorGraphic* graphic = current.get();
        if ((Landscape(cell.width(), cell.height()) && Portrait(w0, h0)) ||
            (Portrait(cell.width(), cell.height()) && Landscape(w0, h0))) {
            // Made once and kept for the picture's remaining copies; it is dropped together with
            // the picture. The unturned bitmap stays available for cells of the other orientation.
            if (!turned) {
                turned = current->Clone();
                turned->RotateFlip(gp::Rotate90FlipNone);
            }
            graphic = turned.get();
        }
        const double pw = graphic->GetWidth(), ph = graphic->GetHeight();
        const double cx = Origin.X + cell.x(), cy = Origin.Y + cell.y();
        if (pw > 0 && ph > 0) {
            // The larger ratio fills the cell and the surplus is cut evenly from both sides. A 400
            // x 400 picture in a 300 x 200 cell gives k = 0.75, so a part of 400 x 266.7 is taken,
            // starting 66.7 pixels from the top.
            if (Options.Adjust) {
                const double k = std::max(cell.height() / ph, cell.width() / pw);
                const double sw = cell.width() / k, sh = cell.height() / k;
                Canvas.DrawImagePartF(graphic, ScaledRect(cx, cy, cell.width(), cell.height(), Scale), float((pw - sw) / 2),
                                      float((ph - sh) / 2), float(sw), float(sh), gp::UnitPixel, nullptr, nullptr, nullptr);
            } else {
                // The smaller ratio keeps the whole picture visible. With the same numbers k =
                // 0.5, so it is drawn 200 x 200 with 50 pixels free on the left and right.
                const double k = std::min(cell.height() / ph, cell.width() / pw);
                const double dw = pw * k, dh = ph * k;
                Canvas.DrawImagePartF(graphic, ScaledRect(cx + (cell.width() - dw) / 2, cy + (cell.height() - dh) / 2, dw, dh, Scale),
                                      0, 0, float(pw), float(ph), gp::UnitPixel, nullptr, nullptr, nullptr);
            }
        }
        if (border)
            Canvas.DrawRectangleF(border.get(), ScaledRect(cx, cy, cell.width(), cell.height(), Scale));
        ++made;
        if (Printing && CellDrawn && !CellDrawn())
            return false;
    }
    return true;
}

// ---- contact prints -------------------------------------------------------------------

QString ContactPrintHeading() { return QCoreApplication::translate("PrintPages", "Contact print"); }

namespace {

void DrawText(TKorCanvas& Canvas, const QString& Text, const QString& Family, double Size, int32_t Style,
              const TGPRectF& Rect, int32_t Alignment, bool Ellipsis)
{
    // Written as a negation so that a NaN size is rejected as well as zero and negative ones.
    if (Text.isEmpty() || !(Size > 0))
        return;
    const TKorFont font(Family, float(Size), Style, gp::UnitPixel);
    TKorStringFormat format(gp::StringFormatFlagsNoWrap, 0);
    format.SetAlignment(Alignment);
    format.SetLineAlignment(gp::StringAlignmentCenter);
    if (Ellipsis)
        format.SetTrimming(gp::StringTrimmingEllipsisCharacter);
    const TKorSolidBrush black(0xFF000000);
    Canvas.DrawString(Text, -1, &font, Rect, &format, &black);
}

} // namespace

bool DrawContactPage(TKorCanvas& Canvas, const TContactLayout& Layout, int Page, double Scale, double Top,
                     double Left, bool Printing, TPrintPictures& Pictures, const TContactCaptions& Captions,
                     const QString& FontFamily, const TCellDrawn& CellDrawn)
{
    if (Page < 1 || Page > Layout.PageCount)
        return true;
    const double s = Scale, e = Top, f = Left;
    DrawText(Canvas, ContactPrintHeading(), FontFamily, Layout.HeadingFontSize * s, gp::FontStyleBold,
             ScaledRect(f, e, Layout.ContentWidth, Layout.HeadingHeight, s), gp::StringAlignmentNear, false);

    const int n = Layout.PerLine;
    int index = (Page - 1) * Layout.PerPage;
    for (int cell = 0; cell < Layout.PerPage && index < Pictures.Count(); ++index) {
        std::unique_ptr<TKorGraphic> picture = Pictures.LoadGraphic(index, Printing);
        if (!picture) // takes no cell: the next picture is drawn in its place
            continue;
        QString title, fileName, date;
        Pictures.LoadTexts(index, title, fileName, date);
        // Cells fill line by line: with 4 per line, cell 6 is in row 1, column 2.
        const int row = cell / n, column = cell % n;
        const double y = s * (e + Layout.HeadingHeight + row * Layout.RowHeight);
        const double x = s * f + column * s * (Layout.CellSize + Layout.Gap);
        const int pw = picture->GetWidth(), ph = picture->GetHeight();
        // The captions take their left edge and width from the drawn picture, not from the cell. A
        // picture without size leaves them at the cell's edge with width 0.
        double dx = x, dw = 0;
        if (pw > 0 && ph > 0) {
            const double k = std::min(Layout.CellSize / ph, Layout.CellSize / pw);
            // Truncated to whole pixels but at least 1, since a very narrow picture could
            // otherwise end up with a side of 0.
            const int w = std::max(1, int(pw * k * s)), h = std::max(1, int(ph * k * s));
            // Only shrinking resamples the bitmap; a larger target is left to the drawing call to
            // stretch. The bitmap is this function's own copy, so the cache keeps its size.
            if (w < pw || h < ph)
                picture->Resize(w, h);
            dx = x + (Layout.CellSize * s - w) / 2;
            dw = w;
            Canvas.DrawImageRectF(picture.get(), float(dx), float(y + (Layout.CellSize * s - h) / 2), float(w), float(h));
        }
        double cy = y + s * (Layout.CellSize + Layout.CaptionSpacing);
        for (const auto& [checked, text] : {std::pair{Captions.Title, title}, std::pair{Captions.FileName, fileName},
                                            std::pair{Captions.Date, date}}) {
            // An unchecked caption takes no line, whereas a checked one with an empty text still
            // moves cy on. That keeps the same caption at the same height under all pictures of a
            // row.
            if (!checked)
                continue;
            DrawText(Canvas, text, FontFamily, Layout.CaptionFontSize * s, gp::FontStyleRegular,
                     TGPRectF{float(dx), float(cy), float(dw), float(s * Layout.CaptionFontSize)},
                     gp::StringAlignmentCenter, true);
            cy += s * (Layout.CaptionFontSize + Layout.CaptionSpacing);
        }
        ++cell;
        if (Printing && CellDrawn && !CellDrawn())
            return false;
    }

    // Measured up from the bottom of the content. Date and page number share this one rectangle
    // and are kept apart by their alignment, near and far.
    const TGPRectF footer = ScaledRect(f, e + Layout.ContentHeight - Layout.FooterHeight, Layout.ContentWidth,
                                       Layout.FooterHeight, s);
    DrawText(Canvas, QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), FontFamily,
             Layout.FooterFontSize * s, gp::FontStyleRegular, footer, gp::StringAlignmentNear, false);
    DrawText(Canvas, PageOfText(Page, Layout.PageCount), FontFamily, Layout.FooterFontSize * s, gp::FontStyleRegular,
             footer, gp::StringAlignmentFar, false);
    return true;
}

void PreparePreviewPage(std::unique_ptr<TKorGraphic>& Picture, int PageWidth, int PageHeight, double Scale)
{
    const int w = std::max(1, int(std::lround(PageWidth * Scale)));
    const int h = std::max(1, int(std::lround(PageHeight * Scale)));
    // A bitmap that already has the right size is kept with its old content, so the caller has to
    // clear it. For a 210 x 297 page at scale 0.5 the size is 105 x 149, as 148.5 rounds up.
    if (!Picture || Picture->GetWidth() != w || Picture->GetHeight() != h)
        Picture = TKorGraphic::CreateNew(w, h, PixelFormat24bppRGB);
}
