/*
 * Shows the print dialog and hands its choices back to the caller. ExecutePrintDialog creates a
 * TPrintDialogLogic and a TDlgSkinedPrint that refers to it, runs the dialog and reads the logic
 * after OK. The widgets pass range, page text and navigation to the logic as they change, while
 * copies and collation are collected at OK. Printer data is read when the window first becomes
 * active, and again after a change of printer or its settings. While loading_ is set, the range
 * and printer handlers ignore changes the dialog makes itself.
 */
#include "modules/frame/SkinedPrintDlg.h"

#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/OwnSkin.h"
#include "controls/dialogs/WaitForm.h"
#include "model/DialogService.h"
#include "modules/frame/OutputModule.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

namespace {

// The form as designed: the left column with printer, range and copies, the preview group
// on the right, OK and Cancel below the left column. Without preview the form ends at the
// left column.
constexpr int ClientWidth = 770;
constexpr int ClientHeight = 417;
constexpr QRect PrinterRect(8, 8, 481, 161);
constexpr QRect RangeRect(8, 177, 300, 196);
constexpr QRect CopiesRect(316, 177, 173, 196);
constexpr QRect PreviewRect(497, 8, 265, 345);
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ButtonsTop = 384;
constexpr int NavigationSize = 25;
constexpr int NavigationGap = 8; // the buttons' lower edge to the group's lower edge
static_assert(PreviewRect.x() + PreviewRect.width() + 8 == ClientWidth, "the preview ends the form as designed");

// Button images of the settings and navigation buttons.
constexpr int ImageSettings = 86;
constexpr int ImageFirst = 87;
constexpr int ImagePrev = 12;
constexpr int ImageNext = 13;
constexpr int ImageLast = 88;

// Names the widget, gives it the skin if its type is a TXSkinClient, and returns it, so creation
// and naming fit in one expression. The test is made at compile time, so plain Qt widgets can pass
// through the same call.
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
    // Plain text keeps markup characters in a printer's location or comment as they are, instead
    // of having them interpreted.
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
    // Without an image list neither list nor index is set, so the default index -1 is never passed
    // on.
    if (Images) {
        b->SetImageList(Images);
        b->SetImageIndex(Image);
    }
    return b;
}

} // namespace

// Logic is kept by reference and must outlive the dialog. The form is first laid out without room
// for the preview; showEvent widens it when a preview is wanted. Initial values are set before the
// signals are connected, so filling the form does not run the handlers.
TDlgSkinedPrint::TDlgSkinedPrint(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages,
                                 const QString& Caption, TPrintDialogLogic& Logic)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("DlgSkinedPrint"));
    setWindowTitle(Caption);
    // The skin is copied by storing and loading it, so the dialog works on a TspSkinData of its
    // own. Without a Skin, the default-constructed one is used.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();

    gbPrinter = Named(new QGroupBox(QStringLiteral("Drucker"), this), "gbPrinter", skin);
    gbPrinter->setGeometry(PrinterRect);
    Label(gbPrinter, "lblName", QStringLiteral("Name:"), skin, QRect(12, 27, 80, 16));
    cbPrinter = Named(new TXspSkinComboBox(gbPrinter), "cbPrinter", skin);
    cbPrinter->setGeometry(96, 22, 338, 25);
    cbPrinter->Loaded();
    btnPrinterSettings = Button(gbPrinter, "btnPrinterSettings", QString(), skin, QRect(442, 22, 25, 25),
                                ButtonImages, ImageSettings);
    btnPrinterSettings->setToolTip(QStringLiteral("Einstellungen"));
    int row = 58;
    // The three arrays run in parallel, and the pointers to the label members let the loop fill
    // them. The rows lie at 58, 82, 106 and 130.
    TXspSkinStdLabel** values[] = {&lblStatus, &lblType, &lblLocation, &lblComment};
    const char* names[] = {"lblStatus", "lblType", "lblLocation", "lblComment"};
    const char* captions[] = {"Status:", "Typ:", "Standort:", "Kommentar:"};
    for (int i = 0; i < 4; ++i, row += 24) {
        Label(gbPrinter, "", QString::fromUtf8(captions[i]), skin, QRect(12, row, 82, 16));
        *values[i] = Label(gbPrinter, names[i], QString(), skin, QRect(96, row, 371, 16));
    }

    gbRange = Named(new QGroupBox(QStringLiteral("Druckbereich"), this), "gbRange", skin);
    gbRange->setGeometry(RangeRect);
    rbAll = Named(new QRadioButton(QStringLiteral("Alles"), gbRange), "rbAll", skin);
    rbAll->setGeometry(12, 24, 200, 20);
    rbCurrentPage = Named(new QRadioButton(QStringLiteral("Aktuelle Seite"), gbRange), "rbCurrentPage", skin);
    rbCurrentPage->setGeometry(12, 48, 200, 20);
    rbSelection = Named(new QRadioButton(QStringLiteral("Markierung"), gbRange), "rbSelection", skin);
    rbSelection->setGeometry(12, 72, 200, 20);
    rbPages = Named(new QRadioButton(QStringLiteral("Seiten:"), gbRange), "rbPages", skin);
    rbPages->setGeometry(12, 96, 80, 20);
    ebPages = Named(new QLineEdit(gbRange), "ebPages", skin);
    ebPages->setGeometry(96, 95, 192, 22);
    lblPagesNote = Label(gbRange, "lblPagesNote",
                         QStringLiteral("Einzelseiten müssen durch Semikola und Seitenbereiche durch Bindestriche "
                                        "getrennt werden, wie z.B.: 1; 3; 5-12"),
                         skin, QRect(12, 124, 276, 64));
    lblPagesNote->setWordWrap(true);
    lblPagesNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    gbCopies = Named(new QGroupBox(QStringLiteral("Exemplare"), this), "gbCopies", skin);
    gbCopies->setGeometry(CopiesRect);
    Label(gbCopies, "lblCopies", QStringLiteral("Anzahl:"), skin, QRect(12, 28, 60, 16));
    seCopies = Named(new TXspSkinSpinEdit(gbCopies), "seCopies", skin);
    seCopies->setDecimals(0);
    seCopies->setRange(MinPrintCopies, MaxPrintCopies);
    seCopies->MinValue = MinPrintCopies;
    seCopies->MaxValue = MaxPrintCopies;
    seCopies->SetValue(logic_.Copies());
    seCopies->setGeometry(76, 24, 85, 24);
    chkCollate = Named(new TXspSkinCheckRadioBox(gbCopies), "chkCollate", skin);
    chkCollate->setText(QStringLiteral("Sortieren"));
    chkCollate->setGeometry(12, 60, 150, 20);

    pnPrintPreview = Named(new TXspSkinPanel(this), "pnPrintPreview", skin);
    pnPrintPreview->Caption = QStringLiteral("Vorschau");
    pnPrintPreview->setGeometry(PreviewRect);
    // Works out as 345 - 8 - 25 = 312. PreviewArea later measures this gap from the placed button.
    const int navTop = PreviewRect.height() - NavigationGap - NavigationSize;
    btnFirstPage = Button(pnPrintPreview, "btnFirstPage", QString(), skin, QRect(8, navTop, 25, 25), ButtonImages,
                          ImageFirst);
    btnPrevPage = Button(pnPrintPreview, "btnPrevPage", QString(), skin, QRect(37, navTop, 25, 25), ButtonImages,
                         ImagePrev);
    btnNextPage = Button(pnPrintPreview, "btnNextPage", QString(), skin,
                         QRect(PreviewRect.width() - 62, navTop, 25, 25), ButtonImages, ImageNext);
    btnLastPage = Button(pnPrintPreview, "btnLastPage", QString(), skin,
                         QRect(PreviewRect.width() - 33, navTop, 25, 25), ButtonImages, ImageLast);
    lblPages = Label(pnPrintPreview, "lblPages", QString(), skin, QRect(66, navTop - 20, PreviewRect.width() - 132, 16));
    lblPages->setAlignment(Qt::AlignCenter);
    // Without a preview no paint handler is installed; the panel is still created, because other
    // methods use its buttons and label.
    if (logic_.Preview()) {
        pnPrintPreview->OnPaint = [this](QObject*, TRect) { PaintPreview(); };
    }

    // QRect::right() is x + width - 1, hence the added 1: 316 + 173 = 489. OK then starts at 333,
    // Cancel at 414, and the form is 497 wide.
    const int cancelRight = CopiesRect.right() + 1;
    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin,
                   QRect(cancelRight - 2 * ButtonWidth - 6, ButtonsTop, ButtonWidth, ButtonHeight));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Abbrechen"), skin,
                       QRect(cancelRight - ButtonWidth, ButtonsTop, ButtonWidth, ButtonHeight));
    setFixedSize(cancelRight + 8, ClientHeight);
    skin_->Bind(this);

    // The range as the caller gives it.
    for (int kind = prkAll; kind <= prkPages; ++kind) {
        QRadioButton* b = RangeButton(kind);
        b->setEnabled(logic_.RangeEnabled(kind));
        b->setVisible(logic_.RangeVisible(kind));
        // The caller's kind is checked even when its option bit is off and the button is disabled.
        if (kind == logic_.RangeKind())
            b->setChecked(true);
    }
    chkCollate->SetChecked(logic_.Collate());

    for (int kind = prkAll; kind <= prkPages; ++kind)
        connect(RangeButton(kind), &QRadioButton::toggled, this, [this, kind](bool on) {
            // A change of choice toggles two buttons, the old one off and the new one on; the new
            // one alone sets the kind.
            if (on && !loading_)
                logic_.SetRangeKind(kind);
        });
    // textEdited comes from the user's typing, not from setText. PagesTyped has already chosen the
    // kind, so loading_ keeps the toggled handler from setting it a second time.
    connect(ebPages, &QLineEdit::textEdited, this, GuardedHandler([this](const QString& text) {
                logic_.PagesTyped(text);
                loading_ = true;
                rbPages->setChecked(true);
                loading_ = false;
            }));
    connect(cbPrinter, &QComboBox::currentIndexChanged, this, GuardedHandler([this](int index) {
                // Refilling the list also changes the index, and clearing it gives -1; neither is
                // a choice by the user. Without this test FillPrinterPart would call itself again
                // through this handler.
                if (loading_ || index < 0)
                    return;
                SelectPrinter(index);
                FillPrinterPart();
                pnPrintPreview->update();
            }));
    connect(btnPrinterSettings, &QPushButton::clicked, this, GuardedHandler([this] {
                // The printer part is read again even when the settings were not confirmed; the
                // logic records a confirmation alone.
                logic_.PrinterSettingsDone(ShowPrinterProperties(this));
                FillPrinterPart();
                pnPrintPreview->update();
            }));
    // Builds the handler of one navigation button from the logic method it calls. The buttons and
    // label are brought up to date after the move, because they depend on the new page.
    auto navigate = [this](void (TPrintDialogLogic::*Go)()) {
        return GuardedHandler([this, Go] {
            (logic_.*Go)();
            UpdateNavigation();
            pnPrintPreview->update();
        });
    };
    connect(btnFirstPage, &QPushButton::clicked, this, navigate(&TPrintDialogLogic::GoFirst));
    connect(btnPrevPage, &QPushButton::clicked, this, navigate(&TPrintDialogLogic::GoPrev));
    connect(btnNextPage, &QPushButton::clicked, this, navigate(&TPrintDialogLogic::GoNext));
    connect(btnLastPage, &QPushButton::clicked, this, navigate(&TPrintDialogLogic::GoLast));
    // The choices must be in the logic before accept ends exec, as ExecutePrintDialog reads them
    // from there.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        TakeChoices();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The body runs while skin_ and the child widgets still exist. Afterwards skin_ goes first, and
// the children are deleted later by the QWidget destructor, so the skin has to be released here.
TDlgSkinedPrint::~TDlgSkinedPrint()
{
    ReleaseOwnSkin(this);
}

QRadioButton* TDlgSkinedPrint::RangeButton(int Kind) const
{
    switch (Kind) {
    case prkAll:
        return rbAll;
    case prkCurrentPage:
        return rbCurrentPage;
    case prkSelection:
        return rbSelection;
    // Stands for prkPages; a kind outside the range would end here too.
    default:
        return rbPages;
    }
}

// Sets the final layout on the first show; shown_ keeps a later show from moving the buttons
// again. With a preview the distance is 761 - 488 = 273, so OK moves from 333 to 606, Cancel from
// 414 to 687, and the form grows from 497 to 770, the designed width. Without one the panel is
// hidden and the form stays at 497.
void TDlgSkinedPrint::showEvent(QShowEvent* Event)
{
    if (!shown_) {
        shown_ = true;
        if (logic_.Preview()) {
            // OK and Cancel move under the preview's right edge, and the form grows by as much.
            const int distance = pnPrintPreview->geometry().right() - btnCancel->geometry().right();
            btnOK->move(btnOK->x() + distance, btnOK->y());
            btnCancel->move(btnCancel->x() + distance, btnCancel->y());
            setFixedSize(width() + distance, height());
        } else {
            pnPrintPreview->hide();
        }
        UpdateNavigation();
    }
    QDialog::showEvent(Event);
}

void TDlgSkinedPrint::changeEvent(QEvent* Event)
{
    QDialog::changeEvent(Event);
    // ActivationChange also arrives when the window loses activation, hence the isActiveWindow
    // test.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_)
        Activate();
}

void TDlgSkinedPrint::Activate()
{
    if (activated_)
        return;
    // Set before the printers are read, so that another activation change arriving meanwhile does
    // not start the reading again.
    activated_ = true;
    FillPrinterPart();
    UpdateNavigation();
    pnPrintPreview->update();
}

// Reads the printer data and shows it, with the list refilled from scratch. The reading comes
// before loading_ is set, so an error raised there leaves both the flag and the widgets as they
// were.
void TDlgSkinedPrint::FillPrinterPart()
{
    const TPrinterPart part = ReadPrinterPart();
    // Adding items to an empty combo box selects the first one and signals it. Without the flag,
    // the handler would pass that index to SelectPrinter and change the printer in use.
    loading_ = true;
    cbPrinter->clear();
    cbPrinter->addItems(part.Printers);
    cbPrinter->setCurrentIndex(part.Index);
    loading_ = false;
    lblStatus->setText(part.Status);
    lblType->setText(part.Type);
    lblLocation->setText(part.Location);
    lblComment->setText(part.Comment);
    UpdateNavigation();
}

// Must follow each change of page or printer. The buttons depend on the page numbers alone, while
// the label is also empty when no printer is installed, which is asked anew on each call.
void TDlgSkinedPrint::UpdateNavigation()
{
    btnFirstPage->setEnabled(logic_.FirstEnabled());
    btnPrevPage->setEnabled(logic_.PrevEnabled());
    btnNextPage->setEnabled(logic_.NextEnabled());
    btnLastPage->setEnabled(logic_.LastEnabled());
    lblPages->setText(logic_.PageLabel(PrinterInstalled()));
}

QRectF TDlgSkinedPrint::PreviewArea() const
{
    const TRect client = pnPrintPreview->AdjustedClientRect();
    const QRectF r(client.Left, client.Top, client.Right - client.Left, client.Bottom - client.Top);
    // Measured from the button as placed: 345 - (312 + 25) = 8, for which the gap term in the
    // logic's PreviewArea is zero.
    const int gap = pnPrintPreview->height() - (btnFirstPage->y() + btnFirstPage->height());
    return TPrintDialogLogic::PreviewArea(r, btnFirstPage->height(), lblPages->height(), gap);
}

// Paints the current page into the panel, called through its OnPaint. The conditions are tested
// before the wait cursor starts, so an early return needs no matching end.
void TDlgSkinedPrint::PaintPreview()
{
    if (!logic_.Preview() || !logic_.HasRenderer() || !PrinterInstalled())
        return;
    BeginWaitCursor();
    try {
        QPainter painter(pnPrintPreview);
        // Declared after the painter it draws through, so it is destroyed first. Both are gone
        // when the try block ends, before the cursor is restored or an error box opens.
        const std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateFromDC(&painter);
        logic_.Paint(*canvas, PreviewArea(), CurrentPrintPage());
    } catch (const Exception& e) {
        // The cursor is restored first, so that the error box does not appear under a wait cursor.
        EndWaitCursor();
        ShowDialogError(e.Message());
        return;
    }
    EndWaitCursor();
}

void TDlgSkinedPrint::TakeChoices()
{
    for (int kind = prkAll; kind <= prkPages; ++kind)
        if (RangeButton(kind)->isChecked())
            logic_.SetRangeKind(kind);
    // Takes the text from the edit itself, which also covers choosing the button without typing.
    // PagesTyped sets the kind again to the same value.
    if (logic_.RangeKind() == prkPages)
        logic_.PagesTyped(ebPages->text());
    // The spin box holds a floating-point value; it is rounded to a whole number, and SetCopies
    // limits it to the permitted range.
    logic_.SetCopies(int(std::lround(seCopies->value())));
    logic_.SetCollate(chkCollate->isChecked());
}

// Answers true after OK alone. RangeKind and Collate also supply the starting state, whereas the
// incoming Copies is not read and the dialog starts at 1. When there is no printer or the dialog
// is cancelled, the reference arguments keep their values except PageText, which is cleared in any
// case.
bool ExecutePrintDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* MessageImages,
                        const QString& Caption, int RangeOptions, int& RangeKind, QString& PageText, int& Copies,
                        bool& Collate, bool& SettingsChanged, int PageCount, bool Preview,
                        const TPageRenderEvent& Renderer, const QString& NoPrinterText)
{
    PageText.clear();
    if (!PrinterInstalled()) {
        // The box comes through the module's dialog service, in the host's design with the
        // host's message icons (MessageImages).
        GetDialogService().MessageBox(NoPrinterText, mdtError, mbOK, 0, 0);
        return false;
    }
    // Created before the dialog and so destroyed after it, as the dialog holds a reference to it.
    TPrintDialogLogic logic(RangeOptions, RangeKind, Collate, PageCount, Preview, Renderer);
    TDlgSkinedPrint dialog(Owner, Skin, ButtonImages, Caption, logic);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    RangeKind = logic.RangeKind();
    // The logic keeps typed text even when another range is chosen afterwards, so it is handed out
    // for prkPages alone.
    if (RangeKind == prkPages)
        PageText = logic.PageText();
    Copies = logic.Copies();
    Collate = logic.Collate();
    // Overwrites the caller's value, with false if no printer settings were confirmed in this run.
    // A confirmation followed by Cancel is not reported.
    SettingsChanged = logic.SettingsChanged();
    return true;
}
