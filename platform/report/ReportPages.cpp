/*
 * Builds, copies and searches template pages and bands, holds the prepared pages that get drawn,
 * and describes the page and band classes to the object registry. A page owns its bands and a band
 * owns its views, so copying a page copies the whole tree below it, while lookups hand out plain
 * pointers into that tree. Paper size and orientation are kept in step by SetOrientation, which
 * SetPaperSize calls after it has changed the size. RegisterPageClasses enters the two general
 * band classes before the concrete ones that name them as ancestor.
 */
#include "platform/report/ReportPages.h"

#include <QPainter>

#include <algorithm>

namespace platform::report {

// ---------------------------------------------------------------------------------------
// Bands

Band::Band(BandType type) : Component(ClassNameOf(type)), type_(type)
{
    // A new header or footer starts 30 high; the other types keep the default of 20.
    if (type == BandType::PageHeader || type == BandType::PageFooter)
        Height = 30;
}

// Written by hand because the views are held by unique_ptr. A field added to Band must be added to
// this list as well: one left out would silently take its default in every copy, and Clone() comes
// through here.
Band::Band(const Band& other)
    : Component(other), Top(other.Top), Height(other.Height), Visible(other.Visible), Stretched(other.Stretched),
      StartNewPage(other.StartNewPage), PrintOnFirstPage(other.PrintOnFirstPage), DataSetName(other.DataSetName),
      RowCount(other.RowCount), OnBeforePrint(other.OnBeforePrint), type_(other.type_)
{
    // Two bands cannot own the same view, so each one is cloned; the order in Objects is kept.
    for (const auto& view : other.Objects)
        Objects.push_back(CloneOf(*view));
}

// The constructor and RegisterBand both take the name from here, so a band and its registry entry
// agree on the class name.
QString Band::ClassNameOf(BandType type)
{
    switch (type) {
    case BandType::ReportTitle: return QStringLiteral("TfrxReportTitle");
    case BandType::PageHeader: return QStringLiteral("TfrxPageHeader");
    case BandType::MasterData: return QStringLiteral("TfrxMasterData");
    case BandType::DetailData: return QStringLiteral("TfrxDetailData");
    case BandType::PageFooter: return QStringLiteral("TfrxPageFooter");
    case BandType::ReportSummary: return QStringLiteral("TfrxReportSummary");
    }
    // Reached by a value outside the enum, which yields a null string.
    return QString();
}

// Ignores case, and with duplicate names the first in Objects wins. The band keeps ownership of
// the result.
View* Band::FindObject(const QString& name) const
{
    for (const auto& view : Objects)
        if (view->Name.compare(name, Qt::CaseInsensitive) == 0)
            return view.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pages

ReportPage::ReportPage() : Component(QStringLiteral("TfrxReportPage")) {}

// As with Band, each field is listed by hand and a new one has to be added here to survive
// Clone().
ReportPage::ReportPage(const ReportPage& other)
    : Component(other), PaperWidth(other.PaperWidth), PaperHeight(other.PaperHeight), PaperSize(other.PaperSize),
      LeftMargin(other.LeftMargin), RightMargin(other.RightMargin), TopMargin(other.TopMargin),
      BottomMargin(other.BottomMargin), orientation_(other.orientation_)
{
    // Goes through Band's copy constructor in turn, so the views are copied along with their band.
    for (const auto& band : other.Bands)
        Bands.push_back(CloneOf(*band));
}

void ReportPage::SetOrientation(PageOrientation value)
{
    orientation_ = value;
    // Wider than high counts as landscape, and the sides are swapped when that disagrees with the
    // value: 210 x 297 set to Landscape becomes 297 x 210, and a second call changes nothing.
    // Square paper fits both orientations and is left alone.
    if ((value == PageOrientation::Landscape) != (PaperWidth > PaperHeight) && PaperWidth != PaperHeight)
        std::swap(PaperWidth, PaperHeight);
}

// A number that is not in the table is still stored, but width and height stay as they were.
void ReportPage::SetPaperSize(int value)
{
    PaperSize = value;
    // Upright sizes in millimetres.
    static const struct {
        int Number;
        double Width, Height;
    } sizes[] = {{9, 210, 297}, {8, 297, 420}, {11, 148, 210}, {1, 215.9, 279.4}, {5, 215.9, 355.6}};
    for (const auto& s : sizes) {
        if (s.Number == value) {
            PaperWidth = s.Width;
            PaperHeight = s.Height;
            // The size was just overwritten with upright values, so a landscape page has to be
            // turned again: number 11 gives 148 x 210 and then 210 x 148.
            SetOrientation(orientation_);
        }
    }
}

// Searches the sorted list, so among bands of one type the smallest Top wins and not the one added
// first.
Band* ReportPage::FindBand(BandType type) const
{
    for (Band* band : SortedBands())
        if (band->Type() == type)
            return band;
    return nullptr;
}

// The pointers belong to Bands and dangle once their band is removed from it.
std::vector<Band*> ReportPage::SortedBands() const
{
    std::vector<Band*> bands;
    for (const auto& band : Bands)
        bands.push_back(band.get());
    // The sort is stable, so bands with an equal Top keep their order in Bands.
    std::stable_sort(bands.begin(), bands.end(), [](const Band* a, const Band* b) { return a->Top < b->Top; });
    return bands;
}

// ---------------------------------------------------------------------------------------
// Prepared pages

void PreparedPage::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY) const
{
    for (const auto& view : Objects) {
        if (!view->Visible)
            continue;
        // Keeps a pen, clip or transform set by one view from carrying over to the next.
        canvas.save();
        view->Draw(canvas, scaleX, scaleY, offsetX, offsetY);
        canvas.restore();
    }
}

// Visible is not looked at, so hidden views are found too.
const View* PreparedPage::FindObject(const QString& name) const
{
    for (const auto& view : Objects)
        if (view->Name.compare(name, Qt::CaseInsensitive) == 0)
            return view.get();
    return nullptr;
}

// Pages are allocated one by one, so the returned reference stays valid while more are added,
// until Clear().
PreparedPage& PreparedPages::Add()
{
    pages_.push_back(std::make_unique<PreparedPage>());
    return *pages_.back();
}

// A bad index makes at() in Page() throw std::out_of_range; a negative one does so too, since it
// turns into a huge size_t.
void PreparedPages::Draw(int index, QPainter& canvas, double scaleX, double scaleY, double offsetX,
                         double offsetY) const
{
    Page(index).Draw(canvas, scaleX, scaleY, offsetX, offsetY);
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// The member pointer lets one function build the getter and setter for different fields. It is
// captured by value because the lambdas outlive this call.
PropertyInfo BandNumber(const QString& name, double Band::* member, double min, double max)
{
    PropertyInfo p = MakeProperty<Band>(
        name, PropertyKind::Float, [member](const Band& b) { return Variant(b.*member); },
        [member](Band& b, const Variant& v) { b.*member = v.AsDouble(); });
    // The limits are recorded in the description; the setter above stores its value without
    // clamping.
    p.Min = min;
    p.Max = max;
    return p;
}

PropertyInfo BandFlag(const QString& name, bool Band::* member)
{
    return MakeProperty<Band>(
        name, PropertyKind::Boolean, [member](const Band& b) { return Variant(b.*member); },
        [member](Band& b, const Variant& v) { b.*member = v.AsBoolean(); });
}

PropertyInfo BandText(const QString& name, QString Band::* member)
{
    PropertyInfo p = MakeProperty<Band>(
        name, PropertyKind::String, [member](const Band& b) { return Variant(b.*member); },
        [member](Band& b, const Variant& v) { b.*member = v.AsString(); });
    p.MaxLength = 256;
    return p;
}

PropertyInfo PageNumber(const QString& name, double ReportPage::* member, double min, double max)
{
    PropertyInfo p = MakeProperty<ReportPage>(
        name, PropertyKind::Float, [member](const ReportPage& o) { return Variant(o.*member); },
        [member](ReportPage& o, const Variant& v) { o.*member = v.AsDouble(); });
    p.Min = min;
    p.Max = max;
    return p;
}

void RegisterBand(ObjectRegistry& registry, BandType type, const QString& ancestor, const QString& description)
{
    ClassInfo info;
    info.ClassName = Band::ClassNameOf(type);
    info.Ancestor = ancestor;
    info.Description = description;
    info.Kind = ComponentKind::Band;
    // Captures the type by value, as the factory runs after this function has returned.
    info.Create = [type] { return std::make_unique<Band>(type); };
    if (type == BandType::PageHeader || type == BandType::PageFooter)
        info.Properties.push_back(BandFlag(QStringLiteral("PrintOnFirstPage"), &Band::PrintOnFirstPage));
    registry.Register(std::move(info));
}

} // namespace

void RegisterPageClasses(ObjectRegistry& registry)
{
    {
        ClassInfo page;
        page.ClassName = QStringLiteral("TfrxReportPage");
        page.Ancestor = QStringLiteral("TfrxComponent");
        page.Description = QStringLiteral("Page");
        page.Kind = ComponentKind::Page;
        page.Create = [] { return std::make_unique<ReportPage>(); };
        // Stores the number without going through SetPaperSize, so assigning this property leaves
        // PaperWidth and PaperHeight alone.
        PropertyInfo paper = MakeProperty<ReportPage>(
            QStringLiteral("PaperSize"), PropertyKind::Integer, [](const ReportPage& o) { return Variant(int32_t(o.PaperSize)); },
            [](ReportPage& o, const Variant& v) { o.PaperSize = v.AsInteger(); });
        paper.Min = 0;
        paper.Max = 1000;
        page.Properties = {
            paper,
            PageNumber(QStringLiteral("PaperWidth"), &ReportPage::PaperWidth, 10, 10000),
            PageNumber(QStringLiteral("PaperHeight"), &ReportPage::PaperHeight, 10, 10000),
        };
        // Goes through SetOrientation, so assigning it can swap PaperWidth and PaperHeight.
        PropertyInfo orientation = MakeProperty<ReportPage>(
            QStringLiteral("Orientation"), PropertyKind::Enum,
            [](const ReportPage& o) { return Variant(int32_t(o.Orientation())); },
            [](ReportPage& o, const Variant& v) { o.SetOrientation(PageOrientation(v.AsInteger())); });
        // Same order as the enum: 0 is portrait, 1 is landscape.
        orientation.Names = {QStringLiteral("poPortrait"), QStringLiteral("poLandscape")};
        page.Properties.push_back(orientation);
        page.Properties.push_back(PageNumber(QStringLiteral("LeftMargin"), &ReportPage::LeftMargin, 0, 5000));
        page.Properties.push_back(PageNumber(QStringLiteral("RightMargin"), &ReportPage::RightMargin, 0, 5000));
        page.Properties.push_back(PageNumber(QStringLiteral("TopMargin"), &ReportPage::TopMargin, 0, 5000));
        page.Properties.push_back(PageNumber(QStringLiteral("BottomMargin"), &ReportPage::BottomMargin, 0, 5000));
        registry.Register(std::move(page));
    }
    {
        // Holds the properties that bands have in common, so RegisterBand does not repeat them. No
        // Create is set here or for the data band below.
        ClassInfo band;
        band.ClassName = QStringLiteral("TfrxBand");
        band.Ancestor = QStringLiteral("TfrxComponent");
        band.Description = QStringLiteral("Band");
        band.Kind = ComponentKind::Band;
        band.Properties = {
            BandNumber(QStringLiteral("Top"), &Band::Top, 0, 100000),
            BandNumber(QStringLiteral("Height"), &Band::Height, 0, 100000),
            BandFlag(QStringLiteral("Visible"), &Band::Visible),
            BandFlag(QStringLiteral("Stretched"), &Band::Stretched),
            BandFlag(QStringLiteral("StartNewPage"), &Band::StartNewPage),
            BandText(QStringLiteral("OnBeforePrint"), &Band::OnBeforePrint),
        };
        registry.Register(std::move(band));
    }
    {
        ClassInfo data;
        data.ClassName = QStringLiteral("TfrxDataBand");
        data.Ancestor = QStringLiteral("TfrxBand");
        data.Description = QStringLiteral("Data band");
        data.Kind = ComponentKind::Band;
        data.Properties.push_back(BandText(QStringLiteral("DataSet"), &Band::DataSetName));
        PropertyInfo rows = MakeProperty<Band>(
            QStringLiteral("RowCount"), PropertyKind::Integer, [](const Band& b) { return Variant(int32_t(b.RowCount)); },
            [](Band& b, const Variant& v) { b.RowCount = v.AsInteger(); });
        rows.Min = 0;
        rows.Max = 1000000;
        data.Properties.push_back(rows);
        registry.Register(std::move(data));
    }
    // Master and detail data name the data band as ancestor, the other four the plain band.
    RegisterBand(registry, BandType::ReportTitle, QStringLiteral("TfrxBand"), QStringLiteral("Report title"));
    RegisterBand(registry, BandType::PageHeader, QStringLiteral("TfrxBand"), QStringLiteral("Page header"));
    RegisterBand(registry, BandType::MasterData, QStringLiteral("TfrxDataBand"), QStringLiteral("Master data"));
    RegisterBand(registry, BandType::DetailData, QStringLiteral("TfrxDataBand"), QStringLiteral("Detail data"));
    RegisterBand(registry, BandType::PageFooter, QStringLiteral("TfrxBand"), QStringLiteral("Page footer"));
    RegisterBand(registry, BandType::ReportSummary, QStringLiteral("TfrxBand"), QStringLiteral("Report summary"));
}

} // namespace platform::report
