/*
 * Provides two property dialogs, one for a presentation and one for its cover page, each a form
 * over a logic object that it refers to but does not own. The presentation logic locks its object
 * when shown, keeps edited texts in its own fields and writes them on OK. The cover logic takes no
 * lock: it loads a configuration, applies every edit to that copy and stores it as a whole on OK.
 * After each edit the cover form calls Refresh, which brings the controls back in line with the
 * configuration, so Load has to run before the form is built.
 */
#include "app/dialogs/EditCoverDlg.h"

#include "app/dialogs/DialogButtons.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/DialogHelpers.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const SNoFileSelected = "[No file selected]";

QPushButton* DeleteButton()
{
    auto* button = new QPushButton(QStringLiteral("X"));
    button->setToolTip(QStringLiteral("Delete"));
    return button;
}

QString FileLabel(const QString& File, QLabel* Label)
{
    // A label of 20 pixels or less is taken as not yet laid out, and 220 is used instead, the
    // minimum width that the cover form gives its labels. A label 300 pixels wide has its name
    // fitted to 300.
    return File.isEmpty() ? QString::fromLatin1(SNoFileSelected)
                          : MinimizeName(File, Label->fontMetrics(), Label->width() > 20 ? Label->width() : 220);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Presentation properties

TEditCompositionLogic::TEditCompositionLogic(IOrvelaDatabase* Album, IOrvelaComposition* Composition)
    : album_(Album), composition_(Composition)
{
}

TEditCompositionLogic::~TEditCompositionLogic()
{
    // Releases the lock if the dialog went away without passing through done.
    Close();
}

void TEditCompositionLogic::Show()
{
    readOnly_ = album_->IsReadOnly();
    // Show runs each time the dialog is shown, so the flag keeps a second call from locking again.
    // A read-only album needs no lock because Ok writes nothing to it.
    if (!readOnly_ && !locked_) {
        composition_->Lock();
        locked_ = true;
    }
    Name = VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Name")));
    Description = VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Description")));
}

void TEditCompositionLogic::Ok()
{
    if (readOnly_)
        return;
    album_->BeginUpdate();
    try {
        // Cut here as well as in the form, so the length limits hold for any caller that sets the
        // fields directly.
        composition_->SetAttribute(QStringLiteral("Name"), TextToValueLocal(Name.left(128), vxString));
        composition_->SetAttribute(QStringLiteral("Description"), TextToValueLocal(Description.left(1024), vxString));
    } catch (...) {
        // The update is ended on failure too, since an open BeginUpdate would outlast this call;
        // the error then goes on to the caller.
        album_->EndUpdate();
        throw;
    }
    album_->EndUpdate();
}

void TEditCompositionLogic::Close()
{
    if (!locked_)
        return;
    // Cleared first, so that neither a repeated Close nor an Unlock that throws leads to a second
    // unlock.
    locked_ = false;
    composition_->Unlock();
}

TEditCompositionDlg::TEditCompositionDlg(TEditCompositionLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("EditCompositionDlg"));
    setWindowTitle(QStringLiteral("Properties"));
    auto* top = new QHBoxLayout;
    auto* common = new QPushButton(QStringLiteral("Common"));
    common->setCheckable(true);
    common->setChecked(true);
    auto* bar = new QVBoxLayout;
    bar->addWidget(common);
    bar->addStretch();
    top->addLayout(bar);
    pnEigenschaften = new QGroupBox(QStringLiteral("Properties"));
    auto* form = new QFormLayout(pnEigenschaften);
    txtEigenName = new QLineEdit;
    txtEigenName->setMaxLength(128);
    form->addRow(QStringLiteral("&Name:"), txtEigenName);
    txtEigenDescr = new QPlainTextEdit;
    txtEigenDescr->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    form->addRow(QStringLiteral("&Description:"), txtEigenDescr);
    top->addWidget(pnEigenschaften, 1);
    QHBoxLayout* buttons = DialogButtonRow(this, btnOk, btnCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(buttons);
    resize(440, 300);
    // Keeps the logic's name current with each keystroke, because OkEnabled judges that field and
    // not the control.
    connect(txtEigenName, &QLineEdit::textChanged, this, [this](const QString& Text) {
        logic_.Name = Text;
        UpdateStates();
    });
    connect(txtEigenDescr, &QPlainTextEdit::textChanged, this, [this] {
        logic_.Description = txtEigenDescr->toPlainText().left(1024);
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        logic_.Ok();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEditCompositionDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    logic_.Show();
    // A copy, because filling the editor fires textChanged, whose handler assigns
    // logic_.Description while setPlainText is still working with its argument.
    const QString description = logic_.Description;
    txtEigenName->setText(logic_.Name);
    txtEigenDescr->setPlainText(description);
    // Needed even though the name handler calls it: setting an empty name on an empty field emits
    // no signal, and the button would keep its old state.
    UpdateStates();
}

void TEditCompositionDlg::UpdateStates()
{
    // On a read-only album only the input group is disabled. OK stays available for a non-empty
    // name and then closes the dialog without writing, since Ok returns early.
    pnEigenschaften->setEnabled(!logic_.ReadOnly());
    btnOk->setEnabled(logic_.OkEnabled());
}

void TEditCompositionDlg::done(int Result)
{
    // Reached from OK and Cancel alike, so the lock ends with the dialog and not only when the
    // logic object is destroyed.
    logic_.Close();
    QDialog::done(Result);
}

// ---------------------------------------------------------------------------------------
// Cover editor

TEditCoverLogic::TEditCoverLogic(IOrvelaDatabase* Album, IOrvelaCompositionItem* Item,
                                 TPresentationEditServices& Services)
    : album_(Album), item_(Item), services_(Services)
{
}

void TEditCoverLogic::Load()
{
    readOnly_ = album_->IsReadOnly();
    // Until this has run config_ is empty, and Config as well as the editing methods below would
    // dereference a null pointer.
    config_ = std::make_unique<TCoverConfig>(item_->GetConfig(CoverConfigKey), ctNone);
}

void TEditCoverLogic::SetTitle(const QString& Text)
{
    config_->SetTitle(Text.left(128));
}

void TEditCoverLogic::SetDescription(const QString& Text)
{
    // The form's editor has no limit of its own. If 1030 characters are entered, 1024 are passed
    // on, and the following Refresh finds a difference and puts the shortened text back into the
    // editor.
    config_->SetDescription(Text.left(1024));
}

void TEditCoverLogic::SelectAudio(const QString& Filter)
{
    const QString file = services_.OpenFile(QStringLiteral("Open audio file"), Filter);
    // An empty name means that no file was chosen, and the present one is kept; removing it is
    // left to ClearAudio.
    if (!file.isEmpty())
        config_->SetAudioFile(file);
}

void TEditCoverLogic::ClearAudio()
{
    config_->SetAudioFile(QString());
}

void TEditCoverLogic::SelectPicture(const QString& Filter)
{
    const QString file = services_.OpenFile(QStringLiteral("Open picture file"), Filter);
    if (file.isEmpty())
        return;
    config_->SetImageFile(file);
    // File and content type are changed together, here and in ClearPicture, so that the type does
    // not claim an image when there is no file.
    config_->SetContentType(ctImageFile);
}

void TEditCoverLogic::ClearPicture()
{
    config_->SetImageFile(QString());
    config_->SetContentType(ctNone);
}

void TEditCoverLogic::AssignCoords()
{
    double latitude = CoordinateNumber(config_->Latitude);
    double longitude = CoordinateNumber(config_->Longitude);
    // The service edits the two local numbers, so a cancelled dialog leaves the configuration
    // untouched.
    if (!services_.EditCoords(QStringLiteral("Change coordinates"), latitude, longitude))
        return;
    config_->SetLatitude(CoordinateValue(latitude));
    config_->SetLongitude(CoordinateValue(longitude));
}

void TEditCoverLogic::ClearCoords()
{
    // Null marks the position as absent, which a number could not do because 0 is a valid
    // coordinate.
    config_->SetLatitude(Variant::Null());
    config_->SetLongitude(Variant::Null());
}

QString TEditCoverLogic::CoordsText() const
{
    return CoordinatesText(config_->Latitude, config_->Longitude);
}

void TEditCoverLogic::Ok()
{
    if (!readOnly_)
        item_->SetConfig(CoverConfigKey, config_->GetAsXML());
}

TEditCoverDlg::TEditCoverDlg(TEditCoverLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("EditCoverDlg"));
    setWindowTitle(QStringLiteral("Cover Properties"));
    grpCoverContent = new QGroupBox(QStringLiteral("Content"));
    auto* form = new QFormLayout(grpCoverContent);
    txtCoverTitle = new QLineEdit;
    txtCoverTitle->setMaxLength(128);
    form->addRow(QStringLiteral("Title:"), txtCoverTitle);
    txtCoverDescription = new QPlainTextEdit;
    form->addRow(QStringLiteral("Description:"), txtCoverDescription);
    // Builds one line of label, select button and delete button. The pointers are taken by
    // reference so that the lambda fills the form's members, which the connections below rely on.
    auto row = [form](const QString& Caption, QLabel*& Label, QPushButton*& Select, QPushButton*& Delete,
                      const QString& SelectText) {
        auto* layout = new QHBoxLayout;
        Label = new QLabel;
        Label->setMinimumWidth(220);
        Select = new QPushButton(SelectText);
        Delete = DeleteButton();
        layout->addWidget(Label, 1);
        layout->addWidget(Select);
        layout->addWidget(Delete);
        form->addRow(Caption, layout);
    };
    row(QStringLiteral("Audio:"), txtCoverAudio, btnCoverTon, btnCoverTonDel, QStringLiteral("Select..."));
    row(QStringLiteral("Picture:"), txtCoverPicture, btnCoverPicture, btnCoverPictureDel, QStringLiteral("Select..."));
    row(QStringLiteral("Coordinates:"), lblCoords, btnCoords, btnCoordsDel, QStringLiteral("Assign..."));
    QHBoxLayout* buttons = DialogButtonRow(this, btnOk, btnCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(grpCoverContent, 1);
    outer->addLayout(buttons);
    resize(520, 340);

    connect(txtCoverTitle, &QLineEdit::textChanged, this, [this](const QString& Text) {
        // Ignores changes that Refresh itself makes. Without this check, filling the control would
        // write back to the configuration and start a nested Refresh, which would clear loading_
        // too early.
        if (loading_)
            return;
        logic_.SetTitle(Text);
        Refresh();
    });
    connect(txtCoverDescription, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_)
            return;
        logic_.SetDescription(txtCoverDescription->toPlainText());
        Refresh();
    });
    connect(btnCoverTon, &QPushButton::clicked, this, [this] {
        logic_.SelectAudio(AudioFileFilter());
        Refresh();
    });
    connect(btnCoverTonDel, &QPushButton::clicked, this, [this] { logic_.ClearAudio(); Refresh(); });
    connect(btnCoverPicture, &QPushButton::clicked, this, [this] {
        QString filter;
        // The filter is requested on each click and handed to the logic, which needs no knowledge
        // of the graphic formats.
        GetKorGraphicManager()->GetDialogFilterText(true, 1, filter);
        logic_.SelectPicture(filter);
        Refresh();
    });
    connect(btnCoverPictureDel, &QPushButton::clicked, this, [this] { logic_.ClearPicture(); Refresh(); });
    connect(btnCoords, &QPushButton::clicked, this, [this] { logic_.AssignCoords(); Refresh(); });
    connect(btnCoordsDel, &QPushButton::clicked, this, [this] { logic_.ClearCoords(); Refresh(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        logic_.Ok();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Reads the configuration, so the logic must already be loaded when the form is constructed.
    Refresh();
}

void TEditCoverDlg::Refresh()
{
    loading_ = true;
    const TCoverConfig& config = logic_.Config();
    // Written only when different, because setting the text moves the cursor, and this runs after
    // every typed character.
    if (txtCoverTitle->text() != config.Title)
        txtCoverTitle->setText(config.Title);
    if (txtCoverDescription->toPlainText() != config.Description)
        txtCoverDescription->setPlainText(config.Description);
    txtCoverAudio->setText(FileLabel(config.AudioFile, txtCoverAudio));
    txtCoverPicture->setText(FileLabel(config.ImageFile, txtCoverPicture));
    lblCoords->setText(logic_.CoordsText());
    grpCoverContent->setEnabled(!logic_.ReadOnly());
    // Delete buttons are enabled only when there is something to remove. On a read-only album they
    // stay disabled regardless, since Qt keeps the children of a disabled group disabled.
    btnCoverPictureDel->setEnabled(!config.ImageFile.isEmpty());
    btnCoverTonDel->setEnabled(!config.AudioFile.isEmpty());
    btnCoordsDel->setEnabled(HasCoordinates(config.Latitude, config.Longitude));
    loading_ = false;
}

bool ExecuteEditCompositionDlg(IOrvelaDatabase* Album, IOrvelaComposition* Composition, QWidget* Owner)
{
    // Declared before the dialog so that it is destroyed after it; the dialog holds only a
    // reference. The lock is taken when exec shows the window.
    TEditCompositionLogic logic(Album, Composition);
    TEditCompositionDlg dialog(logic, Owner);
    return dialog.exec() == QDialog::Accepted;
}

void ExecuteEditCoverDlg(IOrvelaDatabase* Album, IOrvelaCompositionItem* Item, QWidget* Owner)
{
    TEditCoverLogic logic(Album, Item, ProgramEditServices());
    logic.Load();
    TEditCoverDlg dialog(logic, Owner);
    // The result is not needed, as the OK handler has already stored the configuration by the time
    // exec returns.
    dialog.exec();
}

void TEditCoverDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Repeats the constructor's Refresh, which had to shorten the file names before the labels had
    // their final width.
    Refresh();
}
