#pragma once
// Template pages with their bands, and the prepared pages a run produces.
//
// A prepared page holds copies of the views at absolute positions with what each one shows
// (the memo's evaluated text, a picture view's Source or picture data), so the preview,
// the printer and every export draw or write it without the datasets. Prepared pages are
// not changed once prepared: several threads may draw them at once.

#include "platform/report/ReportViews.h"

#include <memory>
#include <vector>

class QPainter;

namespace platform::report {

enum class BandType { ReportTitle, PageHeader, MasterData, DetailData, PageFooter, ReportSummary };

class Band : public Component {
public:
    explicit Band(BandType type);
    Band(const Band& other);
    Band& operator=(const Band&) = delete;
    ComponentKind Kind() const override { return ComponentKind::Band; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Band>(*this); }

    BandType Type() const { return type_; }
    bool IsDataBand() const { return type_ == BandType::MasterData || type_ == BandType::DetailData; }
    static QString ClassNameOf(BandType type);

    double Top = 0; // place on the template page; bands print in the order of their type and Top
    double Height = 20;
    bool Visible = true;
    bool Stretched = false;        // grows to its stretching views
    bool StartNewPage = false;     // begins on a new page (not before the first band of a page)
    bool PrintOnFirstPage = true;  // page header and footer
    QString DataSetName;           // data bands: the dataset's user name; empty: the main dataset
    int RowCount = 0;              // data bands without a dataset: print this many times
    QString OnBeforePrint;         // script procedure (Sender: TfrxComponent)

    std::vector<std::unique_ptr<View>> Objects;
    View* FindObject(const QString& name) const;

private:
    BandType type_;
};

enum class PageOrientation { Portrait, Landscape };

class ReportPage : public Component {
public:
    ReportPage();
    ReportPage(const ReportPage& other);
    ReportPage& operator=(const ReportPage&) = delete;
    ComponentKind Kind() const override { return ComponentKind::Page; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<ReportPage>(*this); }

    // Sizes of the page as it is printed (orientation applied), margins in millimetres.
    double PaperWidth = 210;
    double PaperHeight = 297;
    int PaperSize = 9; // A4; 256 custom
    double LeftMargin = 10;
    double RightMargin = 10;
    double TopMargin = 10;
    double BottomMargin = 10;
    PageOrientation Orientation() const { return orientation_; }
    // Swaps width and height when they do not fit the orientation.
    void SetOrientation(PageOrientation value);
    // Known paper numbers (9 A4, 8 A3, 11 A5, 1 Letter, 5 Legal) set the size.
    void SetPaperSize(int value);

    double WidthPixels() const { return PaperWidth * PixelsPerMm; }
    double HeightPixels() const { return PaperHeight * PixelsPerMm; }

    std::vector<std::unique_ptr<Band>> Bands;
    // The band of a type (the first by Top); none when the page has none.
    Band* FindBand(BandType type) const;
    // Bands in print order: by Top.
    std::vector<Band*> SortedBands() const;

private:
    PageOrientation orientation_ = PageOrientation::Portrait;
};

class PreparedPage {
public:
    PreparedPage() = default;
    PreparedPage(const PreparedPage&) = delete;
    PreparedPage& operator=(const PreparedPage&) = delete;

    double Width = 0;  // pixels
    double Height = 0; // pixels
    int PaperSize = 9;
    PageOrientation Orientation = PageOrientation::Portrait;
    double LeftMargin = 10, RightMargin = 10, TopMargin = 10, BottomMargin = 10; // millimetres
    std::vector<std::unique_ptr<View>> Objects; // absolute positions, in drawing order

    // Draws every visible object: X = Left * ScaleX + OffsetX and so on, in device pixels
    // of the painter (nothing fills the page: the caller's surface is the paper).
    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const;
    // The first object of the name; none when the page has none.
    const View* FindObject(const QString& name) const;
};

class PreparedPages {
public:
    int Count() const { return int(pages_.size()); }
    const PreparedPage& Page(int index) const { return *pages_.at(size_t(index)); }
    void Clear() { pages_.clear(); }
    PreparedPage& Add();
    // Draws page Index (0-based); see PreparedPage::Draw.
    void Draw(int index, QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const;

private:
    std::vector<std::unique_ptr<PreparedPage>> pages_;
};

void RegisterPageClasses(ObjectRegistry& registry);

} // namespace platform::report
