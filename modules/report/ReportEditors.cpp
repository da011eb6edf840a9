/*
 * Gives the report designer its editors for colours, pictures, maps and coordinates, and registers
 * them. A property editor reads its value as a Variant, shows it as text and stores it back, or
 * opens a dialog that does so. Dialogs hold the pending state in their own controls or in a copy,
 * and the callers write it back after the dialog was accepted. The modal calls go through
 * replaceable function objects, so another routine can take the place of exec.
 * RegisterReportEditors ties the editors to properties by kind, name and class, and has to run
 * before the designer can find them.
 */
#include "modules/report/ReportEditors.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "modules/report/KorReportProperties.h"
#include "platform/report/Report.h"
#include "platform/rtl/Classes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace ReportEditors {

using namespace platform::report;
using OrvelaReportObjects::TImageBase;
using OrvelaReportObjects::TKorMapView;

namespace {

// The swatch rectangles are computed from the row height and can come out with no or negative size
// in a very low row; those are skipped.
void FillSwatch(QPainter& Canvas, const QRect& Rect, TGPColor Color)
{
    if (Rect.width() <= 0 || Rect.height() <= 0)
        return;
    std::unique_ptr<TKorCanvas> canvas = KorReportObjects::detail::PixelCanvas(Canvas);
    TKorSolidBrush brush(Color);
    canvas->FillRectangle(&brush, TGPRect{Rect.x(), Rect.y(), Rect.width(), Rect.height()});
}

// No bytes means no picture, given back as null, which the form's SetPicture accepts.
std::unique_ptr<TKorGraphic> PictureFromBytes(const QByteArray& Bytes)
{
    return Bytes.isEmpty() ? nullptr : KorReportObjects::LoadPictureFromBytes(Bytes);
}

// Encodes a clone as PNG, whatever format the picture came from. A missing or empty picture gives
// no bytes, and the property then holds an empty text.
QByteArray PngBytes(TKorGraphic* Picture)
{
    if (!Picture || Picture->GetEmpty())
        return {};
    std::unique_ptr<TKorGraphic> copy = Picture->Clone();
    TMemoryStream stream;
    copy->SaveToStreamAs(&stream, ImageFormatPNG);
    return stream.Memory();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colours

uint32_t TKorGPColorProperty::ValueAsArgb() const
{
    // Read as 64 bits because an opaque colour exceeds the signed 32-bit range: 0xFFFF0000 is
    // 4294901760.
    return uint32_t(GetVariant().AsInt64());
}

void TKorGPColorProperty::StoreArgb(uint32_t Argb)
{
    // Widened without sign, so the stored number is never negative.
    SetVariant(Variant(int64_t(Argb)));
}

QString TKorGPColorProperty::Value() const
{
    return ColorToColorName(ValueAsArgb());
}

void TKorGPColorProperty::SetValue(const QString& Text)
{
    // The conversion's own error is replaced by one that names the text entered; the old value
    // stays, since storing comes after converting.
    try {
        StoreArgb(ColorNameToColor(Text));
    } catch (const Exception&) {
        throw EReportError(QStringLiteral("'%1' is not a valid colour").arg(Text));
    }
}

void TKorGPColorProperty::GetValues(QStringList& Values) const
{
    Values.clear();
    GetColorNames([&Values](const QString& Name) { Values << Name; });
}

bool TKorGPColorProperty::Edit()
{
    // ARGBToColor gives a Windows colour with red in the lowest byte, so the channels are picked
    // out in the order red, green, blue.
    QColor color = QColor::fromRgb(ARGBToColor(ValueAsArgb()) & 0xFF, (ARGBToColor(ValueAsArgb()) >> 8) & 0xFF,
                                   (ARGBToColor(ValueAsArgb()) >> 16) & 0xFF);
    // The colour dialog is a service supplied from outside. Without one, or when the user cancels,
    // the property is left unchanged.
    auto& pick = GlobalDesignerServices().PickColor;
    if (!pick || !pick(DialogParent(), color))
        return false;
    const QRgb rgb = color.rgb();
    // Packs the channels back with red lowest: orange with 255, 165, 0 becomes 0x00A5FF before it
    // is turned into ARGB.
    StoreArgb(ColorToARGB(uint32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16))));
    return true;
}

// The square in the property row: a row 18 high gives a side of 13, one pixel below the top and
// flush left.
QRect TKorGPColorProperty::RowSwatch(const QRect& Rect)
{
    const int side = Rect.height() - 5;
    return {Rect.left(), Rect.top() + 1, side, side};
}

// The square in the drop-down list, with two pixels free around it: an entry 16 high gives a side
// of 12.
QRect TKorGPColorProperty::EntrySwatch(const QRect& Rect)
{
    const int side = Rect.height() - 4;
    return {Rect.left() + 2, Rect.top() + 2, side, side};
}

void TKorGPColorProperty::OnDrawItem(QPainter& Canvas, const QRect& Rect) const
{
    FillSwatch(Canvas, RowSwatch(Rect), ValueAsArgb());
}

void TKorGPColorProperty::OnDrawLBItem(QPainter& Canvas, const QRect& Rect, const QString& Entry) const
{
    TGPColor color = 0;
    // An entry that is not a known colour name is left without a swatch.
    if (IdentToColorName(Entry, color))
        FillSwatch(Canvas, EntrySwatch(Rect), color);
}

// These properties hold a Windows colour, not ARGB. The value is converted on reading and back in
// StoreArgb, so names and swatches can work with ARGB.
uint32_t TKorColorProperty::ValueAsArgb() const
{
    const uint32_t value = uint32_t(GetVariant().AsInteger());
    // The engine's "no colour" has no ARGB form; it shows as its number.
    return value == ColorNone ? value : ColorToARGB(value);
}

void TKorColorProperty::StoreArgb(uint32_t Argb)
{
    SetVariant(Variant(int32_t(ARGBToColor(Argb))));
}

QString TKorColorProperty::Value() const
{
    return ColorToColorName(ValueAsArgb());
}

// Tries three readings in turn: a colour name, then the forms the template itself uses, then a
// number or other text the colour conversion knows. A name comes out as ARGB and passes through
// StoreArgb, while the other two give the property's own format and are stored directly.
void TKorColorProperty::SetValue(const QString& Text)
{
    TGPColor named = 0;
    if (IdentToColorName(Text, named)) {
        StoreArgb(named);
        return;
    }
    // The template's own forms ("#RRGGBB", "none") and numbers as Windows colours.
    try {
        // A failure here is no error yet; the empty handler lets the last attempt follow.
        SetVariant(PropertyFromText(Property(), Text));
        return;
    } catch (const Exception&) {
    }
    try {
        SetVariant(Variant(int32_t(ColorNameToColor(Text))));
    } catch (const Exception&) {
        throw EReportError(QStringLiteral("'%1' is not a valid colour").arg(Text));
    }
}

bool TKorColorProperty::Edit()
{
    const uint32_t value = uint32_t(GetVariant().AsInteger());
    // "No colour" has no channels to show, so the dialog starts from white. Cancelling keeps "no
    // colour"; accepting stores the picked colour in its place.
    QColor color = value == ColorNone ? QColor(Qt::white)
                                      : QColor::fromRgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    auto& pick = GlobalDesignerServices().PickColor;
    if (!pick || !pick(DialogParent(), color))
        return false;
    const QRgb rgb = color.rgb();
    // The property's own layout has red in the lowest byte, so no ARGB conversion is needed here.
    SetVariant(Variant(int32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16))));
    return true;
}

// ---------------------------------------------------------------------------------------
// The picture editor

TKorGraphicEditForm::TKorGraphicEditForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("KorGraphicEditForm"));
    setWindowTitle(QStringLiteral("Grafik"));
    resize(344, 339);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QToolBar(this);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setIconSize(QSize(16, 16));
    // The name serves as the visible text and, with "Action" appended, as the object name, such as
    // "LoadAction".
    const auto add = [&](const char* Name, auto Slot) {
        QAction* action = tools->addAction(QLatin1String(Name), this, Slot);
        action->setObjectName(QLatin1String(Name) + QStringLiteral("Action"));
    };
    add("Load", [this] { LoadClick(); });
    add("Copy", [this] { Copy(); });
    add("Paste", [this] { Paste(); });
    add("Clear", [this] { Clear(); });
    tools->addSeparator();
    add("Cancel", [this] { reject(); });
    add("OK", [this] { accept(); });
    layout->addWidget(tools);
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Base);
    scroll_->setAlignment(Qt::AlignCenter);
    image_ = new QLabel;
    image_->setObjectName(QStringLiteral("Image"));
    image_->setAlignment(Qt::AlignCenter);
    // The label is created without a parent because the scroll area takes ownership of it here.
    scroll_->setWidget(image_);
    // Lets the label fill the viewport, so that a small picture is centred in it.
    scroll_->setWidgetResizable(true);
    layout->addWidget(scroll_, 1);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);
    // Comes last, since it uses the label, the scroll area and the status bar.
    UpdateStatus();
}

TKorGraphicEditForm::~TKorGraphicEditForm() = default;

// The form edits a clone, so the caller's picture stays untouched and Cancel has nothing to undo.
// Null and an empty picture both become null. The const_cast is there because Clone is not a const
// method.
void TKorGraphicEditForm::SetPicture(const TKorGraphic* Picture)
{
    picture_ = Picture && !Picture->GetEmpty() ? const_cast<TKorGraphic*>(Picture)->Clone() : nullptr;
    UpdateStatus();
}

// The picture is fitted to the viewport, whose real size is known only once the form is laid out,
// so the fit made by SetPicture before showing is repeated here.
void TKorGraphicEditForm::showEvent(QShowEvent* Event)
{
    UpdateStatus();
    QDialog::showEvent(Event);
}

QString TKorGraphicEditForm::StatusText() const
{
    // A picture whose width is 0 is reported as empty too.
    if (!picture_ || picture_->GetEmpty() || picture_->GetWidth() == 0)
        return DesignerText(QStringLiteral("piEmpty"));
    return QStringLiteral("%1 x %2").arg(picture_->GetWidth()).arg(picture_->GetHeight());
}

void TKorGraphicEditForm::UpdateStatus()
{
    status_->showMessage(StatusText());
    if (!picture_ || picture_->GetEmpty()) {
        image_->setPixmap(QPixmap());
        return;
    }
    QImage shown;
    picture_->AssignTo(shown);
    // A picture of 1200 x 900 in a viewport of 300 x 300 is shown as 300 x 225; one of 100 x 80
    // stays as it is. This changes the display alone: picture_ and the size in the status bar keep
    // the full measure.
    const QSize area = scroll_->viewport()->size();
    // Stretched only when it does not fit.
    if (shown.width() > area.width() || shown.height() > area.height())
        shown = shown.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image_->setPixmap(QPixmap::fromImage(shown));
}

void TKorGraphicEditForm::LoadClick()
{
    TKorOpenGraphicDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The result is ignored: a file that cannot be loaded leaves the picture as it was.
    LoadFile(dialog.selectedFiles().front());
}

// Replaces the picture only after the file has been loaded completely and is not empty. On each
// false the old picture and its display remain.
bool TKorGraphicEditForm::LoadFile(const QString& FileName)
{
    if (!GetKorGraphicManager()->CanLoadFile(FileName))
        return false;
    std::unique_ptr<TKorGraphic> loaded;
    try {
        loaded = GetKorGraphicManager()->LoadGraphicFromFile(FileName, false);
    } catch (const Exception&) {
        return false;
    }
    if (!loaded || loaded->GetEmpty())
        return false;
    // Finishes the loading before the picture is taken over and drawn.
    loaded->CompleteLoading();
    picture_ = std::move(loaded);
    UpdateStatus();
    return true;
}

void TKorGraphicEditForm::Copy()
{
    if (!picture_ || picture_->GetEmpty())
        return;
    QImage image;
    picture_->AssignTo(image);
    QApplication::clipboard()->setImage(image);
}

void TKorGraphicEditForm::Paste()
{
    const QImage image = QApplication::clipboard()->image();
    // The clipboard may hold text or nothing; the current picture is then kept.
    if (image.isNull())
        return;
    // A pasted bitmap becomes a picture of the graphics engine.
    picture_ = TKorGraphic::CreateFromHBITMAP(image);
    UpdateStatus();
}

// Accepting the form after this gives the view or property no picture.
void TKorGraphicEditForm::Clear()
{
    picture_.reset();
    UpdateStatus();
}

// Returned by reference so that the routine can be exchanged. Both the component editor and the
// picture property run the form through it.
std::function<int(TKorGraphicEditForm&)>& TKorGraphicEditor::RunForm()
{
    static std::function<int(TKorGraphicEditForm&)> run = [](TKorGraphicEditForm& Form) { return Form.exec(); };
    return run;
}

bool TKorGraphicEditor::Edit(Component& Object, ReportDesigner* Designer)
{
    // Objects of other classes are refused, which reads like a cancelled edit to the caller.
    auto* view = dynamic_cast<KorReportObjects::TKorGraphicView*>(&Object);
    if (!view)
        return false;
    TKorGraphicEditForm form(Designer);
    form.SetPicture(view->Picture());
    if (RunForm()(form) != QDialog::Accepted)
        return false;
    view->SetPicture(form.Picture());
    return true;
}

QString TKorGraphicProperty::Value() const
{
    // Shows whether a picture is assigned, not which one; the value itself is a long Base64 text.
    return DesignerText(GetVariant().AsString().isEmpty() ? QStringLiteral("prNotAssigned") : QStringLiteral("prPict"));
}

bool TKorGraphicProperty::Edit()
{
    // The property holds the picture as Base64 text, where the component editor works on the
    // view's picture object directly.
    std::unique_ptr<TKorGraphic> current = PictureFromBytes(QByteArray::fromBase64(GetVariant().AsString().toLatin1()));
    TKorGraphicEditForm form(DialogParent());
    form.SetPicture(current.get());
    if (TKorGraphicEditor::RunForm()(form) != QDialog::Accepted)
        return false;
    // OK stores the picture as PNG even when nothing was changed, so a picture loaded in another
    // format is converted. An emptied form stores an empty text, which Value shows as not
    // assigned.
    SetVariant(Variant(QString::fromLatin1(PngBytes(form.Picture()).toBase64())));
    return true;
}

// ---------------------------------------------------------------------------------------
// Map views

QStringList PageGraphicNames(const Report& TheReport, const Component& Object)
{
    // The names are gathered while looking for the object, because its page is known only once it
    // is met. The list of a page without the object is thrown away, and an object found in no band
    // gives an empty list.
    for (const auto& page : TheReport.Pages) {
        QStringList names;
        bool here = false;
        for (Band* band : page->SortedBands())
            for (const auto& view : band->Objects) {
                here = here || view.get() == &Object;
                if (dynamic_cast<const KorReportObjects::TKorGraphicView*>(view.get()))
                    names << view->Name;
            }
        if (here)
            return names;
    }
    return {};
}

// The one modal call of both map dialogs, exchangeable like RunForm above.
std::function<int(QDialog&)>& RunMapDialog()
{
    static std::function<int(QDialog&)> run = [](QDialog& Dialog) { return Dialog.exec(); };
    return run;
}

namespace {

QSpinBox* SpinEdit(QWidget* Parent, const char* Name, int Min, int Max)
{
    auto* spin = new QSpinBox(Parent);
    spin->setObjectName(QLatin1String(Name));
    spin->setRange(Min, Max);
    return spin;
}

} // namespace

// Fills the controls from the view and changes nothing in it until Store is called. The view is
// held by reference and has to outlive the dialog.
TMapImagesDlg::TMapImagesDlg(TKorMapView& View, const QStringList& PageImages, bool WithSpacing, QWidget* Parent)
    : QDialog(Parent), view_(View), withSpacing_(WithSpacing)
{
    setObjectName(QStringLiteral("MapImagesDlg"));
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(369, 489);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Aufnahmen der aktuellen Seite"), this);
    auto* groupLayout = new QVBoxLayout(group);
    clbPageImages = new QListWidget(group);
    clbPageImages->setObjectName(QStringLiteral("clbPageImages"));
    groupLayout->addWidget(clbPageImages);
    layout->addWidget(group, 1);
    rbImgNone = new QRadioButton(QStringLiteral("Keine weiteren Aufnahmen einbeziehen"), this);
    rbImgNone->setObjectName(QStringLiteral("rbImgNone"));
    rbImgAll = new QRadioButton(QStringLiteral("Alle Aufnahmen der Präsentation"), this);
    rbImgAll->setObjectName(QStringLiteral("rbImgAll"));
    rbImgNext = new QRadioButton(QStringLiteral("Die nächsten "), this);
    rbImgNext->setObjectName(QStringLiteral("rbImgNext"));
    spNextImg = SpinEdit(this, "spNextImg", 1, 65535);
    spNextImg->setValue(1);
    layout->addWidget(rbImgNone);
    layout->addWidget(rbImgAll);
    auto* next = new QHBoxLayout;
    next->addWidget(rbImgNext);
    next->addWidget(spNextImg);
    next->addWidget(new QLabel(QStringLiteral("Aufnahmen der Präsentation"), this));
    next->addStretch();
    layout->addLayout(next);
    spSpaching = SpinEdit(this, "spSpaching", 0, 10000);
    spExpandMapSection = SpinEdit(this, "spExpandMapSection", 0, 10000000);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Abstand zum Rand:"), this), 0, 0);
    grid->addWidget(spSpaching, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Millimeter"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Kartenausschnitt erweitern:"), this), 1, 0);
    grid->addWidget(spExpandMapSection, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Meter"), this), 1, 2);
    layout->addLayout(grid);
    chkComplMap = new QCheckBox(QStringLiteral("Gesamte Karte anzeigen"), this);
    chkComplMap->setObjectName(QStringLiteral("chkComplMap"));
    chkShowMarker = new QCheckBox(QStringLiteral("Markierung anzeigen"), this);
    chkShowMarker->setObjectName(QStringLiteral("chkShowMarker"));
    chkShowCaption = new QCheckBox(QStringLiteral("Caption wenn möglich anzeigen"), this);
    chkShowCaption->setObjectName(QStringLiteral("chkShowCaption"));
    layout->addWidget(chkComplMap);
    layout->addWidget(chkShowMarker);
    layout->addWidget(chkShowCaption);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without spacing the two fields are disabled, not loaded below and not written by Store, so
    // the view keeps its values.
    if (!WithSpacing) {
        spSpaching->setEnabled(false);
        spExpandMapSection->setEnabled(false);
    }

    // The names on the page, those of Images checked.
    for (const QString& name : PageImages) {
        auto* item = new QListWidgetItem(name, clbPageImages);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Names are compared without regard to case. A name in Images that is not on this page
        // gets no entry in the list.
        item->setCheckState(View.Images.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    switch (View.ImageBase) {
    case TImageBase::ibAll: rbImgAll->setChecked(true); break;
    case TImageBase::ibNext: rbImgNext->setChecked(true); break;
    // A value other than "all" and "next" is shown as "none".
    default: rbImgNone->setChecked(true); break;
    }
    // ShowOptions is a set of bits, with one check box for each of the three flags read here.
    chkShowMarker->setChecked(View.ShowOptions & OrvelaReportObjects::soMarker);
    chkShowCaption->setChecked(View.ShowOptions & OrvelaReportObjects::soCaption);
    chkComplMap->setChecked(View.ShowOptions & OrvelaReportObjects::soCompleteMap);
    // The field clamps to its range of 1 to 65535, so a NextImages of 0 shows as 1 and is stored
    // as 1 on OK.
    spNextImg->setValue(View.NextImages);
    if (WithSpacing) {
        spSpaching->setValue(View.Spacing);
        spExpandMapSection->setValue(View.ExpandMapSection);
    }
}

// Writes the controls into the view. Images is replaced by the checked names in list order, and
// ShowOptions is built anew from the three check boxes.
void TMapImagesDlg::Store()
{
    QStringList images;
    for (int i = 0; i < clbPageImages->count(); ++i)
        if (clbPageImages->item(i)->checkState() == Qt::Checked)
            images << clbPageImages->item(i)->text();
    view_.Images = images;
    // The radio buttons share one parent and exclude each other, so "none" is what remains when
    // neither of the other two is checked.
    view_.ImageBase = rbImgAll->isChecked() ? TImageBase::ibAll : rbImgNext->isChecked() ? TImageBase::ibNext
                                                                                          : TImageBase::ibNone;
    // Kept even when "next" is not chosen, so the number is there again if the choice changes
    // later.
    view_.NextImages = spNextImg->value();
    if (withSpacing_) {
        view_.Spacing = spSpaching->value();
        view_.ExpandMapSection = spExpandMapSection->value();
    }
    view_.ShowOptions = uint8_t((chkShowMarker->isChecked() ? OrvelaReportObjects::soMarker : 0) |
                                (chkShowCaption->isChecked() ? OrvelaReportObjects::soCaption : 0) |
                                (chkComplMap->isChecked() ? OrvelaReportObjects::soCompleteMap : 0));
}

// True means that the view was changed. The view is written after the dialog was accepted, so a
// cancel leaves it alone.
bool EditMapImages(TKorMapView& View, const QStringList& PageImages, bool WithSpacing, QWidget* Parent)
{
    TMapImagesDlg dialog(View, PageImages, WithSpacing, Parent);
    if (RunMapDialog()(dialog) != QDialog::Accepted)
        return false;
    dialog.Store();
    return true;
}

bool TKorMapViewEditor::Edit(Component& Object, ReportDesigner* Designer)
{
    auto* view = dynamic_cast<TKorMapView*>(&Object);
    // The designer is needed because the names on the page come from its report.
    if (!view || !Designer)
        return false;
    return EditMapImages(*view, PageGraphicNames(Designer->TheReport(), *view), true, Designer);
}

bool TKorImagesProperty::Edit()
{
    auto* view = dynamic_cast<TKorMapView*>(TheComponent());
    if (!view || !Designer())
        return false;
    // The property editor leaves out the spacing fields; those are offered by the component
    // editor.
    if (!EditMapImages(*view, PageGraphicNames(Designer()->TheReport(), *view), false, DialogParent()))
        return false;
    // The dialog wrote straight into the view instead of through SetVariant, so the change has to
    // be reported here.
    Modified();
    return true;
}

TMapsDlg::TMapsDlg(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("MapsDlg"));
    setWindowTitle(QStringLiteral("Karte Festlegen"));
    resize(387, 363);
    auto* layout = new QVBoxLayout(this);
    auto* choice = new QGroupBox(QStringLiteral("Auswahl"), this);
    auto* choiceLayout = new QVBoxLayout(choice);
    ListBox1 = new QListWidget(choice);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    choiceLayout->addWidget(ListBox1);
    layout->addWidget(choice, 1);
    auto* mapGroup = new QGroupBox(QStringLiteral("Karte"), this);
    auto* mapLayout = new QVBoxLayout(mapGroup);
    Edit1 = new QLineEdit(mapGroup);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    mapLayout->addWidget(Edit1);
    layout->addWidget(mapGroup);
    auto* buttons = new QHBoxLayout;
    // Adds the button to the row at once, so the order of the calls is the order on screen, with
    // the stretch between the two pairs.
    const auto button = [&](const QString& Text, const char* Name) {
        auto* b = new QPushButton(Text, this);
        b->setObjectName(QLatin1String(Name));
        buttons->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("Hinzufügen"), "AddButton"), &QPushButton::clicked, this, [this] { Add(); });
    connect(button(QStringLiteral("Entfernen"), "RemoveButton"), &QPushButton::clicked, this, [this] { Remove(); });
    buttons->addStretch();
    connect(button(QStringLiteral("Ok"), "OkButton"), &QPushButton::clicked, this, &QDialog::accept);
    connect(button(QStringLiteral("Abbrechen"), "CancelButton"), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
    // Edit1 holds the choice that Store takes. A click copies the entry there, and a name can also
    // be typed without being in the list.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) { Edit1->setText(Item->text()); });
}

// False when nobody supplies the map names; the list is then left as it was. The two fixed entries
// must come first, as Remove and Store count on them being rows 0 and 1.
bool TMapsDlg::Fill()
{
    QStringList names;
    if (!OrvelaReportObjects::GetMapNames(names))
        return false;
    ListBox1->clear();
    ListBox1->addItem(OrvelaReportObjects::MapAutomatic);
    ListBox1->addItem(OrvelaReportObjects::MapAlwaysAsk);
    ListBox1->addItems(names);
    Edit1->clear();
    return true;
}

void TMapsDlg::Add()
{
    const QString text = Edit1->text();
    // The comparison is exact, so names that differ in case are both kept.
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->text() == text)
            return;
    ListBox1->addItem(text);
}

void TMapsDlg::Remove()
{
    const int row = ListBox1->currentRow();
    // Protects the two fixed entries, and also covers the -1 that currentRow gives without a
    // current entry. takeItem hands the entry over to the caller, who has to delete it.
    if (row >= 2)
        delete ListBox1->takeItem(row);
}

// Sets the view's map from the text field and saves the list for later use. The saved names start
// at row 2; with the fixed entries included, the next Fill would show those twice.
void TMapsDlg::Store(TKorMapView& View)
{
    View.Map = Edit1->text();
    QStringList names;
    for (int i = 2; i < ListBox1->count(); ++i)
        names << ListBox1->item(i)->text();
    OrvelaReportObjects::SetMapNames(names);
}

bool EditMap(TKorMapView& View, QWidget* Parent)
{
    // Both handlers answer only while a report output listens.
    QStringList probe;
    // The list just read is written back unchanged, which tests the second handler without
    // altering the names. The dialog would be of no use if either handler were silent.
    if (!OrvelaReportObjects::GetMapNames(probe) || !OrvelaReportObjects::SetMapNames(probe))
        return false;
    TMapsDlg dialog(Parent);
    if (!dialog.Fill())
        return false;
    if (RunMapDialog()(dialog) != QDialog::Accepted)
        return false;
    // Besides the view this also saves the list of names, so entries added or removed are lost on
    // a cancel.
    dialog.Store(View);
    return true;
}

bool TKorMapProperty::Edit()
{
    auto* view = dynamic_cast<TKorMapView*>(TheComponent());
    if (!view || !EditMap(*view, DialogParent()))
        return false;
    // As with the images, the view was written directly and the change must be announced.
    Modified();
    return true;
}

// ---------------------------------------------------------------------------------------
// Coordinates

void TKorDataFieldProperty::GetValues(QStringList& Values) const
{
    // Cleared first, so that a missing designer, dataset name or dataset gives an empty list.
    Values.clear();
    auto* view = dynamic_cast<View*>(TheComponent());
    if (!view || !Designer() || view->DataSetName.isEmpty())
        return;
    if (DataSet* set = Designer()->TheReport().FindDataSet(view->DataSetName))
        Values = platform::report::DesignFieldNames(*set);
}

namespace {

// Turns a one-dimensional array into texts. The bounds come from the array itself and the upper
// one is included: bounds 0 to 2 give three texts. Anything that is not an array gives an empty
// list.
QStringList ArrayTexts(const Variant& List)
{
    QStringList result;
    if (!List.IsArray())
        return result;
    const SafeArray& a = List.Array();
    for (int32_t i = a.LowBound(1); i <= a.HighBound(1); ++i)
        result << a.Get({i}).AsString();
    return result;
}

} // namespace

QStringList ProjectionNames()
{
    ICoordConv* conv = OrvelaReportObjects::SharedCoordConv();
    // Without a coordinate converter the drop-down list is empty instead of failing.
    if (!conv)
        return {};
    Variant list;
    conv->GetProjectionList(list);
    return ArrayTexts(list);
}

// The choices depend on the projection, which is passed on as the text stored in the view.
QStringList DatumNames(const QString& Projection)
{
    ICoordConv* conv = OrvelaReportObjects::SharedCoordConv();
    if (!conv)
        return {};
    Variant list;
    conv->GetDatumList(Projection, list);
    return ArrayTexts(list);
}

void TKorProjectionProperty::GetValues(QStringList& Values) const
{
    Values = ProjectionNames();
}

void TKorProjectionDateProperty::GetValues(QStringList& Values) const
{
    // Reads the projection of the view at the moment the list is asked for, so the offered values
    // follow a change of it.
    auto* view = dynamic_cast<OrvelaReportObjects::TKorCoordView*>(TheComponent());
    Values = view ? DatumNames(view->Projection) : QStringList();
}

// ---------------------------------------------------------------------------------------
// Open-picture dialog

TSilentPaintPanel::TSilentPaintPanel(QWidget* Parent) : QFrame(Parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setMidLineWidth(1);
}

// The picture is shared with the caller, and null shows the text instead. A failure of the picture
// before no longer counts for the new one.
void TSilentPaintPanel::SetPicture(std::shared_ptr<TKorGraphic> Picture)
{
    picture_ = std::move(Picture);
    failed_ = false;
    update();
}

// Drawn just while there is no picture to show.
void TSilentPaintPanel::SetText(const QString& Text)
{
    text_ = Text;
    update();
}

void TSilentPaintPanel::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    // The button is found by its object name among the direct children and kept in the upper right
    // corner. In the preview form the panel has no such button and nothing is moved.
    if (auto* button = findChild<QToolButton*>(QStringLiteral("PreviewButton"), Qt::FindDirectChildrenOnly))
        button->move(width() - button->width() - 2, 2);
}

void TSilentPaintPanel::mouseDoubleClickEvent(QMouseEvent*)
{
    if (DoubleClicked)
        DoubleClicked();
}

void TSilentPaintPanel::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // The hook is inside the block as well, so an error raised by it also ends in the message
    // text.
    try {
        if (BeforePaint)
            BeforePaint();
        if (picture_ && !picture_->GetEmpty()) {
            // The picture is scaled to fill the area as far as its proportions allow, small ones
            // being enlarged. With 100 x 50 in an area of 200 x 200 it is drawn 200 x 100,
            // starting 50 below the top.
            const QSize size = QSize(picture_->GetWidth(), picture_->GetHeight()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRect target(area.left() + (area.width() - size.width()) / 2,
                               area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
            picture_->Draw(&painter, target);
            failed_ = false;
            return;
        }
        painter.drawText(area, Qt::AlignCenter, text_);
    } catch (...) {
        // Painting never raises out of the panel.
        failed_ = true;
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Ungültiges Bild"));
    }
}

TKorOpenGraphicDialog::TKorOpenGraphicDialog(QWidget* Parent) : QFileDialog(Parent)
{
    setObjectName(QStringLiteral("KorOpenGraphicDialog"));
    // The preview is placed into the dialog's own layout further down, and a native dialog has no
    // such layout.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(DefaultFilter());

    picturePanel_ = new QWidget(this);
    picturePanel_->setObjectName(QStringLiteral("PicturePanel"));
    picturePanel_->setFixedWidth(200);
    picturePanel_->setMinimumHeight(169);
    auto* layout = new QVBoxLayout(picturePanel_);
    layout->setContentsMargins(6, 6, 6, 6);
    pictureLabel_ = new QLabel(QStringLiteral("Grafik:"), picturePanel_);
    pictureLabel_->setObjectName(QStringLiteral("PictureLabel"));
    layout->addWidget(pictureLabel_);
    paintPanel_ = new TSilentPaintPanel(picturePanel_);
    paintPanel_->setObjectName(QStringLiteral("PaintPanel"));
    layout->addWidget(paintPanel_, 1);
    // A child of the paint panel, not of the layout, so it floats over the picture. The panel's
    // resizeEvent finds it by the object name set next.
    previewButton_ = new QToolButton(paintPanel_);
    previewButton_->setObjectName(QStringLiteral("PreviewButton"));
    previewButton_->setFixedSize(22, 23);
    previewButton_->setToolTip(QStringLiteral("Vorschau"));
    previewButton_->setText(QStringLiteral("\u2315"));
    previewButton_->setEnabled(false);
    connect(previewButton_, &QToolButton::clicked, this, [this] { ShowPreview(); });
    paintPanel_->DoubleClicked = [this] { ShowPreview(); };
    // Adds the preview as a new last column over all rows of Qt's own grid. If the dialog uses
    // another layout, the panel is not placed in it.
    if (auto* grid = qobject_cast<QGridLayout*>(this->layout()))
        grid->addWidget(picturePanel_, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& File) { SelectionChanged(File); });
    ResetPicture();
}

QString TKorOpenGraphicDialog::DefaultFilter()
{
    QString filter;
    // Mask 2: the codecs that read.
    GetKorGraphicManager()->GetDialogFilterText(true, 2, filter);
    // The class library's "Text|*.a;*.b|..." becomes Qt's "Text (*.a *.b);;...".
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Texts and patterns alternate, so the list is read in pairs; a last part without a partner is
    // dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QString text = parts[i];
        // Qt takes the patterns from the parentheses, so a part in parentheses already in the text
        // is cut first: "Images (*.png;*.jpg)|*.png;*.jpg" becomes "Images (*.png *.jpg)". A text
        // that begins with a parenthesis is left whole.
        if (const qsizetype open = text.indexOf(u'('); open > 0)
            text = text.left(open).trimmed();
        entries << text + QStringLiteral(" (") + patterns.simplified() + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

// The state without a picture: the dialog and the panel both let go of the shared picture, and the
// preview button is disabled.
void TKorOpenGraphicDialog::ResetPicture()
{
    picture_.reset();
    paintPanel_->SetPicture(nullptr);
    pictureLabel_->setText(QStringLiteral("Grafik:"));
    previewButton_->setEnabled(false);
    paintPanel_->SetText(QStringLiteral("(Ohne)"));
}

void TKorOpenGraphicDialog::showEvent(QShowEvent* Event)
{
    QFileDialog::showEvent(Event);
    // The panel has its real width only now, so the button is put into its corner again.
    previewButton_->move(paintPanel_->width() - previewButton_->width() - 2, 2);
    ResetPicture();
    // Forgetting the last name lets the same file be loaded again when the dialog is reopened.
    remembered_.clear();
}

void TKorOpenGraphicDialog::hideEvent(QHideEvent* Event)
{
    QToolTip::hideText();
    QFileDialog::hideEvent(Event);
}

void TKorOpenGraphicDialog::SelectionChanged(const QString& FileName)
{
    // Qt can report the same file more than once; loading it again would be wasted work. The name
    // is remembered before loading, so a file that fails is not tried again either.
    if (FileName == remembered_)
        return;
    remembered_ = FileName;
    const QFileInfo info(FileName);
    std::unique_ptr<TKorGraphic> loaded;
    // The signal also comes for folders, which are not to be loaded.
    if (info.isFile() && info.isReadable()) {
        try {
            if (GetKorGraphicManager()->CanLoadFile(FileName)) {
                loaded = GetKorGraphicManager()->LoadGraphicFromFile(FileName, false);
                if (loaded)
                    loaded->CompleteLoading();
            }
        } catch (const Exception&) {
            // A damaged file is shown like no picture, with no message while the user is browsing.
            loaded.reset();
        }
    }
    if (!loaded || loaded->GetEmpty()) {
        ResetPicture();
        return;
    }
    picture_ = std::move(loaded);
    pictureLabel_->setText(QStringLiteral(" (%1x%2)").arg(picture_->GetWidth()).arg(picture_->GetHeight()));
    previewButton_->setEnabled(true);
    paintPanel_->SetText(QString());
    // Dialog and panel now share the picture, so it lives until both have let go of it.
    paintPanel_->SetPicture(picture_);
}

// The modal call of the preview window, exchangeable like the other two.
std::function<int(QDialog&)>& TKorOpenGraphicDialog::RunPreview()
{
    static std::function<int(QDialog&)> run = [](QDialog& Dialog) { return Dialog.exec(); };
    return run;
}

// Enlarges the form by what the picture needs beyond the panel plus 10 pixels, up to three
// quarters of the monitor. With a form of 300 x 300, a panel of 288 x 288, a picture of 800 x 600
// and a monitor of 1920 x 1080 this gives 822 x 622; a picture 4000 wide would stop at 1440. The
// form also shrinks for a small picture.
QSize TKorOpenGraphicDialog::PreviewClientSize(const QSize& FormClient, const QSize& Picture, const QSize& PanelClient,
                                               const QSize& Monitor)
{
    QSize size = FormClient;
    // A picture without width leaves the form at its own size.
    if (Picture.width() > 0) {
        size.setWidth(std::min(Monitor.width() * 3 / 4, FormClient.width() + Picture.width() - PanelClient.width() + 10));
        size.setHeight(
            std::min(Monitor.height() * 3 / 4, FormClient.height() + Picture.height() - PanelClient.height() + 10));
    }
    return size;
}

namespace {

class TPreviewForm : public QDialog {
public:
    explicit TPreviewForm(QWidget* Parent) : QDialog(Parent, Qt::Tool) {}

protected:
    void keyPressEvent(QKeyEvent* Event) override
    {
        if (Event->key() == Qt::Key_Escape) {
            reject();
            return;
        }
        QDialog::keyPressEvent(Event);
    }
};

} // namespace

void TKorOpenGraphicDialog::ShowPreview()
{
    // A double click on the empty panel ends here as well.
    if (!picture_)
        return;
    TPreviewForm form(this);
    form.setObjectName(QStringLiteral("PreviewForm"));
    form.setWindowTitle(QStringLiteral("Vorschau"));
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TSilentPaintPanel(&form);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setContentsMargins(5, 5, 5, 5);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    // The preview gets a clone, so it does not draw from the picture object that the dialog holds.
    panel->SetPicture(std::shared_ptr<TKorGraphic>(picture_->Clone()));
    layout->addWidget(panel);
    form.resize(300, 300);
    const QSize client = form.size();
    // The panel may have no usable size before the form is shown. The fallback of 288 is the
    // form's 300 less 12 for border and margins.
    const QSize panelClient = panel->contentsRect().size().isEmpty() ? QSize(300 - 12, 300 - 12)
                                                                     : panel->contentsRect().size();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Used when no screen can be found; the form is then not centred either.
    const QSize monitor = screen ? screen->geometry().size() : QSize(1024, 768);
    const QSize size = PreviewClientSize(client, QSize(picture_->GetWidth(), picture_->GetHeight()), panelClient, monitor);
    form.resize(size);
    if (screen)
        form.move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    // Records the computed size before the modal call, so it is available while the preview is
    // open.
    lastPreview_ = size;
    RunPreview()(form);
    QToolTip::hideText();
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// Tells ARGB colours from ordinary numbers by range and name: a property ending in "Color" with
// the signed range is not taken. The limit, 2 to the power of 32 less 1, is exact in a double, so
// comparing with == is reliable.
bool IsArgbProperty(const PropertyInfo& Property)
{
    // The module's ARGB colours are published as Cardinal values: the full unsigned range.
    return Property.Kind == PropertyKind::Integer && Property.Max == 4294967295.0 &&
           (Property.Name.endsWith(QLatin1String("Color")) || Property.Name.endsWith(QLatin1String(".Color")));
}

// The matchers get the class as a name, so descent is looked up in the global registry instead of
// by a cast.
bool IsA(const QString& ClassName, const char* Ancestor)
{
    return ObjectRegistry::Global().InheritsFrom(ClassName, QLatin1String(Ancestor));
}

} // namespace

// The first part works on the given registry and runs on each call. The second part registers
// editors in lists that take no registry, and so runs once per process.
void RegisterReportEditors(ObjectRegistry& Registry)
{
    // Makes the module's classes known before the designer entries below refer to them.
    OrvelaReportObjects::RegisterOrvelaReportObjects(Registry);
    // The designer's object list of the module.
    Registry.RemoveDesignerEntry(QStringLiteral("TfrxPictureView"));
    Registry.AddDesignerEntry({QStringLiteral("TKorGraphicView"), QStringLiteral("Grafik"), QStringLiteral("PICTURE")});
    Registry.AddDesignerEntry({QStringLiteral("TKorMapView"), QStringLiteral("Karte"), QStringLiteral("MAP")});
    Registry.AddDesignerEntry({QStringLiteral("TKorCoordView"), QStringLiteral("Koordinaten"), QStringLiteral("XY")});
    // The query is offered just in registries where its class has been registered.
    if (Registry.Find(QStringLiteral("TReportDBQuery")))
        Registry.AddDesignerEntry({QStringLiteral("TReportDBQuery"), QStringLiteral("ReportDBQuery"), QStringLiteral("QUERY")});

    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using F = PropertyEditorFactory;
    // Properties of kind Color hold Windows colours and get the converting editor; the ARGB
    // properties of kind Integer get the other one.
    RegisterPropertyEditor([](const QString&, const PropertyInfo& P) { return P.Kind == PropertyKind::Color; },
                           F([] { return std::make_unique<TKorColorProperty>(); }));
    RegisterPropertyEditor([](const QString&, const PropertyInfo& P) { return IsArgbProperty(P); },
                           F([] { return std::make_unique<TKorGPColorProperty>(); }));
    // Matches by kind and name alone, so it applies to a binary Picture property of any class,
    // while the map and coordinate editors below also test the class.
    RegisterPropertyEditor(
        [](const QString&, const PropertyInfo& P) { return P.Kind == PropertyKind::Binary && P.Name == u"Picture"; },
        F([] { return std::make_unique<TKorGraphicProperty>(); }));
    RegisterPropertyEditor([](const QString& C, const PropertyInfo& P) { return P.Name == u"Images" && IsA(C, "TKorMapView"); },
                           F([] { return std::make_unique<TKorImagesProperty>(); }));
    RegisterPropertyEditor([](const QString& C, const PropertyInfo& P) { return P.Name == u"Map" && IsA(C, "TKorMapView"); },
                           F([] { return std::make_unique<TKorMapProperty>(); }));
    RegisterPropertyEditor(
        [](const QString& C, const PropertyInfo& P) {
            return (P.Name == u"DataFieldLatitude" || P.Name == u"DataFieldLongitude") && IsA(C, "TKorCoordView");
        },
        F([] { return std::make_unique<TKorDataFieldProperty>(); }));
    RegisterPropertyEditor([](const QString& C, const PropertyInfo& P) { return P.Name == u"Projection" && IsA(C, "TKorCoordView"); },
                           F([] { return std::make_unique<TKorProjectionProperty>(); }));
    RegisterPropertyEditor(
        [](const QString& C, const PropertyInfo& P) { return P.Name == u"ProjectionDate" && IsA(C, "TKorCoordView"); },
        F([] { return std::make_unique<TKorProjectionDateProperty>(); }));
    RegisterComponentEditor(QStringLiteral("TKorGraphicView"), [] { return std::make_unique<TKorGraphicEditor>(); });
    RegisterComponentEditor(QStringLiteral("TKorMapView"), [] { return std::make_unique<TKorMapViewEditor>(); });
    // The views draw their placeholders while the designer shows them.
    GlobalDesignerServices().Designing = [](View& V, bool Designing) {
        // Views of other classes have no such flag and are passed over.
        if (auto* kor = dynamic_cast<KorReportObjects::TKorView*>(&V))
            kor->Designing = Designing;
    };
}

bool LoadDesignerTexts(const QString& Folder)
{
    // The separator is added here, so the folder is expected without one at its end. The result is
    // that of the loader.
    return DesignerTexts::Global().LoadFromFile(Folder + QStringLiteral("/OrvelaReport.lng"));
}

} // namespace ReportEditors
