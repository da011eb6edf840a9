/*
 * Previews a free rotation on a reduced copy of a picture and rotates the picture itself only on
 * OK. SetGraphic builds the reduced base, SetAngle derives a rotated copy from it, and
 * TRotatePreview paints that copy from the TRotateLogic it shares with the dialog. Changing the
 * angle or method rebuilds the copy and requests a repaint. Commit then applies the same angle and
 * method to the target.
 */
#include "app/dialogs/DlgRotate.h"

#include "app/dialogs/SkinnedParts.h"
#include "model/DialogService.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QRect TRotateLogic::FitInto(QSize Picture, QSize Client)
{
    if (Picture.isEmpty() || Client.isEmpty())
        return {};
    // Fits by width first and switches to the height if that would overflow. A 400 x 300 picture
    // in 200 x 100 starts at 0.5, giving a height of 150, so the scale becomes 1/3 and the result
    // is 133 x 100 at x = 33. Smaller pictures are enlarged.
    double scale = double(Client.width()) / Picture.width();
    if (Picture.height() * scale > Client.height())
        scale = double(Client.height()) / Picture.height();
    // Very narrow pictures could round to zero: 1000 x 1 in 100 x 100 gives a height of 0.1, which
    // is raised to 1.
    const int w = std::max(1, int(std::lround(Picture.width() * scale)));
    const int h = std::max(1, int(std::lround(Picture.height() * scale)));
    return QRect((Client.width() - w) / 2, (Client.height() - h) / 2, w, h);
}

void TRotateLogic::SetGraphic(TKorGraphic* Graphic, QSize ClientSize)
{
    target_ = Graphic;
    // Both previews are dropped before the early returns, so a null or empty picture does not
    // leave the previous one on display.
    base_.reset();
    rotated_.reset();
    if (!Graphic || Graphic->GetEmpty())
        return;
    const QRect fit = FitInto(QSize(Graphic->GetWidth(), Graphic->GetHeight()), ClientSize);
    if (fit.isEmpty())
        return;
    // The picture as displayed, its filters applied.
    auto shown = TKorGraphic::CreateFromImage(Graphic->ImageHandle(), false);
    // Reduced to the display size, so each angle change rotates a small picture instead of the
    // full one.
    base_ = shown->GetThumbnail(fit.width(), fit.height(), true);
    // Reapplies the current angle, which is kept when the picture changes.
    SetAngle(Angle);
}

void TRotateLogic::SetAngle(float Value)
{
    // Stored even without a base, since Commit reads Angle and not the preview.
    Angle = std::clamp(Value, -359.0f, 359.0f);
    if (!base_)
        return;
    // Starting from the base keeps rotations from adding up: 10 followed by 20 shows 20 degrees,
    // not 30, and resampling losses do not accumulate.
    rotated_ = base_->Clone();
    rotated_->SetInterpolationMode(InterpolationForMethod(Method));
    if (Angle != 0)
        rotated_->Rotate(Angle);
}

QRect TRotateLogic::PreviewRect(QSize ClientSize) const
{
    if (!rotated_)
        return {};
    // Uses the size of the rotated copy, not the base, so a copy enlarged by the rotation is
    // scaled down to fit.
    return FitInto(QSize(rotated_->GetWidth(), rotated_->GetHeight()), ClientSize);
}

int TRotateLogic::Commit()
{
    if (!target_)
        return mrNone;
    // Set before the angle test, so the target takes on the chosen method even when the result is
    // mrCancel.
    target_->SetInterpolationMode(InterpolationForMethod(Method));
    if (Angle == 0)
        return mrCancel;
    target_->Rotate(Angle);
    return mrOK;
}

void TRotatePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Without a preview the area stays black. The rectangle is computed from the current widget
    // size, so resizing the window needs no new base.
    if (TKorGraphic* preview = logic_.Preview())
        preview->Draw(&painter, logic_.PreviewRect(size()));
}

TRotateDlg::TRotateDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("RotateDlg"));
    setWindowTitle(QStringLiteral("Rotate Picture"));
    auto* preview = new QGroupBox(QStringLiteral("Preview"), this);
    // The widget holds a reference to logic_, so the handlers below only have to change the logic
    // and call update().
    imgPreview = new TRotatePreview(logic_, preview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setMinimumSize(240, 180);
    (new QVBoxLayout(preview))->addWidget(imgPreview);

    auto* settings = new QGroupBox(QStringLiteral("Settings"), this);
    ebAngle = SkinnedPart<TXspSkinSpinEdit>(settings, "ebAngle", Skin);
    // The same limits as the clamp in SetAngle, so box and logic do not drift apart.
    ebAngle->setRange(-359, 359);
    ebAngle->setSingleStep(1);
    ebAngle->setDecimals(1);
    cbInterpolate = SkinnedPart<TXspSkinComboBox>(settings, "cbInterpolate", Skin);
    cbInterpolate->addItems({QStringLiteral("Pixel repeat"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic")});
    cbInterpolate->setCurrentIndex(2);
    auto label = [&](const QString& Text) {
        auto* l = SkinnedPart<TXspSkinStdLabel>(settings, "", Skin);
        l->setText(Text);
        return l;
    };
    auto* sl = new QHBoxLayout(settings);
    sl->addWidget(label(QStringLiteral("Angle:")));
    sl->addWidget(ebAngle);
    sl->addWidget(label(QStringLiteral("Degrees")));
    sl->addSpacing(12);
    sl->addWidget(label(QStringLiteral("Method:")));
    sl->addWidget(cbInterpolate);
    sl->addStretch();

    btnCommit = SkinnedPart<TXspSkinButton>(this, "btnCommit", Skin);
    btnCommit->setText(QStringLiteral("OK"));
    btnCommit->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("&Help"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCommit);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(preview, 1);
    main->addWidget(settings);
    main->addLayout(buttons);

    connect(ebAngle, &QDoubleSpinBox::valueChanged, this, [this](double V) {
        logic_.SetAngle(float(V));
        imgPreview->update();
    });
    connect(cbInterpolate, &QComboBox::currentIndexChanged, this, [this](int I) {
        logic_.Method = I;
        // Same angle again, to rebuild the rotated copy with the new method.
        logic_.SetAngle(logic_.Angle);
        imgPreview->update();
    });
    connect(btnCommit, &QPushButton::clicked, this, &TRotateDlg::btnCommitClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        modalResult_ = mrCancel;
        reject();
    });
}

void TRotateDlg::SetGraphic(TKorGraphic* Graphic)
{
    ensurePolished();
    QSize client = imgPreview->size();
    // If either side is below the minimum, the minimum size of 240 x 180 is used, so the base is
    // not built for a tiny area.
    if (client.width() < imgPreview->minimumWidth() || client.height() < imgPreview->minimumHeight())
        client = imgPreview->minimumSize();
    logic_.SetGraphic(Graphic, client);
    imgPreview->update();
}

void TRotateDlg::btnCommitClick()
{
    modalResult_ = logic_.Commit();
    // No target was set, so the dialog stays open. An angle of 0 gives mrCancel and closes as
    // rejected.
    if (modalResult_ == mrNone)
        return;
    if (modalResult_ == mrOK)
        accept();
    else
        reject();
}
