/*
 * Lets the user set up the web album export and see its pages while doing so. The controls are
 * built in the constructor but filled from the presentation's stored settings only when the dialog
 * is first shown. From then on a change of template, variant, size or column count is gathered
 * from the controls, applied to the shared output object and rendered again, and the preview panel
 * paints the output's current page. While the stored values are being loaded, the change handlers
 * do not render. Save exports through the same output object, and OK hands the encoded settings to
 * the Store callback.
 */
#include "modules/webalbum/GeneralConfigDlg.h"

#include "common/graphics/KorGraphics.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/skin/SkinData.h"
#include "modules/frame/OutputModule.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

const char* const SPageOfFmt = "Page %d of %d";

namespace {

// 4:3, the ratio of all three presets, so a width of 1000 goes with a height of 750.
constexpr double AspectRatio = 1.3333333333333333334;
// The order must match the first three entries of cbFormat, since the combo index is used directly
// as an index here. Index 3 is the custom format.
const QSize Presets[] = {{640, 480}, {800, 600}, {1024, 768}};

// Names a new widget and gives it the skin if its type is a skin client. The test is made at
// compile time, so plain widgets without SetSkinData can pass through too.
template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    if constexpr (std::is_base_of_v<TXSkinClient, T>)
        Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinStdLabel* Label(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin, QRect Geometry)
{
    auto* l = Named(new TXspSkinStdLabel(Parent), Name, Skin);
    // Output messages and other run-time texts end up in these labels. Plain text keeps Qt from
    // taking angle brackets in them for markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->setGeometry(Geometry);
    return l;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry,
                       TXImageList* Images = nullptr, int Image = -1)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setGeometry(Geometry);
    if (Images) {
        b->SetImageList(Images);
        b->SetImageIndex(Image);
    }
    return b;
}

TXspSkinPanel* Panel(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* p = Named(new TXspSkinPanel(Parent), Name, Skin);
    p->Caption = Caption;
    p->setGeometry(Geometry);
    return p;
}

TXspSkinSpinEdit* Spin(QWidget* Parent, const char* Name, TspSkinData* Skin, QRect Geometry, int Min, int Max, int Step)
{
    auto* e = Named(new TXspSkinSpinEdit(Parent), Name, Skin);
    // The control works with doubles, while sizes and counts are whole numbers.
    e->setDecimals(0);
    e->setRange(Min, Max);
    e->MinValue = Min;
    e->MaxValue = Max;
    e->setSingleStep(Step);
    e->setGeometry(Geometry);
    return e;
}

// Reads the item's mode text as a number: " 2 " gives 2, while a null item or text that is no
// number gives -1.
int ModeOf(IOVTemplateItem* Item)
{
    bool ok = false;
    const int mode = Item ? Item->GetMode().trimmed().toInt(&ok) : 0;
    return ok ? mode : -1;
}

// Decides which template items the user may choose: page designs of mode 1 or 2. A null item is
// refused before its family is asked for.
bool Offered(IOVTemplateItem* Item)
{
    const int mode = ModeOf(Item);
    return Item && Item->GetFamily() == tfPageDesign && (mode == 1 || mode == 2);
}

// Shows the wait cursor for the life of the object. Qt stacks override cursors, so Render may set
// one inside Initialize's, and each is taken back even when an exception passes.
struct TBusy {
    TBusy() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusy() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

TDlgGeneralConfig::TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TOutput& Output)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      output_(Output), skin_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("DlgGeneralConfig"));
    // The dialog fills skin data of its own through the stored form of the caller's skin. With no
    // skin given, its own data stays as constructed.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();
    setFixedSize(769, 489);

    sbbOptions = Named(new TXspSkinButtonsBar(this), "sbbOptions", skin);
    sbbOptions->setGeometry(8, 8, 120, 432);
    sbbOptions->ItemImages = ButtonImages;
    TspButtonsBarSection section;
    section.Caption = QStringLiteral("Options");
    // The number of the clicked item goes straight to ShowPage, so the order here must agree with
    // pgDesign, pgPageSetup and pgExport.
    section.Items = {{QStringLiteral("Design"), QString(), 132},
                     {QStringLiteral("Page setup"), QString(), 130},
                     {QStringLiteral("Export"), QString(), 133}};
    sbbOptions->Sections = {section};
    sbbOptions->RebuildSections();
    sbbOptions->SetOpenSection(0);
    sbbOptions->OnItemClick = [this](QObject*, int, int Item) { ShowPage(Item); };

    // The three settings panels share this rectangle, and ShowPage makes one of them visible at a
    // time.
    const QRect page(136, 8, 264, 432);
    pnDesignSettings = Panel(this, "pnDesignSettings", QString(), skin, page);
    auto* design = Panel(pnDesignSettings, "pnDesign", QStringLiteral("Design"), skin, QRect(0, 0, 264, 200));
    Label(design, "lblDesignTemplate", QStringLiteral("Template"), skin, QRect(10, 28, 240, 16));
    cbDesignTemplate = Named(new TXspSkinComboBox(design), "cbDesignTemplate", skin);
    cbDesignTemplate->setGeometry(10, 46, 244, 24);
    Label(design, "lblTemplate", QStringLiteral("Variant"), skin, QRect(10, 80, 240, 16));
    cbTemplate = Named(new TXspSkinComboBox(design), "cbTemplate", skin);
    cbTemplate->setGeometry(10, 98, 244, 24);
    lblIndexColumns = Label(design, "lblIndexColumns", QStringLiteral("Pictures per column:"), skin, QRect(10, 140, 150, 16));
    ebIndexColumns = Spin(design, "ebIndexColumns", skin, QRect(170, 136, 84, 24), 1, 10, 1);
    ebIndexColumns->SetValue(1);
    auto* quality = Panel(pnDesignSettings, "pnJpegQuality", QStringLiteral("JPEG quality factor"), skin,
                          QRect(0, 212, 264, 150));
    lblJpegQuality = Label(quality, "lblJpegQuality", QString(), skin, QRect(10, 28, 244, 16));
    sliderQuality = Named(new TXspSkinSlider(Qt::Horizontal, quality), "sliderQuality", skin);
    sliderQuality->setRange(10, 100);
    sliderQuality->setValue(80);
    sliderQuality->setTickPosition(QSlider::TicksBelow);
    sliderQuality->setTickInterval(10);
    sliderQuality->setGeometry(10, 50, 244, 30);
    auto* lower = Label(quality, "lblLowQuality", QStringLiteral("Lower quality / smaller file"), skin, QRect(10, 86, 120, 32));
    lower->setWordWrap(true);
    auto* higher = Label(quality, "lblHighQuality", QStringLiteral("Higher quality / bigger file"), skin,
                         QRect(134, 86, 120, 32));
    higher->setWordWrap(true);
    higher->setAlignment(Qt::AlignRight | Qt::AlignTop);

    pnPageSettings = Panel(this, "pnPageSettings", QStringLiteral("Page setup"), skin, page);
    Label(pnPageSettings, "lblFormat", QStringLiteral("Format"), skin, QRect(10, 28, 240, 16));
    cbFormat = Named(new TXspSkinComboBox(pnPageSettings), "cbFormat", skin);
    cbFormat->setGeometry(10, 46, 244, 24);
    // The first three entries must stay in step with Presets. Any later index counts as custom in
    // FormatChange.
    cbFormat->addItems({QStringLiteral("640 x 480"), QStringLiteral("800 x 600"), QStringLiteral("1024 x 768"),
                        QStringLiteral("Custom format")});
    lblWidth = Label(pnPageSettings, "lblWidth", QStringLiteral("Width"), skin, QRect(10, 86, 60, 16));
    ebWidth = Spin(pnPageSettings, "ebWidth", skin, QRect(76, 82, 100, 24), 200, 4000, 10);
    Label(pnPageSettings, "lblWidthUnit", QStringLiteral("Pixels"), skin, QRect(184, 86, 60, 16));
    lblHeight = Label(pnPageSettings, "lblHeight", QStringLiteral("Height"), skin, QRect(10, 118, 60, 16));
    ebHeight = Spin(pnPageSettings, "ebHeight", skin, QRect(76, 114, 100, 24), 200, 4000, 10);
    Label(pnPageSettings, "lblHeightUnit", QStringLiteral("Pixels"), skin, QRect(184, 118, 60, 16));
    chkAspectRatio = Named(new TXspSkinCheckRadioBox(pnPageSettings), "chkAspectRatio", skin);
    chkAspectRatio->setText(QStringLiteral("Keep aspect ratio"));
    chkAspectRatio->setGeometry(10, 150, 240, 20);

    pnOutputSettings = Panel(this, "pnOutputSettings", QString(), skin, page);
    auto* exportPanel = Panel(pnOutputSettings, "pnOutput", QStringLiteral("Export"), skin, QRect(0, 0, 264, 90));
    btnSave = Button(exportPanel, "btnSave", QStringLiteral("Save ..."), skin, QRect(10, 40, 244, 28));

    pnWebPreview = Panel(this, "pnWebPreview", QStringLiteral("Preview"), skin, QRect(408, 8, 353, 432));
    lblPages = Label(pnWebPreview, "lblPages", QString(), skin, QRect(40, 352, 273, 16));
    lblPages->setAlignment(Qt::AlignCenter);
    btnFirstItem = Button(pnWebPreview, "btnFirstItem", QString(), skin, QRect(8, 372, 25, 25), ButtonImages, 87);
    btnPrevItem = Button(pnWebPreview, "btnPrevItem", QString(), skin, QRect(37, 372, 25, 25), ButtonImages, 12);
    btnNextItem = Button(pnWebPreview, "btnNextItem", QString(), skin, QRect(291, 372, 25, 25), ButtonImages, 13);
    btnLastItem = Button(pnWebPreview, "btnLastItem", QString(), skin, QRect(320, 372, 25, 25), ButtonImages, 88);
    lblRenderMessages = Label(pnWebPreview, "lblRenderMessages", QString(), skin, QRect(8, 402, 337, 28));
    lblRenderMessages->setWordWrap(true);
    pnWebPreview->OnPaint = [this](QObject*, TRect) { PaintPreview(); };

    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(509, 452, 80, 26));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), skin, QRect(595, 452, 80, 26));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"), skin, QRect(681, 452, 80, 26));

    // The signals are connected after the starting values are set, so building the dialog does not
    // run the handlers.
    connect(cbDesignTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this] { TemplateChange(); }));
    connect(cbTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this] { VariantChange(); }));
    connect(cbFormat, &QComboBox::currentIndexChanged, this, GuardedHandler([this] { FormatChange(); }));
    connect(ebWidth, &QDoubleSpinBox::valueChanged, this, GuardedHandler([this] { WidthChange(); }));
    connect(ebHeight, &QDoubleSpinBox::valueChanged, this, GuardedHandler([this] { HeightChange(); }));
    connect(ebIndexColumns, &QDoubleSpinBox::valueChanged, this, GuardedHandler([this] { ColumnsChange(); }));
    connect(sliderQuality, &QSlider::valueChanged, this, [this] { QualityChange(); });
    // The settings are collected again before the export because moving the quality slider or
    // ticking the aspect box does not by itself apply anything to the output.
    connect(btnSave, &QPushButton::clicked, this, GuardedHandler([this] {
                output_.ApplySettings(CollectSettings());
                output_.Export(this);
            }));
    // Page numbers are 1-based here. GoTo does not check its argument; UpdateControls keeps the
    // buttons disabled where a step would leave the range.
    connect(btnFirstItem, &QPushButton::clicked, this, [this] { GoTo(1); });
    connect(btnPrevItem, &QPushButton::clicked, this, [this] { GoTo(output_.HtmlProcessor().CurrentPage() - 1); });
    connect(btnNextItem, &QPushButton::clicked, this, [this] { GoTo(output_.HtmlProcessor().CurrentPage() + 1); });
    connect(btnLastItem, &QPushButton::clicked, this, [this] { GoTo(output_.HtmlProcessor().GetPageCount()); });
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this] { OKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (ShowHelp)
            ShowHelp(35);
    });
    // The slider got its value before its signal was connected, so the label needs this first
    // call.
    QualityChange();
}

TDlgGeneralConfig::~TDlgGeneralConfig() = default;

// A window can be shown more than once, so the flags let the loading run once and not within
// itself. If Initialize throws before it sets initialized_, the dialog stays open and the next
// show tries again. An EAbort ends the attempt without a message.
void TDlgGeneralConfig::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!initialized_ && !loading_) {
        try {
            Initialize();
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            ShowDialogError(e.Message());
        }
    }
}

void TDlgGeneralConfig::Initialize()
{
    if (initialized_)
        return;
    TBusy busy;
    loading_ = true;
    // Clears loading_ on every way out, including an exception; otherwise a later show could not
    // try again.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{loading_};
    SetDownButton(sbbOptions, OpenPage);
    ShowPage(OpenPage);

    templates_.clear();
    cbDesignTemplate->clear();
    // Templates without an offered item, and null ones, are left out of both the list and the
    // combo box, so one index serves for both.
    for (const ComPtr<IOrvelinaTemplate>& t : output_.Templates()) {
        bool offered = false;
        for (int i = 0; t && i < t->GetItemCount() && !offered; ++i)
            offered = Offered(t->GetItem(i).Get());
        if (!offered)
            continue;
        // The template goes into the list before the combo box, because Qt selects the first entry
        // added to an empty box and the change handler then looks it up here.
        templates_.push_back(t);
        cbDesignTemplate->addItem(t->GetName());
    }
    if (!templates_.empty()) {
        cbDesignTemplate->setCurrentIndex(0);
        // Called directly because setCurrentIndex sends no signal when the index is already 0.
        TemplateChange();
    }

    const TWebConfig c = DecodeWebConfig(output_.Composition() ? output_.Composition()->GetConfig(WebAlbumModuleId) : QString());
    // Starts as custom and changes only on an exact match: 800 x 600 gives 1, 900 x 600 stays at
    // 3.
    int format = 3;
    for (int i = 0; i < 3; ++i)
        if (Presets[i] == QSize(c.Width, c.Height))
            format = i;
    cbFormat->setCurrentIndex(format);
    // Runs before the stored size is set, because for a preset it writes the preset's size into
    // both fields.
    FormatChange();
    ebWidth->SetValue(c.Width);
    ebHeight->SetValue(c.Height);
    // A stored quality of 10 or less is replaced by 80, so 0 becomes 80 while 75 is kept.
    sliderQuality->setValue(c.JpegQuality <= 10 ? 80 : c.JpegQuality);
    QualityChange();
    ebIndexColumns->SetValue(std::clamp(c.PicturesPerColumn, 1, 10));
    // File names are compared without regard to case. If none matches, the first template stays
    // selected. TemplateChange has to run before the next loop, since it refills variants_ for the
    // template found.
    for (size_t i = 0; i < templates_.size(); ++i)
        if (templates_[i]->GetFileName().compare(c.DesignTemplate, Qt::CaseInsensitive) == 0) {
            cbDesignTemplate->setCurrentIndex(int(i));
            TemplateChange();
            break;
        }
    // Both mode and name must match; otherwise the template's first variant stays selected.
    for (size_t i = 0; i < variants_.size(); ++i)
        if (variants_[i]->GetMode().compare(c.VariantMode, Qt::CaseInsensitive) == 0 &&
            variants_[i]->GetName().compare(c.VariantName, Qt::CaseInsensitive) == 0) {
            cbTemplate->setCurrentIndex(int(i));
            VariantChange();
            break;
        }
    // Set only after width and height. With the box already ticked, a stored 1000 x 500 would
    // first become 1000 x 750 and then, once the height was set, 667 x 500.
    chkAspectRatio->setChecked(c.KeepAspectRatio);

    output_.BuildAlbumXML();
    // Set once all controls hold their stored values, so no handler renders a half-loaded state.
    // The first rendering is done explicitly below.
    initialized_ = true;
    output_.ApplySettings(CollectSettings());
    Render();
    output_.HtmlProcessor().SetCurrentPage(1);
    UpdateControls();
    pnWebPreview->update();
}

// Builds the settings from what the controls show now. With no template or variant selected, those
// fields keep the defaults of TWebConfig.
TWebConfig TDlgGeneralConfig::CollectSettings() const
{
    TWebConfig c;
    c.Width = int(std::lround(ebWidth->value()));
    c.Height = int(std::lround(ebHeight->value()));
    c.PicturesPerColumn = int(std::lround(ebIndexColumns->value()));
    c.JpegQuality = sliderQuality->value();
    const int t = cbDesignTemplate->currentIndex();
    if (t >= 0 && size_t(t) < templates_.size())
        c.DesignTemplate = templates_[size_t(t)]->GetFileName();
    const int v = cbTemplate->currentIndex();
    if (v >= 0 && size_t(v) < variants_.size()) {
        c.VariantMode = variants_[size_t(v)]->GetMode();
        c.VariantName = variants_[size_t(v)]->GetName();
    }
    c.KeepAspectRatio = chkAspectRatio->isChecked();
    return c;
}

void TDlgGeneralConfig::ShowPage(int Page)
{
    static_cast<QWidget*>(pnDesignSettings)->setVisible(Page == pgDesign);
    static_cast<QWidget*>(pnPageSettings)->setVisible(Page == pgPageSetup);
    static_cast<QWidget*>(pnOutputSettings)->setVisible(Page == pgExport);
}

int TDlgGeneralConfig::VisiblePage() const
{
    // isVisibleTo also answers correctly while the dialog itself is hidden, when isVisible would
    // be false for each panel.
    return pnDesignSettings->isVisibleTo(this) ? pgDesign : pnPageSettings->isVisibleTo(this) ? pgPageSetup : pgExport;
}

void TDlgGeneralConfig::TemplateChange()
{
    variants_.clear();
    // Filling the box would otherwise report a change for a list still being built. VariantChange
    // is called once at the end instead, also when the template offers nothing.
    const QSignalBlocker block(cbTemplate);
    cbTemplate->clear();
    const int t = cbDesignTemplate->currentIndex();
    if (t >= 0 && size_t(t) < templates_.size()) {
        IOrvelinaTemplate* tpl = templates_[size_t(t)].Get();
        for (int i = 0; i < tpl->GetItemCount(); ++i) {
            ComPtr<IOVTemplateItem> item = tpl->GetItem(i);
            if (!Offered(item.Get()))
                continue;
            variants_.push_back(item);
            cbTemplate->addItem(item->GetName());
        }
    }
    if (!variants_.empty())
        cbTemplate->setCurrentIndex(0);
    VariantChange();
}

void TDlgGeneralConfig::VariantChange()
{
    const int v = cbTemplate->currentIndex();
    // -1 stands for no usable variant, which also disables the column field.
    variantMode_ = v >= 0 && size_t(v) < variants_.size() ? ModeOf(variants_[size_t(v)].Get()) : -1;
    output_.ApplySettings(CollectSettings());
    if (initialized_) {
        Render();
        // A different variant may give a different number of pages, so the preview goes back to
        // the first.
        output_.HtmlProcessor().SetCurrentPage(1);
    }
    UpdateControls();
}

void TDlgGeneralConfig::FormatChange()
{
    const int f = cbFormat->currentIndex();
    const bool custom = f < 0 || f >= 3;
    if (!custom) {
        // Keeps the two field handlers quiet, so a preset is applied and rendered once, not once
        // per field.
        ++sizeChanging_;
        ebWidth->SetValue(Presets[f].width());
        ebHeight->SetValue(Presets[f].height());
        --sizeChanging_;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ebWidth, ebHeight, lblWidth, lblHeight, chkAspectRatio})
        w->setEnabled(custom);
    output_.ApplySettings(CollectSettings());
    if (initialized_) {
        Render();
        output_.HtmlProcessor().SetCurrentPage(1);
    }
    UpdateControls();
}

// The counter stops the two size fields from driving each other. With the ratio kept, a width of
// 810 gives 607.5, rounded to 608; without the guard that height would turn the typed width into
// 811.
void TDlgGeneralConfig::WidthChange()
{
    if (sizeChanging_ > 0)
        return;
    ++sizeChanging_;
    struct TDone {
        int& N;
        ~TDone() { --N; }
    } done{sizeChanging_};
    if (chkAspectRatio->isChecked())
        ebHeight->SetValue(std::round(ebWidth->value() / AspectRatio));
    output_.ApplySettings(CollectSettings());
    if (initialized_)
        Render();
    UpdateControls();
}

// Mirrors WidthChange: with the ratio kept, a height of 500 sets the width to 667. The current
// page is not reset in either of the two.
void TDlgGeneralConfig::HeightChange()
{
    if (sizeChanging_ > 0)
        return;
    ++sizeChanging_;
    struct TDone {
        int& N;
        ~TDone() { --N; }
    } done{sizeChanging_};
    if (chkAspectRatio->isChecked())
        ebWidth->SetValue(std::round(ebHeight->value() * AspectRatio));
    output_.ApplySettings(CollectSettings());
    if (initialized_)
        Render();
    UpdateControls();
}

void TDlgGeneralConfig::ColumnsChange()
{
    if (!initialized_)
        return;
    output_.ApplySettings(CollectSettings());
    // Unlike the other settings handled here, a new column count runs the output again before it
    // is refreshed.
    output_.Run();
    Render();
    output_.HtmlProcessor().SetCurrentPage(1);
    UpdateControls();
}

// Only the label follows the slider; the value reaches the output the next time the settings are
// collected.
void TDlgGeneralConfig::QualityChange()
{
    lblJpegQuality->setText(QStringLiteral("JPEG quality factor: %1 %").arg(sliderQuality->value()));
}

void TDlgGeneralConfig::Render()
{
    TBusy busy;
    output_.Refresh();
    // update only schedules the painting, so a caller can still choose the page after Render and
    // have that page drawn.
    pnWebPreview->update();
}

void TDlgGeneralConfig::GoTo(int Page)
{
    output_.HtmlProcessor().SetCurrentPage(Page);
    UpdateControls();
    pnWebPreview->update();
}

void TDlgGeneralConfig::UpdateControls()
{
    // The number of pictures per column can be edited only for variants of mode 2.
    lblIndexColumns->setEnabled(variantMode_ == 2);
    ebIndexColumns->setEnabled(variantMode_ == 2);
    const TOVDHTMLProcessor& html = output_.HtmlProcessor();
    const int current = html.CurrentPage(), count = html.GetPageCount();
    // On page 3 of 3, first and previous are enabled, next and last are not. With no pages, next
    // and last are off whatever the current page is.
    btnFirstItem->setEnabled(current >= 2);
    btnPrevItem->setEnabled(current >= 2);
    btnNextItem->setEnabled(count > 0 && current <= count - 1);
    btnLastItem->setEnabled(count > 0 && current <= count - 1);
    lblPages->setText(PageText());
    lblRenderMessages->setText(output_.Messages().join(u'\n'));
}

QString TDlgGeneralConfig::PageText() const
{
    const TOVDHTMLProcessor& html = output_.HtmlProcessor();
    if (html.CurrentPage() == 0 || html.GetPageCount() == 0)
        return QString();
    return QStringLiteral("Page %1 of %2").arg(html.CurrentPage()).arg(html.GetPageCount());
}

void TDlgGeneralConfig::PaintPreview()
{
    if (cbTemplate->count() == 0)
        return;
    TOVDHTMLProcessor& html = output_.HtmlProcessor();
    TKorGraphic* page = nullptr;
    try {
        TBusy busy;
        // The processor counts graphics from 0 but its current page from 1, so page 1 asks for
        // graphic 0.
        page = html.GetPageGraphic(html.CurrentPage() - 1);
    } catch (...) {
        return; // a page that cannot be drawn leaves the preview empty
    }
    // Read again after the page was fetched, so messages added by drawing it are shown as well.
    lblPages->setText(PageText());
    lblRenderMessages->setText(output_.Messages().join(u'\n'));
    // An empty page is turned away here, before its sizes are used as divisors.
    if (!page || page->GetWidth() <= 0 || page->GetHeight() <= 0)
        return;
    const QRect area(8, 28, pnWebPreview->width() - 16, lblPages->y() - 8 - 28);
    // The smaller of the two ratios fits the whole page in. The area is 337 x 316, so an 800 x 600
    // page is scaled by 337/800, becomes 252 high and is moved down by 32 to sit in the middle.
    // Small pages are enlarged the same way.
    const double scale = std::min(double(area.width()) / page->GetWidth(), double(area.height()) / page->GetHeight());
    const int w = int(page->GetWidth() * scale), h = int(page->GetHeight() * scale);
    const QRect target(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    QImage image;
    page->AssignTo(image);
    QPainter painter(pnWebPreview);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.setPen(QColor(190, 190, 190));
    // Qt draws the right and bottom lines one pixel beyond the rectangle, so moving only the top
    // left corner puts the frame just outside the image on all sides.
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void TDlgGeneralConfig::OKClick()
{
    // A write-protected album is warned about by Store and keeps its settings.
    if (SaveOnOK && Store)
        Store(EncodeWebConfig(CollectSettings()));
    // The dialog is accepted whether or not anything was stored, but an exception from Store keeps
    // this line from being reached.
    accept();
}
