/*
 * Lets the user enter a new pixel size, printed size or resolution for a picture, and changes the
 * picture only when OK is pressed. Pixel counts and pixels per inch are the only stored state;
 * percentages, centimetres and the other units are converted on the way in and out. A typed value
 * goes to an Edit method of TResizeLogic, which adjusts the dependent values, and RefreshBoxes
 * then writes the results to the other boxes. SetGraphic must supply the picture before OK can
 * have any effect.
 */
#include "app/dialogs/DlgResize.h"

#include "app/dialogs/SkinnedParts.h"
#include "model/DialogService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
constexpr double MetresPerInch = 0.0254;
// Rounds to the nearest integer and caps large results at the int maximum, because converting an
// out-of-range double to int is undefined. The boxes accept values up to 1.7e308, so the cap can
// be reached. There is no lower cap; callers apply std::max(1, ...) themselves.
int RoundI(double V)
{
    const double r = std::round(V);
    return r >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(r);
}
} // namespace

TResizeLogic::TResizeLogic()
{
    // Commit calls this function object unconditionally, and an empty std::function would throw,
    // so a default is installed here.
    ResizeGraphic = [](TKorGraphic* Graphic, int Width, int Height) { Graphic->Resize(Width, Height); };
}

void TResizeLogic::SetGraphic(TKorGraphic* Graphic)
{
    // A null or empty picture gives a 1 x 1 size at resolution 1, which keeps the later divisions
    // by InitialWidth, InitialHeight and Aspect defined.
    if (Graphic && !Graphic->GetEmpty()) {
        InitialWidth = Graphic->GetWidth();
        InitialHeight = Graphic->GetHeight();
        InitialResolution = Graphic->GetHorizontalResolution();
        // The negated test also catches NaN, which a plain "<= 0" would let through.
        if (!(InitialResolution > 0))
            InitialResolution = 1;
    } else {
        InitialWidth = InitialHeight = 1;
        InitialResolution = 1;
    }
    // Width over height, taken once from the unedited picture, so rounding in successive edits
    // does not accumulate in the ratio.
    Aspect = InitialHeight > 0 ? double(InitialWidth) / InitialHeight : 1;
    ResetToInitial();
}

void TResizeLogic::ResetToInitial()
{
    NewWidth = InitialWidth;
    NewHeight = InitialHeight;
    NewResolution = InitialResolution;
}

double TResizeLogic::UnitMetres(int Unit)
{
    // Metres per unit, indexed by the lu constants, so the order must match them and the cbImg
    // entries. A point is 1/72 inch (0.0254 / 72) and a pica 1/6 inch. Any other index counts as
    // inches.
    static constexpr double metres[] = {0.0254, 0.01, 0.001, 0.0003527778, 0.004233333};
    return (Unit >= 0 && Unit < 5) ? metres[Unit] : MetresPerInch;
}

double TResizeLogic::PixWidthBox() const
{
    // Percentages refer to the initial size, not to the previous edit: 400 pixels of an initial
    // 800 show as 50.
    return PixUnit == puPercent ? NewWidth * 100.0 / InitialWidth : NewWidth;
}

double TResizeLogic::PixHeightBox() const
{
    return PixUnit == puPercent ? NewHeight * 100.0 / InitialHeight : NewHeight;
}

// The divisor is pixels per chosen unit. At 100 pixels/inch in cm it is 100 * 0.01 / 0.0254 =
// 39.37, so 300 pixels show as 7.62 cm.
double TResizeLogic::ImgWidthBox() const { return NewWidth / (Resolution() * UnitMetres(ImgUnit) / MetresPerInch); }
double TResizeLogic::ImgHeightBox() const { return NewHeight / (Resolution() * UnitMetres(ImgUnit) / MetresPerInch); }

double TResizeLogic::ResolutionBox() const
{
    // NewResolution is stored per inch; 100 pixels/inch shows as 39.37 pixels/cm. EditResolution
    // reverses this with the factor 2.54.
    return ResUnit == ruPerCm ? Resolution() * 0.01 / MetresPerInch : Resolution();
}

void TResizeLogic::EditPixWidth(double Value)
{
    // The size never drops below one pixel. With an initial 800 x 600, typing 50 per cent gives
    // 400, and the kept aspect of 1.333 then gives a height of 300.
    NewWidth = std::max(1, PixUnit == puPercent ? RoundI(Value * InitialWidth / 100) : RoundI(Value));
    if (KeepAspect)
        NewHeight = std::max(1, RoundI(NewWidth / Aspect));
}

void TResizeLogic::EditPixHeight(double Value)
{
    // Mirror of EditPixWidth: the height leads and the width follows by multiplying with Aspect,
    // so 150 gives 200 for a 4:3 picture.
    NewHeight = std::max(1, PixUnit == puPercent ? RoundI(Value * InitialHeight / 100) : RoundI(Value));
    if (KeepAspect)
        NewWidth = std::max(1, RoundI(NewHeight * Aspect));
}

void TResizeLogic::EditImgWidth(double Value)
{
    // Zero, negative and NaN input is ignored, since the size in inches is a divisor below.
    if (!(Value > 0))
        return;
    const double inches = Value * UnitMetres(ImgUnit) / MetresPerInch;
    // With Recalculate the resolution stays and the pixels follow; without it the pixels stay and
    // the resolution follows. For 300 pixels at 100 pixels/inch, typing 2 inches gives either 200
    // pixels or 150 pixels/inch.
    if (Recalculate) {
        NewWidth = std::max(1, RoundI(Resolution() * inches));
        if (KeepAspect)
            NewHeight = std::max(1, RoundI(NewWidth / Aspect));
    } else {
        NewResolution = float(NewWidth / inches);
    }
}

void TResizeLogic::EditImgHeight(double Value)
{
    if (!(Value > 0))
        return;
    const double inches = Value * UnitMetres(ImgUnit) / MetresPerInch;
    // Same choice as in EditImgWidth, led by the height. Without Recalculate both printed
    // dimensions change, because they share one resolution.
    if (Recalculate) {
        NewHeight = std::max(1, RoundI(Resolution() * inches));
        if (KeepAspect)
            NewWidth = std::max(1, RoundI(NewHeight * Aspect));
    } else {
        NewResolution = float(NewHeight / inches);
    }
}

void TResizeLogic::EditResolution(double Value)
{
    // Must be read before NewResolution is overwritten, as the scaling below needs the ratio of
    // new to old. Resolution() also replaces a non-positive value by 1, so the division is
    // defined.
    const float old = Resolution();
    NewResolution = float(ResUnit == ruPerCm ? Value * 2.54 : Value);
    // Pixels scale with the resolution so the printed size stays about the same: going from 100 to
    // 200 turns 300 pixels into 600. Each side is scaled from its own value, so KeepAspect plays
    // no part.
    if (Recalculate) {
        NewWidth = std::max(1, RoundI(NewWidth * double(Resolution()) / old));
        NewHeight = std::max(1, RoundI(NewHeight * double(Resolution()) / old));
    }
}

void TResizeLogic::SetKeepAspect(bool Value)
{
    KeepAspect = Value;
    // Sides edited independently may no longer match Aspect, so switching on drops all edits,
    // including the resolution. Switching off keeps them.
    if (Value)
        ResetToInitial();
}

void TResizeLogic::SetRecalculate(bool Value)
{
    Recalculate = Value;
    PixUnit = puPixels;
    // Back to the initial pixel size, so that later printed size or resolution edits change only
    // the resolution and Commit finds nothing to resample.
    if (!Value)
        ResetToInitial();
}

int TResizeLogic::Commit(TKorGraphic* Graphic)
{
    // Stays mrCancel when neither size nor resolution differs from the initial values, so pressing
    // OK without a change closes the dialog as cancelled.
    int result = mrCancel;
    if (!Graphic)
        return result;
    if (NewWidth != InitialWidth || NewHeight != InitialHeight) {
        Graphic->SetInterpolationMode(InterpolationForMethod(Method));
        try {
            ResizeGraphic(Graphic, NewWidth, NewHeight);
        } catch (const Exception&) {
            // A refused resize drops the edits and returns before the resolution is written, so a
            // failed attempt does not apply half of the request.
            GetDialogService().MessageBox(QStringLiteral("Cannot resize picture. Try other values."), mdtWarning, mbOK,
                                          0, 0);
            ResetToInitial();
            return mrNone;
        }
        result = mrOK;
    }
    // Compared with the corrected InitialResolution, so a picture that reported no usable
    // resolution is not given one unless the user changed it. The value is written to both axes,
    // although only the horizontal one was read.
    if (Resolution() != InitialResolution) {
        Graphic->SetResolution(Resolution(), Resolution());
        result = mrOK;
    }
    return result;
}

// ---------------------------------------------------------------------------------------

TResizeDlg::TResizeDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ResizeDlg"));
    setWindowTitle(QStringLiteral("Resize"));
    auto spin = [&](const char* Name, double Min, double Max, int Decimals) {
        auto* s = SkinnedPart<TXspSkinSpinEdit>(this, Name, Skin);
        s->setRange(Min, Max);
        s->setDecimals(Decimals);
        return s;
    };
    auto label = [&](QWidget* Parent, const QString& Text) {
        auto* l = SkinnedPart<TXspSkinStdLabel>(Parent, "", Skin);
        l->setText(Text);
        return l;
    };
    auto combo = [&](QWidget* Parent, const char* Name, const QStringList& Items) {
        auto* c = SkinnedPart<TXspSkinComboBox>(Parent, Name, Skin);
        c->addItems(Items);
        return c;
    };
    pnPixels = SkinnedPart<TXspSkinPanel>(this, "pnPixels", Skin);
    pnPixels->setToolTip(QStringLiteral("pixels"));
    // Created as a child of the dialog, but adding it to the panel's layout reparents it to
    // pnPixels, so disabling the panel disables this box too.
    ebPixWidth = spin("ebPixWidth", 1, 2147483647, 0);
    ebPixHeight = spin("ebPixHeight", 1, 2147483647, 0);
    // The entry index is stored directly as PixUnit, so the order must follow puPixels and
    // puPercent. The other unit lists are bound to their constants in the same way.
    cbPix = combo(pnPixels, "cbPix", {QStringLiteral("Pixels"), QStringLiteral("Per cent (%)")});
    lblPixelUnit = label(pnPixels, QStringLiteral("Pixels"));
    auto* pg = new QGridLayout(pnPixels);
    pg->addWidget(label(pnPixels, QStringLiteral("pixels")), 0, 0, 1, 3);
    pg->addWidget(label(pnPixels, QStringLiteral("Width:")), 1, 0);
    pg->addWidget(ebPixWidth, 1, 1);
    pg->addWidget(cbPix, 1, 2);
    pg->addWidget(label(pnPixels, QStringLiteral("Height:")), 2, 0);
    pg->addWidget(ebPixHeight, 2, 1);
    pg->addWidget(lblPixelUnit, 2, 2);

    pnImgSize = SkinnedPart<TXspSkinPanel>(this, "pnImgSize", Skin);
    // The minimum of 0.01 is the smallest positive value two decimals can show, which keeps zero
    // out of EditImgWidth and EditImgHeight.
    ebImgWidth = spin("ebImgWidth", 0.01, 1.7e308, 2);
    ebImgHeight = spin("ebImgHeight", 0.01, 1.7e308, 2);
    cbImg = combo(pnImgSize, "cbImg",
                  {QStringLiteral("inch"), QStringLiteral("cm"), QStringLiteral("mm"), QStringLiteral("Point"),
                   QStringLiteral("pica")});
    lblUnit = label(pnImgSize, QStringLiteral("Inch"));
    ebImgResolution = spin("ebImgResolution", 1, 2147483647, 2);
    cbImgResolution = combo(pnImgSize, "cbImgResolution", {QStringLiteral("pixels/inch"), QStringLiteral("pixels/cm")});
    auto* ig = new QGridLayout(pnImgSize);
    ig->addWidget(label(pnImgSize, QStringLiteral("Dimensions")), 0, 0, 1, 3);
    ig->addWidget(label(pnImgSize, QStringLiteral("Width:")), 1, 0);
    ig->addWidget(ebImgWidth, 1, 1);
    ig->addWidget(cbImg, 1, 2);
    ig->addWidget(label(pnImgSize, QStringLiteral("Height:")), 2, 0);
    ig->addWidget(ebImgHeight, 2, 1);
    ig->addWidget(lblUnit, 2, 2);
    ig->addWidget(label(pnImgSize, QStringLiteral("Resolution:")), 3, 0);
    ig->addWidget(ebImgResolution, 3, 1);
    ig->addWidget(cbImgResolution, 3, 2);

    cbInterpolate = combo(this, "cbInterpolate",
                          {QStringLiteral("Pixel repeat"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic")});
    // Matches the default of TResizeLogic::Method; the signal is not connected yet, so the two
    // must agree by hand.
    cbInterpolate->setCurrentIndex(2);
    chkAspectRatio = SkinnedPart<TXspSkinCheckRadioBox>(this, "chkAspectRatio", Skin);
    chkAspectRatio->setText(QStringLiteral("Keep aspect ratio"));
    chkAspectRatio->setChecked(true);
    chkRecalculate = SkinnedPart<TXspSkinCheckRadioBox>(this, "chkRecalculate", Skin);
    chkRecalculate->setText(QStringLiteral("Recalculate picture"));
    chkRecalculate->setChecked(true);
    btnOK = SkinnedPart<TXspSkinButton>(this, "btnOK", Skin);
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("&Help"));

    auto* method = new QHBoxLayout;
    method->addWidget(label(this, QStringLiteral("Method:")));
    method->addWidget(cbInterpolate);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pnPixels);
    main->addWidget(pnImgSize);
    main->addLayout(method);
    main->addWidget(chkAspectRatio);
    main->addWidget(chkRecalculate);
    main->addLayout(buttons);

    // Binds a box to its Edit method. The box itself is passed as the exception to RefreshBoxes,
    // so its text is not reformatted while the user is typing in it.
    auto typed = [this](QWidget* Box, auto Edit) {
        connect(static_cast<QDoubleSpinBox*>(Box), &QDoubleSpinBox::valueChanged, this, [this, Box, Edit](double V) {
            if (updating_)
                return;
            (logic_.*Edit)(V);
            RefreshBoxes(Box);
        });
    };
    typed(ebPixWidth, &TResizeLogic::EditPixWidth);
    typed(ebPixHeight, &TResizeLogic::EditPixHeight);
    typed(ebImgWidth, &TResizeLogic::EditImgWidth);
    typed(ebImgHeight, &TResizeLogic::EditImgHeight);
    typed(ebImgResolution, &TResizeLogic::EditResolution);
    // A unit change only alters how the stored pixels are shown; every box is rewritten, as none
    // is being typed in.
    connect(cbPix, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (updating_)
            return;
        logic_.PixUnit = I;
        RefreshBoxes();
    });
    connect(cbImg, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (updating_)
            return;
        logic_.ImgUnit = I;
        RefreshBoxes();
    });
    connect(cbImgResolution, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (updating_)
            return;
        logic_.ResUnit = I;
        RefreshBoxes();
    });
    // Needs no updating_ check, because RefreshBoxes does not touch this combo.
    connect(cbInterpolate, &QComboBox::currentIndexChanged, this, [this](int I) { logic_.Method = I; });
    connect(chkAspectRatio, &QCheckBox::toggled, this, [this](bool On) {
        if (updating_)
            return;
        logic_.SetKeepAspect(On);
        RefreshBoxes();
    });
    connect(chkRecalculate, &QCheckBox::toggled, this, [this](bool On) {
        if (updating_)
            return;
        logic_.SetRecalculate(On);
        // Without recalculation the pixel size is fixed, so the controls that only affect
        // resampling are disabled.
        for (QWidget* w : {static_cast<QWidget*>(pnPixels), static_cast<QWidget*>(cbInterpolate),
                           static_cast<QWidget*>(chkAspectRatio)})
            w->setEnabled(On);
        RefreshBoxes();
    });
    connect(btnOK, &QPushButton::clicked, this, &TResizeDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        modalResult_ = mrCancel;
        reject();
    });
    RefreshBoxes();
}

void TResizeDlg::SetGraphic(TKorGraphic* Graphic)
{
    // Only the pointer is kept, not ownership; the picture must outlive its use by OK.
    graphic_ = Graphic;
    logic_.SetGraphic(Graphic);
    RefreshBoxes();
}

void TResizeDlg::RefreshBoxes(QWidget* Except)
{
    // setValue, setDecimals and setCurrentIndex emit change signals. Without this flag, values
    // rounded for display would come back as edits and alter the stored ones.
    updating_ = true;
    auto put = [Except](TXspSkinSpinEdit* Box, double Value) {
        if (Box != Except)
            Box->setValue(Value);
    };
    // Set before the values are written; with no decimals 33.33 per cent would be rounded to 33.
    ebPixWidth->setDecimals(logic_.PixUnit == TResizeLogic::puPercent ? 2 : 0);
    ebPixHeight->setDecimals(logic_.PixUnit == TResizeLogic::puPercent ? 2 : 0);
    cbPix->setCurrentIndex(logic_.PixUnit);
    put(ebPixWidth, logic_.PixWidthBox());
    put(ebPixHeight, logic_.PixHeightBox());
    put(ebImgWidth, logic_.ImgWidthBox());
    put(ebImgHeight, logic_.ImgHeightBox());
    put(ebImgResolution, logic_.ResolutionBox());
    // Read after cbPix has been set, so the label names the current unit.
    lblPixelUnit->setText(cbPix->currentText());
    static const char* const units[] = {"Inch", "cm", "mm", "Punkt", "Pica"};
    lblUnit->setText(QLatin1String(units[std::clamp(logic_.ImgUnit, 0, 4)]));
    updating_ = false;
}

void TResizeDlg::btnOKClick()
{
    modalResult_ = logic_.Commit(graphic_);
    // Commit has already warned and reset the values; show them and keep the dialog open for
    // another try.
    if (modalResult_ == mrNone) {
        RefreshBoxes();
        return;
    }
    if (modalResult_ == mrOK)
        accept();
    else
        reject();
}
