/*
 * Builds the window that the print dialogs share and keeps its controls, layout and preview in
 * step. The first show runs Activate, which fills the dialog's controls, then the printer panel,
 * then computes the layout. Later changes of printer or options go through UpdateLayout, while
 * page buttons and resizing need only UpdatePreview. Two flags hold this together: loading_ mutes
 * handlers while controls are filled, and layouting_ stops a layout from starting another. A
 * derived dialog supplies the logic object and hands over its options with SetOptions.
 */
#include "app/dialogs/PrintForm.h"

#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin)
{
    auto* b = new TXspSkinButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Caption);
    b->setMinimumSize(75, 25);
    b->SetSkinData(Skin);
    return b;
}

} // namespace

TXspSkinStdLabel* PrintFormLabel(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin)
{
    auto* l = new TXspSkinStdLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    // Plain text keeps Qt from reading a printer's location or comment as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->SetSkinData(Skin);
    return l;
}

TXspSkinCheckRadioBox* PrintFormCheck(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin)
{
    auto* c = new TXspSkinCheckRadioBox(Parent);
    c->setObjectName(QLatin1String(Name));
    c->setText(Caption);
    c->SetSkinData(Skin);
    return c;
}

TXspSkinSpinEdit* PrintFormSpin(QWidget* Parent, const char* Name, double Min, double Max, int Decimals, TspSkinData* Skin)
{
    auto* s = new TXspSkinSpinEdit(Parent);
    s->setObjectName(QLatin1String(Name));
    // QDoubleSpinBox rounds its range to the current decimals, so these are set before the range.
    s->setDecimals(Decimals);
    s->setRange(Min, Max);
    s->SetSkinData(Skin);
    return s;
}

// Logic may be a member of the derived dialog and then is not constructed yet, so this constructor
// only stores the reference; logic_ is used in handlers that run later. skin_ must stay declared
// before ownSkin_, which is initialised from it.
TPrintForm::TPrintForm(QWidget* Owner, TspSkinData* Skin, TPrintLogic& Logic, const QString& Caption, int HelpContext,
                       bool NameLine)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      skin_(new TspSkinData), logic_(Logic), ownSkin_(skin_)
{
    setWindowTitle(Caption);
    // The skin is copied by storing and loading it, so the controls use the form's own object and
    // not the caller's.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }

    auto* printer = new QGroupBox(tr("Printer"), this);
    cbPrinter = new TXspSkinComboBox(printer);
    cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
    cbPrinter->SetSkinData(skin_);
    cbPrinter->Loaded();
    btnPrinterSettings = Button(printer, "btnPrinterSettings", tr("Settings..."), skin_);
    lblStatus = PrintFormLabel(printer, "lblStatus", QString(), skin_);
    lblType = PrintFormLabel(printer, "lblType", QString(), skin_);
    lblLocation = PrintFormLabel(printer, "lblLocation", QString(), skin_);
    lblComment = PrintFormLabel(printer, "lblComment", QString(), skin_);
    auto* grid = new QGridLayout(printer);
    if (NameLine)
        grid->addWidget(PrintFormLabel(printer, "lblName", tr("Name:"), skin_), 0, 0);
    grid->addWidget(cbPrinter, 0, 1);
    grid->addWidget(btnPrinterSettings, 0, 2);
    int row = 1;
    for (auto [caption, value] : {std::pair{tr("Status:"), lblStatus}, std::pair{tr("Type:"), lblType},
                                  std::pair{tr("Location:"), lblLocation}, std::pair{tr("Comment:"), lblComment}}) {
        grid->addWidget(PrintFormLabel(printer, "", caption, skin_), row, 0);
        // The row is raised only after the value is placed, so a caption and its value share a
        // line.
        grid->addWidget(value, row++, 1, 1, 2);
    }
    grid->setColumnStretch(1, 1);

    pnPreview = new TXspSkinPanel(this);
    pnPreview->setObjectName(QStringLiteral("pnPreview"));
    pnPreview->Caption = tr("Preview");
    pnPreview->SetSkinData(skin_);
    pbPreview = new TPrintPreviewPane(pnPreview);
    pbPreview->setObjectName(QStringLiteral("pbPreview"));
    auto navigation = [this](const char* name, QStyle::StandardPixmap icon) {
        TXspSkinButton* b = Button(pnPreview, name, QString(), skin_);
        b->setIcon(style()->standardIcon(icon));
        // Button asks for a minimum width of 75, which would conflict with the maximum of 25 set
        // next.
        b->setMinimumSize(25, 25);
        b->setMaximumWidth(25);
        return b;
    };
    btnFirstItem = navigation("btnFirstItem", QStyle::SP_MediaSkipBackward);
    btnPrevItem = navigation("btnPrevItem", QStyle::SP_MediaSeekBackward);
    btnNextItem = navigation("btnNextItem", QStyle::SP_MediaSeekForward);
    btnLastItem = navigation("btnLastItem", QStyle::SP_MediaSkipForward);
    lblPages = PrintFormLabel(pnPreview, "lblPages", tr("Pages"), skin_);
    auto* navigationRow = new QHBoxLayout;
    navigationRow->addWidget(btnFirstItem);
    navigationRow->addWidget(btnPrevItem);
    navigationRow->addWidget(lblPages, 1, Qt::AlignCenter);
    navigationRow->addWidget(btnNextItem);
    navigationRow->addWidget(btnLastItem);
    auto* previewColumn = new QVBoxLayout(pnPreview);
    previewColumn->setContentsMargins(4, 4, 4, 4);
    previewColumn->addWidget(pbPreview, 1);
    previewColumn->addLayout(navigationRow);

    btnPrint = Button(this, "btnPrint", tr("OK"), skin_);
    btnCancel = Button(this, "btnCancel", tr("Cancel"), skin_);
    btnHelp = Button(this, "btnHelp", tr("&Help"), skin_);
    btnPrint->setDefault(true);

    auto* left = new QVBoxLayout;
    optionsPlace_ = left;
    left->addWidget(printer);
    left->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(pnPreview, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
    resize(720, 480);

    connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loading_)
            return;
        // The printer is selected first because the layout is computed for the current printer's
        // page. The panel comes last, as it refills the very list that sent this signal.
        SelectPrinter(index);
        UpdateLayout();
        FillPrinterPart();
    });
    connect(btnPrinterSettings, &QPushButton::clicked, this, [this] {
        // Exceptions are caught inside the handler because Qt does not support throwing them
        // through its event loop.
        try {
            PrinterSettingsDone(ShowPrinterProperties(this));
        } catch (const Exception& e) {
            GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        }
    });
    // Moving to another page skips the layout on purpose: ComputeLayout in TPicturePrint would set
    // the page back.
    connect(btnFirstItem, &QPushButton::clicked, this, [this] { logic_.GoFirst(), UpdatePreview(); });
    connect(btnPrevItem, &QPushButton::clicked, this, [this] { logic_.GoPrev(), UpdatePreview(); });
    connect(btnNextItem, &QPushButton::clicked, this, [this] { logic_.GoNext(), UpdatePreview(); });
    connect(btnLastItem, &QPushButton::clicked, this, [this] { logic_.GoLast(), UpdatePreview(); });
    connect(btnPrint, &QPushButton::clicked, this, &TPrintForm::btnPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [HelpContext] { ShowHelpContext(HelpContext); });
}

// The skin is freed with the members, before QWidget deletes the child controls that were given
// it, so it is released here first. The derived dialog's members are already gone, so logic_ must
// not be used.
TPrintForm::~TPrintForm() { ReleaseOwnSkin(this); }

void TPrintForm::SetOptions(QWidget* Options)
{
    // The cast holds because the constructor stores a QVBoxLayout here. Index 0 places the options
    // above the printer panel.
    static_cast<QVBoxLayout*>(optionsPlace_)->insertWidget(0, Options);
    skin_->Bind(this);
}

void TPrintForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A window can be shown more than once; filling the controls again would discard the user's
    // choices.
    if (!activated_)
        Activate();
}

void TPrintForm::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    // Qt can send a resize before the first show, when no layout has been computed yet.
    if (activated_)
        UpdatePreview();
}

void TPrintForm::Activate()
{
    activated_ = true;
    // With the handlers muted, filling the controls leads to one layout at the end instead of one
    // for each change.
    loading_ = true;
    FillControls();
    loading_ = false;
    FillPrinterPart();
    UpdateLayout();
}

void TPrintForm::FillPrinterPart()
{
    const TPrinterPart part = ReadPrinterPart();
    // Clearing and refilling the list changes its index, which would otherwise select a printer.
    // The flag is plainly cleared afterwards and not restored, so calling this inside another
    // loading section would end that section early.
    loading_ = true;
    cbPrinter->clear();
    cbPrinter->addItems(part.Printers);
    cbPrinter->setCurrentIndex(part.Index);
    loading_ = false;
    cbPrinter->setEnabled(part.Installed);
    btnPrinterSettings->setEnabled(part.Installed);
    lblStatus->setText(part.Status);
    lblType->setText(part.Type);
    lblLocation->setText(part.Location);
    lblComment->setText(part.Comment);
}

void TPrintForm::UpdateLayout()
{
    // LayoutDone may change fields whose handlers call back into this method. Such an inner call
    // skips the layout and only refreshes the preview.
    if (!layouting_) {
        layouting_ = true;
        logic_.ComputeLayout();
        LayoutDone();
        layouting_ = false;
    }
    UpdatePreview();
}

void TPrintForm::UpdatePreview()
{
    btnPrint->setEnabled(logic_.OkEnabled());
    btnFirstItem->setEnabled(logic_.FirstEnabled());
    btnPrevItem->setEnabled(logic_.PrevEnabled());
    btnNextItem->setEnabled(logic_.NextEnabled());
    btnLastItem->setEnabled(logic_.LastEnabled());
    lblPages->setText(logic_.PageLabel());
    const QRect area = pbPreview->PreviewArea();
    // At least one pixel each way, so a collapsed pane does not ask for an empty picture.
    logic_.RenderPreview(std::max(area.width(), 1), std::max(area.height(), 1));
    pbPreview->Show(&logic_, lblPages->font(), lblPages->palette().color(QPalette::WindowText));
}

void TPrintForm::btnPrintClick()
{
    try {
        logic_.Print(this, skin_);
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
    // Reached after an error message too, so an accepted dialog does not tell the caller that
    // pages were printed.
    accept();
}
