/*
 * Builds the picture adjustment dialog in code and keeps its widgets in step with one
 * TImageProcessingTool that holds the correction values. Control handlers write into the tool and
 * call Refresh, which has the tool recompute, copies its state back into the controls and repaints
 * the preview. The tool's Updating flag is raised while code sets controls, so their signals are
 * not taken for user input. Mouse events on the preview pass through eventFilter to the crop or
 * red-eye tool, and PaintOverlay draws over the finished preview. All seven pages and the preview
 * must exist before the first Refresh.
 */
#include "app/dialogs/DlgImageProcessing.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/SkinnedParts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

// Draws the cursor anew on each call and returns it by value. It uses a QPixmap, so it can only be
// called once the GUI application object exists.
QCursor RedEyeCursor()
{
    // A cross hair around a small red pupil.
    QPixmap art(32, 32);
    // A new pixmap has undefined contents. Clearing it to transparent lets the picture show
    // between the lines.
    art.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the cursor is made, so the pixmap is no longer
        // being painted on when it is handed over.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is drawn twice, first 3 wide in white and then 1 wide in black. That leaves a
        // white rim on both sides of each black line, which keeps the cursor visible on dark and
        // light pictures.
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(QPointF(15.5, 15.5), 9, 9);
        // The arms cross the ring but stop at 9 and resume at 22, clear of the pupil, which spans
        // 11.5 to 19.5 on both axes.
        p.drawLine(16, 1, 16, 9), p.drawLine(16, 22, 16, 30), p.drawLine(1, 16, 9, 16), p.drawLine(22, 16, 30, 16);
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QPointF(15.5, 15.5), 9, 9);
        p.drawLine(16, 1, 16, 9), p.drawLine(16, 22, 16, 30), p.drawLine(1, 16, 9, 16), p.drawLine(22, 16, 30, 16);
        // The brush is set only now, so the rings drawn before stay hollow.
        p.setBrush(QColor(220, 20, 20));
        p.drawEllipse(QPointF(15.5, 15.5), 4, 4);
    }
    // The hot spot lies where the arms would meet, so the reported mouse position falls inside the
    // pupil.
    return QCursor(art, 16, 16);
}

namespace {

// Caption labels both the section button and the heading of the page.
struct TPageInfo {
    const char* Caption;
    int Help;
};
// By page index.
constexpr TPageInfo PageInfo[7] = {{"One-click correction", 55}, {"Brightness and contrast", 79},
                                    {"Hue and saturation", 69},   {"Color correction", 68},
                                    {"Sharpness and blur", 129},  {"Crop", 167},
                                    {"Red eyes", 126}};
// The section bar's order.
constexpr int SectionPages[7] = {0, 5, 1, 2, 3, 4, 6};

} // namespace

// Creates the form in order of dependency: tool settings, section bar, pages, preview, bottom
// buttons, layouts and finally the first page selection. The widgets belong to their Qt parents,
// so the raw pointers in the class own nothing.
TImageProcessingDlg::TImageProcessingDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("ImageProcessingDlg"));
    setWindowTitle(QStringLiteral("Adjust Picture"));
    TUserSettings* settings = GetUserSettings();
    // The stored ratio is loaded before any page is selected. Later choices travel back to the
    // user settings through the callback below.
    tool_.SavedCropRatio = int(settings->GetCropRatio());
    tool_.OnSaveCropRatio = [](int Index) { GetUserSettings()->SetCropRatio(uint32_t(Index)); };

    // Section bar
    auto* sbbOptions = new QFrame(this);
    sbbOptions->setObjectName(QStringLiteral("sbbOptions"));
    sbbOptions->setFrameShape(QFrame::StyledPanel);
    auto* sections = new QVBoxLayout(sbbOptions);
    for (int i = 0; i < 7; ++i) {
        // i is the place in the bar, page the index used by PageInfo, Pages and SectionButtons.
        // For i = 1 the page is 5, so the second button reads Crop and is kept in
        // SectionButtons[5]. SectionPages must name each page once, or an entry stays null and
        // RefreshControls dereferences it.
        const int page = SectionPages[i];
        auto* b = SkinnedSpeedButton(sbbOptions, "", Skin, QLatin1String(PageInfo[page].Caption));
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // This listens to clicked because setChecked, as used in RefreshControls, emits toggled
        // but not clicked. A click on the current section unchecks its button for a moment, and
        // the Refresh in SelectToolPage checks it again.
        connect(b, &QToolButton::clicked, this, [this, page] { SelectToolPage(uint8_t(page)); });
        SectionButtons[size_t(page)] = b;
        sections->addWidget(b);
    }
    sections->addStretch();

    Pages = new QStackedWidget(this);
    // Adding the pages in index order makes the stack index equal to the tool's page index. The
    // handlers connected in BuildPage reach Preview, which does not exist yet, so none of them may
    // fire during this loop.
    for (int i = 0; i < 7; ++i)
        Pages->addWidget(BuildPage(i, Skin));

    // Preview with its tool bar
    pnPreview = new QFrame(this);
    pnPreview->setObjectName(QStringLiteral("pnPreview"));
    pnPreview->setFrameShape(QFrame::StyledPanel);
    tbProperties = SkinnedPart<TXspSkinToolBar>(pnPreview, "tbProperties", Skin);
    auto speed = [&](QWidget* Parent, const char* Name, const QString& Text) {
        return SkinnedSpeedButton(Parent, Name, Skin, Text);
    };
    btnViewOriginal = speed(tbProperties, "btnViewOriginal", QStringLiteral("View original picture"));
    btnViewChanged = speed(tbProperties, "btnViewChanged", QStringLiteral("View changed picture"));
    btnViewBoth = speed(tbProperties, "btnViewBoth", QStringLiteral("Preview both"));
    // No button group ties these three together. RefreshControls makes them exclusive by checking
    // the one that matches the tool's view mode.
    for (auto* b : {btnViewOriginal, btnViewChanged, btnViewBoth}) {
        b->setCheckable(true);
        tbProperties->AddControl(b);
    }
    const char* zoomNames[4] = {"Bigger", "Smaller", "Original size", "Zoomed to fit"};
    for (int i = 0; i < 4; ++i) {
        ZoomButtons[size_t(i)] = speed(tbProperties, "", QLatin1String(zoomNames[i]));
        tbProperties->AddControl(ZoomButtons[size_t(i)]);
    }
    tbbAufnahmeZoomSet = SkinnedPart<TXspSkinMenuSpeedButton>(tbProperties, "tbbAufnahmeZoomSet", Skin);
    auto* zoomMenu = new QMenu(tbbAufnahmeZoomSet);
    for (double step : ZoomSteps) {
        // Rounding matters because the product can land just below a whole number: a step of 0.29
        // gives 28.999..., which plain truncation would turn into 28.
        const int percent = int(std::lround(step * 100));
        // Preview is read through this when the action is triggered, so it may still be unset
        // while the menu is being built.
        zoomMenu->addAction(QStringLiteral("%1%").arg(percent), this,
                            [this, percent] { Preview->SetZoomPercent(uint16_t(percent)); });
    }
    tbbAufnahmeZoomSet->setMenu(zoomMenu);
    tbbAufnahmeZoomSet->setPopupMode(QToolButton::InstantPopup);
    tbProperties->AddControl(tbbAufnahmeZoomSet);

    Preview = new TImageView(pnPreview);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->SetCompareMargin(2);
    Preview->SetQuality(settings->GetViewQuality());
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // follow the crop zones or red pixels on hover.
    Preview->setMouseTracking(true);
    Preview->setVisible(true);
    Preview->installEventFilter(this);
    srlPreviewH = new QScrollBar(Qt::Horizontal, pnPreview);
    srlPreviewV = new QScrollBar(Qt::Vertical, pnPreview);
    Preview->SetHorzScrollBar(srlPreviewH);
    Preview->SetVertScrollBar(srlPreviewV);
    // A paint can change what is on screen, so the cached rendering for the red-eye test is
    // dropped before the overlay is drawn.
    Preview->OnAfterPaint = [this](TImageView*) {
        renderedValid_ = false;
        PaintOverlay();
    };
    // The label follows the preview's own report, so code that changes the zoom need not update
    // the text itself.
    Preview->OnZoomChanged = [this](TImageView*) {
        tbbAufnahmeZoomSet->setText(QStringLiteral("%1%").arg(Preview->GetZoomPercent()));
    };
    auto* grid = new QGridLayout(pnPreview);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The tool bar spans both columns. Row 1 takes the spare height, and the corner cell where the
    // two scroll bars meet stays empty.
    grid->addWidget(tbProperties, 0, 0, 1, 2);
    grid->addWidget(Preview, 1, 0);
    grid->addWidget(srlPreviewV, 1, 1);
    grid->addWidget(srlPreviewH, 2, 0);
    grid->setRowStretch(1, 1);
    tbProperties->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tbProperties->setFixedHeight(28);
    tbbAufnahmeZoomSet->setText(QStringLiteral("100%"));

    connect(btnViewOriginal, &QToolButton::clicked, this, [this] { SetViewMode(0); });
    connect(btnViewChanged, &QToolButton::clicked, this, [this] { SetViewMode(1); });
    connect(btnViewBoth, &QToolButton::clicked, this, [this] { SetViewMode(2); });
    connect(ZoomButtons[0], &QToolButton::clicked, this, [this] { Preview->ZoomIn(true); });
    connect(ZoomButtons[1], &QToolButton::clicked, this, [this] { Preview->ZoomOut(true); });
    connect(ZoomButtons[2], &QToolButton::clicked, this, [this] { Preview->ZoomOriginal(true); });
    connect(ZoomButtons[3], &QToolButton::clicked, this, [this] { Preview->ZoomToFit(); });

    chkPermanent = SkinnedPart<TXspSkinCheckRadioBox>(this, "chkPermanent", Skin);
    chkPermanent->setText(QStringLiteral("Save corrections directly to picture"));
    btnDiscard = SkinnedPart<TXspSkinButton>(this, "btnDiscard", Skin);
    btnDiscard->setText(QStringLiteral("Discard all corrections"));
    btnOK = SkinnedPart<TXspSkinButton>(this, "btnOK", Skin);
    btnOK->setText(QStringLiteral("OK"));
    // Enter can now trigger OK while an edit box still has the focus, a case btnOKClick deals
    // with.
    btnOK->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("&Help"));
    // DiscardAll works on the tool alone; the controls and the preview learn of it through the
    // Refresh that follows.
    connect(btnDiscard, &QPushButton::clicked, this, [this] {
        tool_.DiscardAll();
        Refresh();
    });
    connect(btnOK, &QPushButton::clicked, this, &TImageProcessingDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(Pages, 1);
    left->addWidget(btnDiscard);
    auto* body = new QHBoxLayout;
    body->addWidget(sbbOptions);
    body->addLayout(left);
    body->addWidget(pnPreview, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkPermanent);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    main->addLayout(buttons);
    resize(900, 560);
    // This has to stay last. It runs Refresh, which sets controls on each page, the tool bar
    // buttons and the preview.
    SelectToolPage(0);
}

// tool_ is destroyed right after this body, but Preview is a child widget and lives until the base
// class destructor deletes it. Taking away the filter and the graphic here keeps Preview from
// reaching into a dialog and a tool that are already gone.
TImageProcessingDlg::~TImageProcessingDlg()
{
    Preview->removeEventFilter(this);
    Preview->SetGraphic(nullptr);
}

// Builds one page panel and stores its controls in the class members. Local helpers create the
// recurring rows and wire them to the tool. Initial values and ranges are set before the matching
// connect, because a signal sent now would call Refresh on a half-built form.
QWidget* TImageProcessingDlg::BuildPage(int Index, TspSkinData* Skin)
{
    auto* page = SkinnedPart<TXspSkinPanel>(this, "", Skin);
    // This follows the same index as PageInfo and the switch below, so a change in page order has
    // to be made in all three.
    static const char* const panelNames[7] = {"pnOneClick",   "pnBrightnessContrast", "pnSaturation", "pnColorMatching",
                                              "pnBlurSharpen", "pnCrop",               "pnRedEye"};
    page->setObjectName(QLatin1String(panelNames[Index]));
    auto* v = new QVBoxLayout(page);
    auto* title = SkinnedPart<TXspSkinStdLabel>(page, "", Skin);
    title->setText(QLatin1String(PageInfo[Index].Caption));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    v->addWidget(title);
    auto label = [&](const QString& Text) {
        auto* l = SkinnedPart<TXspSkinStdLabel>(page, "", Skin);
        l->setText(Text);
        return l;
    };
    // Flag refers to a bool inside tool_, which lives as long as the dialog, so the handler may
    // keep the reference after BuildPage returns.
    auto check = [&](const char* Name, const QString& Text, bool& Flag) {
        auto* c = SkinnedPart<TXspSkinCheckRadioBox>(page, Name, Skin);
        c->setText(Text);
        connect(c, &QCheckBox::toggled, this, [this, &Flag](bool On) {
            if (tool_.Updating)
                return;
            Flag = On;
            Refresh();
        });
        v->addWidget(c);
        return c;
    };
    // A slider over -255..255 with its percent box.
    auto valueRow = [&](const QString& Caption, const char* SliderName, const char* BoxName, int16_t& Value,
                        TXspSkinSlider*& Slider, TXspSkinSpinEdit*& Box) {
        v->addWidget(label(Caption));
        auto* row = new QHBoxLayout;
        Slider = SkinnedPart<TXspSkinSlider>(page, SliderName, Skin, Qt::Horizontal);
        // The slider has 511 positions while the box has only 201 whole percents, so several
        // slider values share one percent and the box cannot stand in for the exact value.
        Slider->setRange(-255, 255);
        Box = SkinnedPart<TXspSkinSpinEdit>(page, BoxName, Skin);
        Box->setRange(-100, 100);
        Box->setDecimals(0);
        Box->setSuffix(QStringLiteral(" %"));
        row->addWidget(Slider, 1);
        row->addWidget(Box);
        v->addLayout(row);
        auto* s = Slider;
        auto* b = Box;
        // While the slider moves, only the value and the percent box follow. Updating is raised
        // around setValue because the box's handler would otherwise convert the rounded percent
        // back, overwrite the exact slider value and recompute the picture at each step.
        connect(s, &QSlider::valueChanged, this, [this, &Value, b](int V) {
            if (tool_.Updating)
                return;
            Value = int16_t(V);
            tool_.Updating = true;
            b->setValue(TImageProcessingTool::ValueToPercent(V));
            tool_.Updating = false;
        });
        // The costly recomputation waits for the end of the drag.
        connect(s, &QSlider::sliderReleased, this, [this] { Refresh(); });
        // A typed percent is applied at once, and the Refresh then moves the slider to match.
        connect(b, &QDoubleSpinBox::valueChanged, this, [this, &Value](double P) {
            if (tool_.Updating)
                return;
            Value = int16_t(TImageProcessingTool::PercentToValue(P));
            Refresh();
        });
    };
    // Adds the reset button at the foot of a page. Reset only changes the tool, and the Refresh
    // after it brings the controls into line. It is copied into the handler, since the caller's
    // temporary is gone by the time of a click.
    auto defaults = [&](const char* Name, std::function<void()> Reset) {
        v->addStretch();
        auto* b = SkinnedPart<TXspSkinButton>(page, Name, Skin);
        b->setText(QStringLiteral("Set to default"));
        connect(b, &QPushButton::clicked, this, [this, Reset] {
            Reset();
            Refresh();
        });
        v->addWidget(b);
    };
    // The rows below bind to fields of this object, so resetting the colors must assign to it in
    // place for the handlers to see the new values.
    TColorMatrixValues& c = tool_.Color;
    switch (Index) {
    case tpOneClick:
        chkStretchRgb = check("chkStretchRgb", QStringLiteral("Automatic tonal corrections"), tool_.StretchRgb);
        chkStretchLum = check("chkStretchLum", QStringLiteral("Auto contrast"), tool_.StretchLum);
        chkEqualizeRgb = check("chkEqualizeRgb", QStringLiteral("Equalize"), tool_.EqualizeRgb);
        chkEqualizeLum = check("chkEqualizeLum", QStringLiteral("Equalize luminance"), tool_.EqualizeLum);
        chkGenerateGrayscale = check("chkGenerateGrayscale", QStringLiteral("Grayscale"), c.Grayscale);
        chkGenerateSepia = check("chkGenerateSepia", QStringLiteral("Sepia"), c.Sepia);
        defaults("btnDefaultOneClick", [this] { tool_.DefaultOneClick(); });
        break;
    case tpBrightnessContrast: {
        valueRow(QStringLiteral("Brightness"), "slBrightness", "ebBrightness", c.Brightness, slBrightness, ebBrightness);
        valueRow(QStringLiteral("Contrast"), "slContrast", "ebContrast", c.Contrast, slContrast, ebContrast);
        v->addWidget(label(QStringLiteral("Gamma")));
        ebGamma = SkinnedPart<TXspSkinSpinEdit>(page, "ebGamma", Skin);
        // A box starts at 0, so a range beginning at 0.01 changes its value and emits
        // valueChanged. The connect therefore comes after it.
        ebGamma->setRange(0.01, 5.0);
        ebGamma->setSingleStep(0.01);
        ebGamma->setDecimals(2);
        connect(ebGamma, &QDoubleSpinBox::valueChanged, this, [this](double G) {
            if (tool_.Updating)
                return;
            tool_.Color.Gamma = float(G);
            Refresh();
        });
        v->addWidget(ebGamma);
        defaults("btnDefaultBrightness", [this] { tool_.DefaultBrightnessContrast(); });
        break;
    }
    case tpSaturation: {
        valueRow(QStringLiteral("Saturation"), "slSaturation", "ebSaturation", c.Saturation, slSaturation, ebSaturation);
        v->addWidget(label(QStringLiteral("Hue")));
        auto* row = new QHBoxLayout;
        slHue = SkinnedPart<TXspSkinSlider>(page, "slHue", Skin, Qt::Horizontal);
        slHue->setRange(-180, 180);
        ebHue = SkinnedPart<TXspSkinSpinEdit>(page, "ebHue", Skin);
        ebHue->setRange(-180, 180);
        ebHue->setDecimals(1);
        row->addWidget(slHue, 1);
        row->addWidget(ebHue);
        v->addLayout(row);
        // Dragging gives whole degrees and updates only the value and the box; the picture follows
        // on release.
        connect(slHue, &QSlider::valueChanged, this, [this](int V) {
            if (tool_.Updating)
                return;
            tool_.Color.Hue = float(V);
            tool_.Updating = true;
            ebHue->setValue(V);
            tool_.Updating = false;
        });
        connect(slHue, &QSlider::sliderReleased, this, [this] { Refresh(); });
        // The box keeps one decimal, so an entry such as 12.4 reaches the tool with its fraction
        // even though the slider can only show 12.
        connect(ebHue, &QDoubleSpinBox::valueChanged, this, [this](double V) {
            if (tool_.Updating)
                return;
            tool_.Color.Hue = float(V);
            Refresh();
        });
        defaults("btnDefaultSaturation", [this] { tool_.DefaultSaturation(); });
        break;
    }
    case tpColorMatching:
        valueRow(QStringLiteral("Red"), "slColorMatchingRed", "ebColorMatchingRed", c.Red, slColorMatchingRed,
                 ebColorMatchingRed);
        valueRow(QStringLiteral("Green"), "slColorMatchingGreen", "ebColorMatchingGreen", c.Green, slColorMatchingGreen,
                 ebColorMatchingGreen);
        valueRow(QStringLiteral("Blue"), "slColorMatchingBlue", "ebColorMatchingBlue", c.Blue, slColorMatchingBlue,
                 ebColorMatchingBlue);
        defaults("btnDefaultColor", [this] { tool_.DefaultColor(); });
        break;
    case tpBlurSharpen: {
        auto* row = new QHBoxLayout;
        row->addWidget(label(QStringLiteral("Blur")));
        slSharpBlur = SkinnedPart<TXspSkinSlider>(page, "slSharpBlur", Skin, Qt::Horizontal);
        slSharpBlur->setRange(0, 6);
        // 3 is the middle of the seven positions, between Blur and Sharpen. It is set before the
        // connects so that no handler runs.
        slSharpBlur->setValue(3);
        slSharpBlur->setTickPosition(QSlider::TicksBelow);
        row->addWidget(slSharpBlur, 1);
        row->addWidget(label(QStringLiteral("Sharpen")));
        v->addLayout(row);
        // A finished drag is applied here, with the final position.
        connect(slSharpBlur, &QSlider::sliderReleased, this, [this] {
            tool_.SetSharpBlurPosition(slSharpBlur->value());
            Refresh();
        });
        // Takes changes made without dragging, such as arrow keys or the wheel. Steps during a
        // drag are skipped, since the release handler applies their result once.
        connect(slSharpBlur, &QSlider::valueChanged, this, [this](int V) {
            if (tool_.Updating || slSharpBlur->isSliderDown())
                return;
            tool_.SetSharpBlurPosition(V);
            Refresh();
        });
        defaults("btnDefaultSharpBlur", [this] { tool_.DefaultSharpBlur(); });
        break;
    }
    case tpCrop: {
        auto* tb = SkinnedPart<TXspSkinToolBar>(page, "tbCrop", Skin);
        btnCropTool = SkinnedSpeedButton(tb, "btnCropTool", Skin, QStringLiteral("Crop tool"));
        btnCropMove = SkinnedSpeedButton(tb, "btnCropMove", Skin, QStringLiteral("Hand tool"));
        // A button group is exclusive by default, so checking one tool releases the other.
        // ToolActive relies on this and asks only for the crop button.
        auto* group = new QButtonGroup(page);
        for (auto* b : {btnCropTool, btnCropMove}) {
            b->setCheckable(true);
            group->addButton(b);
            tb->AddControl(b);
        }
        btnCropTool->setChecked(true);
        tb->setFixedHeight(28);
        v->addWidget(tb);
        v->addWidget(label(QStringLiteral("Page ratio:")));
        cbRatio = SkinnedPart<TXspSkinComboBox>(page, "cbRatio", Skin);
        // The row number goes to SelectRatio and comes back as RatioIndex, so the order of these
        // items must agree with the tool. Filling an empty combo box also selects row 0 and emits
        // a signal, hence the connect further down.
        cbRatio->addItems({QStringLiteral("Custom aspect ratio"), QStringLiteral("Original aspect ratio"),
                           QStringLiteral("4:3 digital picture/slide"), QStringLiteral("3:2 photo print"),
                           QStringLiteral("1:1 square")});
        v->addWidget(cbRatio);
        v->addWidget(label(QStringLiteral("Direction:")));
        rbPortrait = new QRadioButton(QStringLiteral("Portrait"), page);
        rbPortrait->setObjectName(QStringLiteral("rbPortrait"));
        rbLandscape = new QRadioButton(QStringLiteral("Landscape"), page);
        rbLandscape->setObjectName(QStringLiteral("rbLandscape"));
        rbLandscape->setChecked(true);
        v->addWidget(rbPortrait);
        v->addWidget(rbLandscape);
        connect(cbRatio, &QComboBox::currentIndexChanged, this, [this](int I) {
            if (tool_.Updating)
                return;
            tool_.SelectRatio(I);
            Refresh();
        });
        // One connection covers both radio buttons: choosing Portrait unchecks Landscape, which
        // arrives here as false.
        connect(rbLandscape, &QRadioButton::toggled, this, [this](bool On) {
            if (tool_.Updating)
                return;
            tool_.SetLandscape(On);
            Refresh();
        });
        defaults("btnDefaultCrop", [this] { tool_.DefaultCrop(); });
        break;
    }
    case tpRedEye: {
        auto* tb = SkinnedPart<TXspSkinToolBar>(page, "tbRedEye", Skin);
        btnRedEyeTool = SkinnedSpeedButton(tb, "btnRedEyeTool", Skin, QStringLiteral("Red eye tool"));
        btnRedEyeMove = SkinnedSpeedButton(tb, "btnRedEyeMove", Skin, QStringLiteral("Hand tool"));
        auto* group = new QButtonGroup(page);
        for (auto* b : {btnRedEyeTool, btnRedEyeMove}) {
            b->setCheckable(true);
            group->addButton(b);
            tb->AddControl(b);
        }
        btnRedEyeTool->setChecked(true);
        tb->setFixedHeight(28);
        v->addWidget(tb);
        lbxRedEye = SkinnedPart<TXspSkinListBox>(page, "lbxRedEye", Skin);
        v->addWidget(lbxRedEye, 1);
        auto* pmRedEye = new QMenu(lbxRedEye);
        pmRedEye->addAction(QStringLiteral("Delete selection"), this, [this] {
            tool_.DeleteSelectedEye();
            Refresh();
        });
        pmRedEye->addAction(QStringLiteral("Delete all"), this, [this] {
            tool_.DeleteAllEyes();
            Refresh();
        });
        // The menu belongs to the list box and is reused for each request. The position arrives in
        // list coordinates and is mapped to the screen for popup.
        lbxRedEye->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(lbxRedEye, &QWidget::customContextMenuRequested, this,
                [this, pmRedEye](QPoint P) { pmRedEye->popup(lbxRedEye->mapToGlobal(P)); });
        // Rows are passed on as eye indexes. RefreshControls empties and refills this list, and
        // without the guard those row changes would alter the selected eye.
        connect(lbxRedEye, &QListWidget::currentRowChanged, this, [this](int Row) {
            if (tool_.Updating)
                return;
            tool_.SelectEye(Row);
            Refresh();
        });
        btnRedEyeDelete = SkinnedPart<TXspSkinButton>(page, "btnRedEyeDelete", Skin);
        btnRedEyeDelete->setText(QStringLiteral("Delete selection"));
        btnRedEyeDelete->setToolTip(QStringLiteral("Delete selection"));
        connect(btnRedEyeDelete, &QPushButton::clicked, this, [this] {
            tool_.DeleteSelectedEye();
            Refresh();
        });
        v->addWidget(btnRedEyeDelete);
        // Resembles valueRow, but slider and box share one range and unit, and the value goes
        // through a setter of the tool passed as a member pointer.
        auto eyeRow = [&](const QString& Caption, const char* SliderName, const char* BoxName, int Min, int Max,
                          TXspSkinSlider*& Slider, TXspSkinSpinEdit*& Box, void (TImageProcessingTool::*Set)(int)) {
            v->addWidget(label(Caption));
            auto* row = new QHBoxLayout;
            Slider = SkinnedPart<TXspSkinSlider>(page, SliderName, Skin, Qt::Horizontal);
            Slider->setRange(Min, Max);
            Box = SkinnedPart<TXspSkinSpinEdit>(page, BoxName, Skin);
            Box->setRange(Min, Max);
            Box->setDecimals(0);
            row->addWidget(Slider, 1);
            row->addWidget(Box);
            v->addLayout(row);
            auto* s = Slider;
            auto* b = Box;
            // During a drag only the box moves along. The tool keeps its old value until the
            // release, unlike in valueRow, where it is written at each step.
            connect(s, &QSlider::valueChanged, this, [this, b](int V) {
                if (tool_.Updating)
                    return;
                tool_.Updating = true;
                b->setValue(V);
                tool_.Updating = false;
            });
            connect(s, &QSlider::sliderReleased, this, [this, s, Set] {
                (tool_.*Set)(s->value());
                Refresh();
            });
            // The box shows no decimals, so the cast to int loses nothing.
            connect(b, &QDoubleSpinBox::valueChanged, this, [this, Set](double V) {
                if (tool_.Updating)
                    return;
                (tool_.*Set)(int(V));
                Refresh();
            });
        };
        eyeRow(QStringLiteral("Threshold value:"), "slRedEye", "ebRedEye", 1, 255, slRedEye, ebRedEye,
               &TImageProcessingTool::SetEyeThreshold);
        eyeRow(QStringLiteral("Brightness"), "slRedEyeLab", "ebRedEyeLab", -255, 255, slRedEyeLab, ebRedEyeLab,
               &TImageProcessingTool::SetEyeBrightness);
        defaults("btnDefaultRedEye", [this] { tool_.DefaultRedEye(); });
        break;
    }
    default: break;
    }
    return page;
}

// The tool takes the graphic first, because Work() supplies what the preview displays. With null
// the preview is emptied, and Refresh still runs so that the controls match the tool. The fit
// comes after the Refresh, when the picture to be shown has been worked out.
void TImageProcessingDlg::SetGraphic(TKorGraphic* Graphic)
{
    tool_.SetGraphic(Graphic);
    Preview->SetGraphic(Graphic ? tool_.Work() : nullptr);
    Refresh();
    Preview->ZoomToFit();
    Preview->update();
}

// An index above the last page is ignored. Entering the crop or red-eye page turns its tool on
// again even if the hand was active there before.
void TImageProcessingDlg::SelectToolPage(uint8_t Index)
{
    if (Index > tpRedEye)
        return;
    tool_.SelectPage(Index);
    Pages->setCurrentIndex(Index);
    if (Index == tpCrop)
        btnCropTool->setChecked(true);
    if (Index == tpRedEye)
        btnRedEyeTool->setChecked(true);
    Refresh();
    // A preview in fit mode is fitted again for the new page, while a zoom chosen otherwise is
    // left alone.
    if (Preview->FitMode())
        Preview->ZoomToFit();
    // In the constructor the dialog is not shown yet, so this is false and the focus is left
    // alone.
    if (Preview->isVisible())
        Preview->setFocus();
}

void TImageProcessingDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The preview's final size is known once the dialog shows.
    if (!shown_) {
        // The flag limits this to the first show, so hiding and showing the dialog again keeps the
        // user's zoom.
        shown_ = true;
        RefreshControls();
        Preview->ZoomToFit();
    }
}

void TImageProcessingDlg::SetSavePermanently(bool Value) { chkPermanent->setChecked(Value); }
bool TImageProcessingDlg::GetSavePermanently() const { return chkPermanent->isChecked(); }

// Mode 0 is the original, 1 the changed picture and 2 both. The focus goes back from the clicked
// button to the preview.
void TImageProcessingDlg::SetViewMode(uint8_t Mode)
{
    tool_.SetViewMode(Mode);
    Refresh();
    Preview->setFocus();
}

// The picture is computed before the view mode and the controls are updated, so both read the
// tool's state after the change. The constructor gets here before any graphic is set, so
// ApplyPreview has to cope with having none.
void TImageProcessingDlg::Refresh()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tool_.ApplyPreview();
    Preview->SetViewMode(tool_.ViewMode);
    RefreshControls();
    // update only schedules a paint. Dropping the cache now keeps a mouse event that arrives
    // before that paint from testing old pixels.
    renderedValid_ = false;
    Preview->update();
    QApplication::restoreOverrideCursor();
}

// Copies the tool's state into the controls of all pages, hidden ones included, without
// recomputing the picture.
void TImageProcessingDlg::RefreshControls()
{
    // The former value is put back at the end instead of a plain false, so a caller that had
    // already raised the flag stays guarded.
    const bool was = tool_.Updating;
    tool_.Updating = true;
    const uint8_t mode = tool_.ViewMode;
    btnViewOriginal->setChecked(mode == 0);
    btnViewChanged->setChecked(mode == 1);
    btnViewBoth->setChecked(mode == 2);
    btnViewOriginal->setEnabled(tool_.CurrentPage != tpCrop);
    // With both pictures in view the mouse tools and zoom controls are off. eventFilter tests the
    // same mode, so the two must change together.
    const bool tools = mode != 2;
    for (auto* b : {btnCropTool, btnCropMove, btnRedEyeTool, btnRedEyeMove})
        b->setEnabled(tools);
    // RedEyeFilter() is dereferenced here even before a graphic is set, so it must return an
    // object from the start.
    btnRedEyeDelete->setEnabled(tools && tool_.RedEyeFilter()->EyeCount() > 0);
    for (auto* b : ZoomButtons)
        b->setEnabled(tools);
    tbbAufnahmeZoomSet->setEnabled(tools);
    const TColorMatrixValues& c = tool_.Color;
    const auto put = [](TXspSkinSlider* S, TXspSkinSpinEdit* B, int V) {
        S->setValue(V);
        B->setValue(TImageProcessingTool::ValueToPercent(V));
    };
    put(slBrightness, ebBrightness, c.Brightness);
    put(slContrast, ebContrast, c.Contrast);
    put(slSaturation, ebSaturation, c.Saturation);
    put(slColorMatchingRed, ebColorMatchingRed, c.Red);
    put(slColorMatchingGreen, ebColorMatchingGreen, c.Green);
    put(slColorMatchingBlue, ebColorMatchingBlue, c.Blue);
    // A hue of 12.6 puts the slider at 13 and the box at 12.6. The raised flag stops the slider's
    // handler from writing the rounded 13 back into the tool.
    slHue->setValue(int(std::lround(c.Hue)));
    ebHue->setValue(c.Hue);
    ebGamma->setValue(c.Gamma);
    slSharpBlur->setValue(tool_.SharpBlurPosition());
    chkStretchRgb->setChecked(tool_.StretchRgb);
    chkStretchLum->setChecked(tool_.StretchLum);
    chkEqualizeRgb->setChecked(tool_.EqualizeRgb);
    chkEqualizeLum->setChecked(tool_.EqualizeLum);
    chkGenerateGrayscale->setChecked(c.Grayscale);
    chkGenerateSepia->setChecked(c.Sepia);
    cbRatio->setCurrentIndex(tool_.RatioIndex);
    // Qt refuses to uncheck the checked button of an exclusive pair, so for portrait this line
    // alone has no effect; checking rbPortrait next is what clears it.
    rbLandscape->setChecked(tool_.Landscape);
    rbPortrait->setChecked(!tool_.Landscape);
    rbLandscape->setEnabled(tool_.OrientationEnabled);
    rbPortrait->setEnabled(tool_.OrientationEnabled);
    // The list is rebuilt from scratch, which loses its current row, so the selection is restored
    // from the tool afterwards. EyeCaptions must keep the order of the eye indexes.
    lbxRedEye->clear();
    lbxRedEye->addItems(tool_.EyeCaptions());
    lbxRedEye->setCurrentRow(tool_.SelectedEye);
    slRedEye->setValue(tool_.EyeThreshold);
    ebRedEye->setValue(tool_.EyeThreshold);
    slRedEyeLab->setValue(tool_.EyeBrightness);
    ebRedEyeLab->setValue(tool_.EyeBrightness);
    for (int i = 0; i < 7; ++i)
        SectionButtons[size_t(i)]->setChecked(i == tool_.CurrentPage);
    tool_.Updating = was;
}

void TImageProcessingDlg::btnOKClick()
{
    // A spin box settles unfinished typing when it loses the focus. Moving the focus first lets
    // such a value reach the tool before Commit.
    btnOK->setFocus();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tool_.Commit();
    QApplication::restoreOverrideCursor();
    accept();
}

// True only on the crop or red-eye page with its tool button checked. With the hand tool chosen,
// eventFilter leaves the mouse to the preview.
bool TImageProcessingDlg::ToolActive() const
{
    return (tool_.CurrentPage == tpCrop && btnCropTool->isChecked()) ||
           (tool_.CurrentPage == tpRedEye && btnRedEyeTool->isChecked());
}

// Maps the zone reported by CropMouseMove to a cursor. Zones 3 to 10 run through four resize
// shapes twice, so zones four apart, such as 3 and 7, share a shape as opposite handles do.
void TImageProcessingDlg::UpdateCursor(int Zone)
{
    static const Qt::CursorShape shapes[11] = {Qt::ArrowCursor,     Qt::CrossCursor,    Qt::SizeAllCursor,
                                               Qt::SizeFDiagCursor, Qt::SizeVerCursor,  Qt::SizeBDiagCursor,
                                               Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                               Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    // Out-of-range zones are pulled to the ends: -1 gives the arrow and 12 gives the last entry.
    Preview->setCursor(shapes[std::clamp(Zone, 0, 10)]);
}

// Handles the preview's mouse events for the active tool. Returning true keeps an event from the
// preview, so it does not also act on a press or drag meant for the tool.
bool TImageProcessingDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Preview || !ToolActive() || tool_.ViewMode == 2)
        return QDialog::eventFilter(Watched, Event);
    const auto type = Event->type();
    if (type == QEvent::Leave) {
        // The tool's cursor is dropped on leaving, and false lets the preview handle the event as
        // well.
        Preview->unsetCursor();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(Watched, Event);
    auto* mouse = static_cast<QMouseEvent*>(Event);
    const QPoint at = mouse->position().toPoint();
    // The tool receives widget coordinates together with the zoom and scroll offset current at
    // this event.
    const double zoom = Preview->Zoom();
    const QPoint scroll = Preview->ScrollOffset();
    if (tool_.CurrentPage == tpCrop) {
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // A press can arrive with no move event at that spot, so a move is reported first to
            // bring the tool's hover state up to date.
            tool_.CropMouseMove(at, zoom, scroll);
            tool_.CropMouseDown(at, zoom, scroll);
        } else if (type == QEvent::MouseMove) {
            // While dragging, only a repaint is requested, which redraws the overlay; the picture
            // itself is not recomputed at each step.
            UpdateCursor(tool_.CropMouseMove(at, zoom, scroll));
            if (tool_.Dragging)
                Preview->update();
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && tool_.CropMouseUp()) {
            // CropMouseUp stands last in the condition, so it is called only for a left-button
            // release. A false result means no recomputation.
            Refresh();
        }
        return true;
    }
    // Red eyes: the pixel under the mouse as the preview shows it.
    if (!renderedValid_) {
        // The image has the preview's own size, so a mouse position can be used as a pixel
        // position directly. It is kept until the next paint or Refresh, which spares a new
        // rendering for each mouse move.
        rendered_ = QImage(Preview->size(), QImage::Format_RGB32);
        Preview->PaintTo(rendered_);
        renderedValid_ = true;
    }
    const bool red = tool_.RedEyeHover(rendered_, at, zoom, scroll);
    if (type == QEvent::MouseMove) {
        if (red)
            Preview->setCursor(RedEyeCursor());
        else
            Preview->unsetCursor();
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && red) {
        // The eye is added on release, and only if the pointer is over red at that moment. Where
        // the press happened plays no part.
        tool_.RedEyeClick(at, zoom, scroll);
        Refresh();
    }
    return true;
}

// Qt allows painting on a widget only during its paint event, so this must be called from the
// preview's OnAfterPaint and not directly from a handler.
void TImageProcessingDlg::PaintOverlay()
{
    if (tool_.CurrentPage != tpCrop && tool_.CurrentPage != tpRedEye)
        return;
    QPainter painter(Preview);
    // The canvas draws through the painter. Being declared after it, the canvas is also destroyed
    // first, while the painter is still alive.
    auto canvas = CreateKorOverlayCanvas(&painter);
    tool_.PaintOverlay(*canvas, Preview->Zoom(), Preview->ScrollOffset());
}
