/*
 * Lets the user pick a photobook's format, design template and variant, and shows the rendered
 * pages one at a time. The logic class keeps the choices as indices into lists it fills from the
 * output object, and the dialog only mirrors them. The first show activates the logic, which
 * restores the stored design and renders. From then on a choice in a combo box updates the
 * output's configuration, renders again and comes back through OnChanged to refresh the controls.
 * Nothing reaches the composition until OK calls Accept.
 */
#include "modules/photobook/DlgGeneralConfig.h"

#include "common/graphics/KorGraphics.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "modules/frame/OutputModule.h"
#include "modules/photobook/PhotobookOutput.h"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>

const char* const SPageOfFmt = "Page %d of %d";

namespace {

bool IsDesign(IOVTemplateItem* Item)
{
    bool ok = false;
    // The mode has to be the number 1 once trimmed, so " 1 " and "01" count while "1a" does not. A
    // null item is no design.
    return Item && Item->GetFamily() == 2 && Item->GetMode().trimmed().toInt(&ok) == 1 && ok;
}

// Names a new widget and returns it, so that creation and naming fit in one expression. The skin
// is set only on types derived from TXSkinClient; the compile-time test lets other widget types
// through.
template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    if constexpr (std::is_base_of_v<TXSkinClient, T>)
        Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setGeometry(Geometry);
    return b;
}

TXspSkinStdLabel* Label(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin, QRect Geometry)
{
    auto* l = Named(new TXspSkinStdLabel(Parent), Name, Skin);
    // Plain text keeps Qt from reading markup into texts that come from outside, such as the
    // output's messages.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->setGeometry(Geometry);
    return l;
}

TXspSkinComboBox* Combo(QWidget* Parent, const char* Name, TspSkinData* Skin, QRect Geometry)
{
    auto* c = Named(new TXspSkinComboBox(Parent), Name, Skin);
    c->setGeometry(Geometry);
    c->Loaded();
    return c;
}

// The form as laid out: the section bar on the left, the design and export pages beside
// it, the preview panel on the right, OK, Cancel and Help below.
constexpr int ClientWidth = 900;
constexpr int ClientHeight = 560;
// Neighbours are 8 pixels apart: 8 + 110 + 8 = 126, 126 + 240 + 8 = 374 and 374 + 518 + 8 = 900.
// Widening one part means moving those to its right.
constexpr QRect SectionRect(8, 8, 110, 500);
constexpr QRect PageRectOnForm(126, 8, 240, 500);
constexpr QRect PreviewRectOnForm(374, 8, 518, 500);
constexpr int NavigationSize = 25;

} // namespace

TGeneralConfigLogic::TGeneralConfigLogic(TOutput& Output) : output_(Output) {}

// The handler is optional, so the logic also runs without a dialog attached.
void TGeneralConfigLogic::Changed()
{
    if (OnChanged)
        OnChanged();
}

IOrvelinaTemplate* TGeneralConfigLogic::Template() const
{
    // An index of -1, used when there are no templates, gives null, which callers have to check.
    return templateIndex_ >= 0 && templateIndex_ < int(templates_.size()) ? templates_[size_t(templateIndex_)] : nullptr;
}

// Rebuilds the lists, settles on their first entries, lets the stored template and variant replace
// these where they still exist, and renders at the end.
void TGeneralConfigLogic::Activate()
{
    BeginWaitCursor();
    // A destructor restores the cursor, so it comes back even when a step below throws.
    struct TEnd {
        ~TEnd() { EndWaitCursor(); }
    } end;
    templates_.clear();
    templateNames_.clear();
    variants_.clear();
    variantNames_.clear();
    for (const ComPtr<IOrvelinaTemplate>& t : output_.Templates()) {
        bool design = false;
        // One design item is enough to admit a template, so the search stops at the first.
        for (int i = 0; i < t->GetItemCount() && !design; ++i)
            design = IsDesign(t->GetItem(i).Get());
        if (!design)
            continue;
        // Kept as a plain pointer without a reference of its own, at the same index as its name in
        // templateNames_.
        templates_.push_back(t.Get());
        templateNames_ << t->GetName();
    }
    templateIndex_ = templates_.empty() ? -1 : 0;
    FillVariants();
    formatIndex_ = 0;
    output_.SelectFormat(0);

    const TGeneralConfig stored = DecodeGeneralConfig(
        output_.Composition() ? output_.Composition()->GetConfig(PhotobookModuleId) : QString());
    // With no match the first template stays selected, so the result can be ignored. The variants
    // are filled again because the template may have changed.
    SelectTemplateByFileName(stored.DesignTemplate);
    FillVariants();
    // Mode and name must both match, ignoring case. The first match wins; with none, the first
    // variant stays selected.
    for (int i = 0; i < int(variants_.size()); ++i)
        if (QString::compare(variants_[size_t(i)].first, stored.VariantMode, Qt::CaseInsensitive) == 0 &&
            QString::compare(variants_[size_t(i)].second, stored.VariantName, Qt::CaseInsensitive) == 0) {
            variantIndex_ = i;
            break;
        }
    output_.BuildAlbumXML();
    output_.SetConfig(CollectSettings());
    // Set only now, when the album data and configuration are in place. Before this, SelectVariant
    // and SelectFormat take note of a choice but do not render.
    initialised_ = true;
    LoadAndRender();
}

// Compares without regard to case and takes the first of equal names. When nothing matches, the
// selection is left alone and false returned.
bool TGeneralConfigLogic::SelectTemplateByFileName(const QString& FileName)
{
    for (int i = 0; i < int(templates_.size()); ++i)
        if (QString::compare(templates_[size_t(i)]->GetFileName(), FileName, Qt::CaseInsensitive) == 0) {
            templateIndex_ = i;
            return true;
        }
    return false;
}

// Lists the design items of the current template and selects the first, or -1 when there are none.
// Variant indices are not item indices: if items 0 and 2 are designs and item 1 is not, they
// become variants 0 and 1. variants_ and variantNames_ grow together, so a combo box index fits
// both.
void TGeneralConfigLogic::FillVariants()
{
    variants_.clear();
    variantNames_.clear();
    if (IOrvelinaTemplate* t = Template())
        for (int i = 0; i < t->GetItemCount(); ++i) {
            const ComPtr<IOVTemplateItem> item = t->GetItem(i);
            if (!IsDesign(item.Get()))
                continue;
            variants_.emplace_back(item->GetMode(), item->GetName());
            variantNames_ << item->GetName();
        }
    variantIndex_ = variants_.empty() ? -1 : 0;
}

// An index out of range is ignored, including the -1 a combo box reports when it has no selection.
// The variants belong to the template, so they are rebuilt and the selection starts again at the
// first.
void TGeneralConfigLogic::SelectTemplate(int Index)
{
    if (Index < 0 || Index >= int(templates_.size()))
        return;
    templateIndex_ = Index;
    FillVariants();
    // Going through SelectVariant clears the template cache, updates the configuration and renders
    // just once for the new template.
    SelectVariant(variantIndex_);
}

// A bad index keeps the current variant but does not end the call: the cache is still cleared and,
// once initialised, the pages are rendered again.
void TGeneralConfigLogic::SelectVariant(int Index)
{
    if (Index >= 0 && Index < int(variants_.size()))
        variantIndex_ = Index;
    output_.ClearTemplateCache();
    if (!initialised_)
        return;
    output_.SetConfig(CollectSettings());
    LoadAndRender();
}

QStringList TGeneralConfigLogic::FormatNames() const
{
    // The names follow the index of Photobook(), so a position in the combo box can go straight to
    // SelectFormat.
    QStringList names;
    for (int i = 0; i < PhotobookCount(); ++i)
        names << Photobook(i).Name;
    return names;
}

void TGeneralConfigLogic::SelectFormat(int Index)
{
    if (Index < 0 || Index >= PhotobookCount())
        return;
    formatIndex_ = Index;
    // The output learns of the format even before initialisation; only the configuration and the
    // rendering wait for it.
    output_.SelectFormat(Index);
    if (!initialised_)
        return;
    output_.SetConfig(CollectSettings());
    LoadAndRender();
}

void TGeneralConfigLogic::LoadAndRender()
{
    output_.Render();
    // A new rendering can have fewer pages than the last, so the preview returns to page 1 before
    // listeners are told.
    output_.PrintProcessor().SetCurrentPage(1);
    Changed();
}

TGeneralConfig TGeneralConfigLogic::CollectSettings() const
{
    // Takes a snapshot of the current choices, used both for rendering and for storing. The format
    // index must be valid here, which SelectFormat ensures by refusing others, and it has to fit
    // in 8 bits. Without a template or variant, those fields keep their defaults.
    TGeneralConfig c;
    c.FormatIndex = uint8_t(formatIndex_);
    const TPhotobook& format = Photobook(formatIndex_);
    c.Width = float(format.Width);
    c.Height = float(format.Height);
    if (IOrvelinaTemplate* t = Template())
        c.DesignTemplate = t->GetFileName();
    if (variantIndex_ >= 0 && variantIndex_ < int(variants_.size())) {
        c.VariantMode = variants_[size_t(variantIndex_)].first;
        c.VariantName = variants_[size_t(variantIndex_)].second;
    }
    return c;
}

int TGeneralConfigLogic::CurrentPage() const
{
    return output_.PrintProcessor().CurrentPage();
}

int TGeneralConfigLogic::PageCount() const
{
    return output_.PrintProcessor().GetPageCount();
}

void TGeneralConfigLogic::GoFirst()
{
    output_.PrintProcessor().SetCurrentPage(1);
    Changed();
}

void TGeneralConfigLogic::GoPrev()
{
    // Stops at the first page, so page 1 stays page 1.
    output_.PrintProcessor().SetCurrentPage(std::max(1, CurrentPage() - 1));
    Changed();
}

void TGeneralConfigLogic::GoNext()
{
    // Stops at the last page: on page 12 of 12 it asks for 12 again.
    output_.PrintProcessor().SetCurrentPage(std::min(PageCount(), CurrentPage() + 1));
    Changed();
}

void TGeneralConfigLogic::GoLast()
{
    output_.PrintProcessor().SetCurrentPage(PageCount());
    Changed();
}

QString TGeneralConfigLogic::PageLabel() const
{
    // With no page to show, the label is empty rather than "Page 0 of 0".
    if (CurrentPage() == 0 || PageCount() == 0)
        return {};
    return QStringLiteral("Page %1 of %2").arg(CurrentPage()).arg(PageCount());
}

QString TGeneralConfigLogic::MessageText() const
{
    return output_.Messages().join(u'\n');
}

TKorGraphic* TGeneralConfigLogic::PageGraphic() const
{
    // Pages count from 1 but graphics from 0, so page 3 takes graphic 2. Null means there is
    // nothing to draw, which PaintPreview accepts.
    if (variants_.empty() || CurrentPage() < 1 || CurrentPage() > PageCount())
        return nullptr;
    return output_.PrintProcessor().GetPageGraphic(CurrentPage() - 1);
}

void TGeneralConfigLogic::Accept()
{
    IOrvelaDatabase* db = output_.Database();
    // Saving is skipped silently when SaveSettings is off, there is no composition or the database
    // is read-only. A missing database does not prevent it.
    if (!SaveSettings || !output_.Composition() || (db && IsTrue(db->IsReadOnly())))
        return;
    output_.Composition()->SetConfig(PhotobookModuleId, EncodeGeneralConfig(CollectSettings()));
}

// ---------------------------------------------------------------------------------------

TDlgGeneralConfig::TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TGeneralConfigLogic& Logic, bool Design)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("DlgGeneralConfig"));
    setWindowTitle(QLatin1String(SPhotobook));
    // The dialog works on its own copy of the caller's skin, carried over through the stored form.
    // Without a caller's skin, skin_ stays as constructed.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();

    auto* sections = Named(new TXspSkinPanel(this), "pnSections", skin);
    sections->setGeometry(SectionRect);
    btnSectionDesign = Button(sections, "btnSectionDesign", QStringLiteral("Design"), skin, QRect(4, 4, 102, 40));
    btnSectionExport = Button(sections, "btnSectionExport", QStringLiteral("Export"), skin, QRect(4, 48, 102, 40));
    btnSectionDesign->setCheckable(true);
    btnSectionExport->setCheckable(true);

    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setGeometry(PageRectOnForm);
    auto* design = Named(new TXspSkinPanel(pages), "pnDesign", skin);
    Label(design, "lblFormat", QStringLiteral("Format:"), skin, QRect(8, 8, 220, 16));
    cbPhotobookFormat = Combo(design, "cbPhotobookFormat", skin, QRect(8, 26, 224, 24));
    Label(design, "lblDesignTemplate", QStringLiteral("Template:"), skin, QRect(8, 62, 220, 16));
    cbDesignTemplate = Combo(design, "cbDesignTemplate", skin, QRect(8, 80, 224, 24));
    Label(design, "lblTemplate", QStringLiteral("Variant:"), skin, QRect(8, 116, 220, 16));
    cbTemplate = Combo(design, "cbTemplate", skin, QRect(8, 134, 224, 24));
    // The design page must be added before the export page: showPage counts on them being index 0
    // and 1.
    pages->addWidget(design);
    auto* exportPage = Named(new TXspSkinPanel(pages), "pnExport", skin);
    Label(exportPage, "lblExport", QStringLiteral("Export"), skin, QRect(8, 8, 220, 16));
    btnOrder = Button(exportPage, "btnOrder", QStringLiteral("Order ..."), skin, QRect(8, 32, 224, 32));
    btnSave = Button(exportPage, "btnSave", QStringLiteral("Save ..."), skin, QRect(8, 72, 224, 32));
    btnPrint = Button(exportPage, "btnPrint", QStringLiteral("Print ..."), skin, QRect(8, 112, 224, 32));
    pages->addWidget(exportPage);

    pnPreview = Named(new TXspSkinPanel(this), "pnPreview", skin);
    pnPreview->setGeometry(PreviewRectOnForm);
    // PaintPreview covers just the page and its frame, or nothing at all without a page, so the
    // panel must not claim to paint every pixel itself.
    pnPreview->setAttribute(Qt::WA_OpaquePaintEvent, false);
    Label(pnPreview, "lblPreview", QStringLiteral("Preview"), skin, QRect(8, 4, 200, 16));
    const int w = PreviewRectOnForm.width(), h = PreviewRectOnForm.height();
    // With a height of 500 the page buttons start at y = 440 and the messages at 470, ending at
    // 496. The page label spans x = 66 to 452, which leaves 4 pixels to the button on either side.
    const int navTop = h - 60;
    btnFirstPage = Button(pnPreview, "btnFirstPage", QStringLiteral("|<"), skin, QRect(8, navTop, 25, NavigationSize));
    btnPrevPage = Button(pnPreview, "btnPrevPage", QStringLiteral("<"), skin, QRect(37, navTop, 25, NavigationSize));
    btnNextPage = Button(pnPreview, "btnNextPage", QStringLiteral(">"), skin, QRect(w - 62, navTop, 25, NavigationSize));
    btnLastPage = Button(pnPreview, "btnLastPage", QStringLiteral(">|"), skin, QRect(w - 33, navTop, 25, NavigationSize));
    lblPages = Label(pnPreview, "lblPages", QStringLiteral("Pages"), skin, QRect(66, navTop + 4, w - 132, 16));
    lblPages->setAlignment(Qt::AlignCenter);
    lblMessages = Label(pnPreview, "lblMessages", QString(), skin, QRect(8, navTop + 30, w - 16, h - navTop - 34));
    lblMessages->setWordWrap(true);
    lblMessages->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pnPreview->OnPaint = [this](QObject*, TRect) { PaintPreview(); };

    // A step of 83 is a button of 75 and a gap of 8: the three start at x = 651, 734 and 817, and
    // the last ends at 892, level with the preview panel.
    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(ClientWidth - 3 * 83, 520, 75, 25));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), skin, QRect(ClientWidth - 2 * 83, 520, 75, 25));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"), skin, QRect(ClientWidth - 83, 520, 75, 25));
    setFixedSize(ClientWidth, ClientHeight);
    skin_->Bind(this);

    const auto showPage = [this](int Index) {
        pages->setCurrentIndex(Index);
        // A click toggles a checkable button by itself, so both states are set each time. Clicking
        // the section already shown thus leaves it checked.
        btnSectionDesign->setChecked(Index == 0);
        btnSectionExport->setChecked(Index == 1);
    };
    showPage(Design ? 0 : 1);
    connect(btnSectionDesign, &QPushButton::clicked, this, [showPage] { showPage(0); });
    connect(btnSectionExport, &QPushButton::clicked, this, [showPage] { showPage(1); });
    connect(cbPhotobookFormat, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                // Refresh also changes the combo boxes. Without this test, filling them would
                // count as a choice by the user and start another rendering, which would call
                // Refresh again.
                if (!filling_)
                    logic_.SelectFormat(Index);
            }));
    connect(cbDesignTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (!filling_)
                    logic_.SelectTemplate(Index);
            }));
    connect(cbTemplate, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int Index) {
                if (!filling_)
                    logic_.SelectVariant(Index);
            }));
    connect(btnFirstPage, &QPushButton::clicked, this, GuardedHandler([this] { logic_.GoFirst(); }));
    connect(btnPrevPage, &QPushButton::clicked, this, GuardedHandler([this] { logic_.GoPrev(); }));
    connect(btnNextPage, &QPushButton::clicked, this, GuardedHandler([this] { logic_.GoNext(); }));
    connect(btnLastPage, &QPushButton::clicked, this, GuardedHandler([this] { logic_.GoLast(); }));
    connect(btnPrint, &QPushButton::clicked, this, GuardedHandler([this] {
                if (OnPrint)
                    OnPrint();
                // Page position and messages are read again once the print handler returns.
                Refresh();
            }));
    connect(btnSave, &QPushButton::clicked, this, GuardedHandler([this] {
                if (OnSave)
                    OnSave();
            }));
    connect(btnOrder, &QPushButton::clicked, this, GuardedHandler([this] {
                if (OnOrder)
                    OnOrder();
            }));
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this] {
                // The settings are stored before the dialog closes. If storing throws, accept() is
                // not reached.
                logic_.Accept();
                accept();
            }));
    // Cancelling leaves the composition untouched, but the output keeps the configuration of the
    // last choice made.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(PhotobookHelpContext); });
    logic_.OnChanged = [this] { Refresh(); };
}

TDlgGeneralConfig::~TDlgGeneralConfig()
{
    // The logic is only referenced here and can live longer than the dialog, so the handler that
    // captures this dialog has to be removed.
    logic_.OnChanged = nullptr;
}

void TDlgGeneralConfig::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (activated_)
        return;
    // Show events can come more than once, but activation runs for the first only. The flag is set
    // beforehand, so a failed activation is not repeated by a later show.
    activated_ = true;
    GuardedHandler([this] {
        logic_.Activate();
        Refresh();
    })();
}

// Brings every control in line with the logic. It runs on each change the logic reports, so it
// must be free of side effects on the choices.
void TDlgGeneralConfig::Refresh()
{
    filling_ = true;
    const auto fill = [](QComboBox* Box, const QStringList& Items, int Index) {
        // The items are replaced only when they differ, so moving through the pages does not
        // rebuild the boxes. Texts are compared only when the counts agree, which keeps the index
        // valid in both lists.
        if (Box->count() != Items.size() || [&] {
                for (int i = 0; i < Items.size(); ++i)
                    if (Box->itemText(i) != Items[i])
                        return true;
                return false;
            }()) {
            Box->clear();
            Box->addItems(Items);
        }
        // An index of -1 leaves the box without a selection.
        Box->setCurrentIndex(Index);
    };
    fill(cbPhotobookFormat, logic_.FormatNames(), logic_.FormatIndex());
    fill(cbDesignTemplate, logic_.TemplateNames(), logic_.TemplateIndex());
    fill(cbTemplate, logic_.VariantNames(), logic_.VariantIndex());
    filling_ = false;
    btnFirstPage->setEnabled(logic_.FirstEnabled());
    btnPrevPage->setEnabled(logic_.PrevEnabled());
    btnNextPage->setEnabled(logic_.NextEnabled());
    btnLastPage->setEnabled(logic_.LastEnabled());
    lblPages->setText(logic_.PageLabel());
    lblMessages->setText(logic_.MessageText());
    // This only requests a repaint; the page is fetched and drawn later, when the paint event
    // arrives.
    pnPreview->update();
}

// Fits the page into the space between the preview's caption and the page buttons, keeping its
// proportions and centring it. In the layout above the area is 502 x 400 at (8, 32). A page of 200
// x 200 gets the smaller scale, 400 / 200 = 2, and so becomes 400 x 400 at (59, 32).
QRect TDlgGeneralConfig::PageRect() const
{
    const QRect area = QRect(0, 24, pnPreview->width(), btnFirstPage->y() - 24).adjusted(8, 8, -8, -8);
    const TOVDPrintProcessor& p = logic_.Output().PrintProcessor();
    // At least 1, so that a page size of 0 does not divide by zero.
    const double pw = std::max(1, p.PageWidth()), ph = std::max(1, p.PageHeight());
    const double scale = std::min(area.width() / pw, area.height() / ph);
    const int w = int(pw * scale), h = int(ph * scale);
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

void TDlgGeneralConfig::PaintPreview()
{
    // Errors while painting are not shown: the next paint tries again.
    try {
        TKorGraphic* picture = logic_.PageGraphic();
        if (!picture)
            return;
        // Qt lets a widget be painted only during its paint event, so this method has to be called
        // from the panel's OnPaint.
        QPainter painter(pnPreview);
        const QRect r = PageRect();
        picture->Draw(&painter, r);
        painter.setPen(QColor(190, 190, 190));
        painter.setBrush(Qt::NoBrush);
        // With its thin pen drawRect reaches one pixel beyond the given width and height. Moving
        // only the top left corner out by one therefore puts the frame just around the page: for
        // columns 59 to 458 it runs along 58 and 459.
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
    } catch (const std::exception&) {
    }
}
