/*
 * Builds a message box by hand and turns the user's choice into a small number.
 * CreateSkinnedMessageDialog expands the button set into widgets, picks the default and cancel
 * buttons, and then computes all positions from the measured text. A click goes through Answer to
 * done(), which ends exec() in SkinnedMessageDlgNotAgain; the help button is wired to a help call
 * and leaves the box open. The two simpler entry points end up in that same function.
 */
#include "controls/dialogs/SkinedMessageDlg.h"

#include "controls/base/XControls.h"
#include "controls/dialogs/DialogHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>

const char* const SDoNotAskAgain = "Do not ask again";

namespace {

// Indexed by type without an entry for type 4, so a type must be checked against mtConfirmation
// before the lookup.
const char* const TypeCaptions[4] = {"Warning", "Error", "Information", "Confirmation"};
// Indexed by the numeric value of the kind: the order here and in ButtonNames must match
// TMsgDlgBtn.
const char* const ButtonCaptions[MsgDlgBtnCount] = {"&Yes",    "OK",         "&No",        "Cancel",
                                                     "&Abort",  "&Retry",     "&Ignore",    "&Ignore All",
                                                     "&All",    "Yes to All", "No to All",  "&Help"};
const char* const ButtonNames[MsgDlgBtnCount] = {"Yes", "OK",  "No",       "Cancel",   "Abort",   "Retry",
                                                 "Ignore", "IgnoreAll", "All", "YesToAll", "NoToAll", "Help"};
// Cell of the message image list per type; type 4 has none.
const int TypeImages[5] = {2, 3, 0, 1, -1};
const QStyle::StandardPixmap TypeIcons[4] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                             QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};

constexpr int ButtonWidth = 73;
constexpr int ButtonHeight = 25;
constexpr int ButtonSpacing = 10;
constexpr int LabelLeft = 50;
constexpr int LabelTop = 15;
constexpr int IconSize = 32;

// Gives a null image for types above 3, and also when the list's cell is missing or empty; an
// existing list never falls back to the style's icon. TMessageImage paints nothing for a null
// image.
QImage TypeIcon(TXImageList* imageList, uint8_t type, const QWidget* form)
{
    if (type > mtConfirmation)
        return {};
    if (imageList) {
        std::unique_ptr<TKorGraphic> cell = imageList->GetImageGraphic(TypeImages[type], true);
        if (!cell || cell->GetEmpty())
            return {};
        QImage image(cell->GetWidth(), cell->GetHeight(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        cell->Draw(&p, image.rect());
        return image;
    }
    // The style's icon at the screen's density, so it needs no scaling.
    const qreal ratio = form->devicePixelRatioF();
    // At a ratio of 2 this asks for 64 x 64 device pixels, which are then painted into the 32 x 32
    // widget.
    return form->style()->standardIcon(TypeIcons[type], nullptr, form).pixmap(QSize(IconSize, IconSize), ratio).toImage();
}

// The main form's screen comes first because the box is placed relative to that form at the end of
// the build, and has no position of its own while it is being measured.
QScreen* ScreenOf(QWidget* form)
{
    if (QWidget* main = ApplicationMainForm())
        if (QScreen* s = main->screen())
            return s;
    return form->screen() ? form->screen() : QGuiApplication::primaryScreen();
}

} // namespace

int MsgDlgBtnResult(TMsgDlgBtn Kind)
{
    // Yes gives 1, OK 2, No 3 and NoToAll 11. Help recurses once and gives 2. Since no kind gives
    // 0, that value is free to mean closed without a button.
    return Kind == TMsgDlgBtn::Help ? MsgDlgBtnResult(TMsgDlgBtn::OK) : int(Kind) + 1;
}

QString MsgDlgTypeCaption(uint8_t Type)
{
    return Type <= mtConfirmation ? QString::fromLatin1(TypeCaptions[Type]) : ApplicationTitle();
}

QString MsgDlgButtonCaption(TMsgDlgBtn Kind)
{
    return QString::fromLatin1(ButtonCaptions[int(Kind)]);
}

// ---------------------------------------------------------------------------------------

TMessageImage::TMessageImage(QWidget* Parent) : QWidget(Parent) {}

void TMessageImage::SetPicture(const QImage& Picture)
{
    picture_ = Picture;
    update();
}

void TMessageImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
}

// ---------------------------------------------------------------------------------------

TSkinnedMessageForm::TSkinnedMessageForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
}

void TSkinnedMessageForm::Answer(int Result)
{
    // Set before done(), so that a close event arriving later does not replace the result with 0.
    // The flag is not cleared again, so a form object serves a single run.
    answered_ = true;
    done(Result);
}

// The keypad's Enter key carries KeypadModifier by itself, so that modifier is masked out before
// the test for none. Enter is consumed even without a usable default button, which keeps QDialog
// from choosing a button of its own.
void TSkinnedMessageForm::keyPressEvent(QKeyEvent* Event)
{
    // A focused button has taken Enter itself; elsewhere only the default button does.
    const bool enter = (Event->key() == Qt::Key_Return && Event->modifiers() == Qt::NoModifier) ||
                       (Event->key() == Qt::Key_Enter && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
    if (enter) {
        if (DefaultButton && DefaultButton->isEnabled())
            DefaultButton->click();
        return;
    }
    // Esc goes on to QDialog here, which calls the overridden reject().
    QDialog::keyPressEvent(Event);
}

void TSkinnedMessageForm::showEvent(QShowEvent* Event)
{
    // The dialog makes its first button the default when none is; a box without a default
    // button has none.
    if (!DefaultButton)
        for (TXspSkinButton* b : Buttons)
            b->setDefault(false);
    QDialog::showEvent(Event);
}

// QDialog::closeEvent is not called, because it would go through reject() and click the cancel
// button, giving that button's number instead of 0.
void TSkinnedMessageForm::closeEvent(QCloseEvent* Event)
{
    if (!answered_)
        Answer(0);
    Event->accept();
}

// Turns Esc into a click, so the answer is the cancel button's own number, for example 4 for
// Cancel or 3 for No. Without a cancel button the call does nothing and the box stays open.
void TSkinnedMessageForm::reject()
{
    if (CancelButton)
        CancelButton->click();
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<TSkinnedMessageForm> CreateSkinnedMessageDialog(TspSkinData* SkinData, TXImageList* ImageList,
                                                                const QString& Text, uint8_t Type,
                                                                TMsgDlgButtons Buttons, int FocusIndex,
                                                                uint8_t Options)
{
    auto form = std::make_unique<TSkinnedMessageForm>();
    TSkinnedMessageForm* f = form.get();
    f->setWindowTitle(MsgDlgTypeCaption(Type));

    QList<TMsgDlgBtn> kinds;
    // Scanning the bits upwards gives the left-to-right order. Yes, No and Cancel are bits 0, 2
    // and 3, so the set 0x0D yields those three kinds, and rowWidth becomes 3 * 73 + 2 * 10 = 239.
    // Bits 12 to 15 are ignored.
    for (int k = 0; k < MsgDlgBtnCount; ++k)
        if (Buttons & MsgDlgBtnBit(TMsgDlgBtn(k)))
            kinds << TMsgDlgBtn(k);
    const int n = int(kinds.size());
    const int rowWidth = n > 0 ? n * ButtonWidth + (n - 1) * ButtonSpacing : 0;

    f->Message = new TXspSkinStdLabel(f);
    f->Message->setObjectName(QStringLiteral("Message"));
    f->Message->setTextFormat(Qt::PlainText);
    f->Message->setText(Text);
    f->Message->SetSkinData(SkinData);

    f->Image = new TMessageImage(f);
    f->Image->setObjectName(QStringLiteral("Image"));

    for (TMsgDlgBtn kind : kinds) {
        auto* b = new TXspSkinButton(f);
        b->setObjectName(QString::fromLatin1(ButtonNames[int(kind)]));
        b->setText(MsgDlgButtonCaption(kind));
        b->setAutoDefault(true);
        b->SetSkinData(SkinData);
        f->Buttons << b;
        f->ButtonKinds << kind;
        const int result = MsgDlgBtnResult(kind);
        // The help handler reads HelpContext at click time, since the caller sets it only after
        // the box is built. The other buttons capture their answer by value.
        if (kind == TMsgDlgBtn::Help)
            QObject::connect(b, &QPushButton::clicked, f, [f] { ShowHelpContext(f->HelpContext); });
        else
            QObject::connect(b, &QPushButton::clicked, f, [f, result] { f->Answer(result); });
    }
    const auto find = [f](TMsgDlgBtn kind) -> TXspSkinButton* {
        const qsizetype i = f->ButtonKinds.indexOf(kind);
        return i >= 0 ? f->Buttons[i] : nullptr;
    };
    // The default is the first present of OK, Yes and Retry; cancel is the first of Cancel, No and
    // OK. A box with OK alone uses that button for both, so Esc answers 2. Abort, Retry and Ignore
    // give Retry as default and no cancel button.
    f->DefaultButton = find(TMsgDlgBtn::OK);
    if (!f->DefaultButton)
        f->DefaultButton = find(TMsgDlgBtn::Yes);
    if (!f->DefaultButton)
        f->DefaultButton = find(TMsgDlgBtn::Retry);
    f->CancelButton = find(TMsgDlgBtn::Cancel);
    if (!f->CancelButton)
        f->CancelButton = find(TMsgDlgBtn::No);
    if (!f->CancelButton)
        f->CancelButton = find(TMsgDlgBtn::OK);
    if (f->DefaultButton)
        f->DefaultButton->setDefault(true);

    if (Options & MsgDlgOptionNotAgain) {
        f->NotAgain = new TXspSkinCheckRadioBox(f);
        f->NotAgain->setObjectName(QStringLiteral("NotAgain"));
        f->NotAgain->setText(QString::fromLatin1(SDoNotAskAgain));
        f->NotAgain->SetSkinData(SkinData);
    }
    if (SkinData)
        SkinData->Bind(f);

    // Geometry, with the skin's fonts in place.
    f->Message->adjustSize();
    QSize label = f->Message->size();
    // The wider of the button row and the indented text decides, plus 40 for margins. With a row
    // of 239 and a text 150 wide this is max(239, 200) + 40 = 279.
    int clientWidth = std::max(rowWidth, LabelLeft + label.width()) + 40;
    const int frame = std::max(0, f->frameGeometry().width() - f->width());
    const int widest = ScreenOf(f)->availableGeometry().width() - frame;
    if (clientWidth > widest) {
        // Wider than the screen: the box takes the screen's width and the text wraps in it.
        clientWidth = widest;
        f->Message->setWordWrap(true);
        // Reverses the width formula above: a 1024 pixel client width leaves 934 for the text. The
        // lower bound of 1 keeps the width positive on a very narrow screen.
        const int labelWidth = std::max(1, clientWidth - 40 - LabelLeft);
        label = QSize(labelWidth, f->Message->heightForWidth(labelWidth));
    } else if (clientWidth < f->minimumWidth()) {
        clientWidth = f->minimumWidth();
    }
    f->Message->setGeometry(LabelLeft, LabelTop, label.width(), label.height());
    // Centres the icon on the text but never above 10. A text 60 high puts it at 15 + 30 - 16 =
    // 29; one 16 high would give 7 and is raised to 10.
    f->Image->setGeometry(5, std::max(10, LabelTop + label.height() / 2 - 16), IconSize, IconSize);
    f->Image->SetPicture(TypeIcon(ImageList, Type, f));

    int clientHeight = label.height() + 75;
    // A text 16 high gives a client height of 91 and buttons at 56, which is 25 below the text's
    // lower edge. Must be computed before the check box adds its height, or the buttons would move
    // down with it.
    const int buttonTop = clientHeight - ButtonHeight - 10;
    for (int i = 0; i < n; ++i)
        f->Buttons[i]->setGeometry((clientWidth - rowWidth) / 2 + i * (ButtonWidth + ButtonSpacing), buttonTop,
                                   ButtonWidth, ButtonHeight);
    if (f->NotAgain) {
        clientHeight += 30;
        const int h = f->NotAgain->sizeHint().height();
        f->NotAgain->setGeometry(5, clientHeight - h - 5, clientWidth - 10, h);
    }
    f->setFixedSize(clientWidth, clientHeight);
    // Counts shown buttons, not kinds: with Yes, No and Cancel, index 1 is No. An index out of
    // range sets no focus here.
    if (FocusIndex >= 0 && FocusIndex < n)
        f->Buttons[FocusIndex]->setFocus();
    CenterOnForm(f, ApplicationMainForm());
    return form;
}

uint8_t SkinnedMessageDlgNotAgain(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text,
                                  uint8_t Type, TMsgDlgButtons Buttons, int FocusIndex, int HelpContext,
                                  uint8_t& Options)
{
    std::unique_ptr<TSkinnedMessageForm> form =
        CreateSkinnedMessageDialog(SkinData, ImageList, Text, Type, Buttons, FocusIndex, Options);
    form->HelpContext = HelpContext;
    const uint8_t result = uint8_t(form->exec() & 0xFF);
    // The bit is only ever cleared here, whichever way the box was ended: 0x01 with an unticked
    // box becomes 0. If the bit was not set on entry, no check box was built and Options stays
    // unchanged.
    if (Options & MsgDlgOptionNotAgain) {
        auto* box = form->findChild<TXspSkinCheckRadioBox*>(QStringLiteral("NotAgain"));
        if (box && !box->isChecked())
            Options &= uint8_t(~MsgDlgOptionNotAgain);
    }
    return result;
}

uint8_t SkinnedMessageDlg(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text, uint8_t Type,
                          TMsgDlgButtons Buttons, int FocusIndex, int HelpContext)
{
    // Zero options leave out the check box, and the local variable absorbs the by-reference
    // result.
    uint8_t options = 0;
    return SkinnedMessageDlgNotAgain(SkinData, ImageList, Text, Type, Buttons, FocusIndex, HelpContext, options);
}

void SkinnedShowMessage(TspSkinData* SkinData, TXImageList* ImageList, const QString& Text)
{
    SkinnedMessageDlg(SkinData, ImageList, Text, mtInformation, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0);
}
