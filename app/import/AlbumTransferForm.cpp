/*
 * Builds the controls, sends user clicks to the dialog logic and shows the resulting state again
 * through Refresh. The import and export dialogs wrap one such form and put its outcome into a
 * shared run: the elements when Execute is accepted, the trees when GetSelection is called. The
 * service makes a new run with each dialog and hands the latest one to the engine. A command
 * therefore creates its dialog, executes it, asks for the selection if it needs one, and creates
 * the engine before another dialog is created.
 */
#include "app/import/AlbumTransferForm.h"

#include "controls/dialogs/DialogHelpers.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The flat lists of the program's call: the top levels of the trees.
void Flatten(const TAlbumTransferSelection& S, TAlbumTransferLists& Lists)
{
    // The position in this array is the position in Lists, so the order is part of the contract
    // with the caller. A theme 5 with a child 9 yields one entry for 5; the child is only in the
    // tree.
    const TIndexConversionList* all[6] = {&S.Themes, &S.Folders, &S.Routes, &S.Projects, &S.Maps, &S.Pictures};
    for (int i = 0; i < 6; ++i) {
        Lists[size_t(i)].clear();
        for (int n = 0; n < all[i]->Count(); ++n)
            Lists[size_t(i)].emplace_back(all[i]->Items(n)->SourceId(), 0);
    }
}

} // namespace

TAlbumTransferForm::TAlbumTransferForm(bool Import, QWidget* Owner) : QDialog(Owner), Logic(Import)
{
    setWindowTitle(QString::fromLatin1(Import ? "Import photoalbum" : "Export photoalbum"));
    auto* layout = new QVBoxLayout(this);

    auto* source = new QGroupBox(QString::fromLatin1(Import ? "Photoalbum for import" : "Photoalbum for export"));
    auto* sourceRow = new QHBoxLayout(source);
    sourceRow->addWidget(new QLabel(QStringLiteral("Photo album:")));
    txtAlbum = new QLabel(QStringLiteral("No album selected"));
    txtAlbum->setMinimumWidth(260);
    sourceRow->addWidget(txtAlbum, 1);
    btnAlbum = new QPushButton(QStringLiteral("Select..."));
    sourceRow->addWidget(btnAlbum);
    layout->addWidget(source);

    auto* selection = new QGroupBox(QStringLiteral("Selection"));
    auto* selectionGrid = new QGridLayout(selection);
    rbFullAlbum = new QRadioButton(QString::fromLatin1(Import ? "Import complete album" : "Export complete album"));
    rbFullAlbum->setChecked(true);
    selectionGrid->addWidget(rbFullAlbum, 0, 0);
    // The categories row moves with the direction: row 1 on an import, row 2 on an export, where
    // the selected pictures come first.
    int row = 1;
    if (!Import) {
        rbSelectedPics = new QRadioButton(QStringLiteral("Export only selected pictures"));
        selectionGrid->addWidget(rbSelectedPics, row++, 0);
    }
    rbSelectedCategories = new QRadioButton(
        QString::fromLatin1(Import ? "Import only selected categories" : "Export only selected categories"));
    selectionGrid->addWidget(rbSelectedCategories, row, 0);
    btnSelectedCategories = new QPushButton(QStringLiteral("Select..."));
    selectionGrid->addWidget(btnSelectedCategories, row, 1);
    layout->addWidget(selection);

    auto* items = new QGroupBox(QStringLiteral("Items"));
    auto* itemsGrid = new QGridLayout(items);
    chkPictures = new QCheckBox(QStringLiteral("Pictures"));
    chkCategories = new QCheckBox(QStringLiteral("Categories"));
    chkPresentations = new QCheckBox(QStringLiteral("Presentations"));
    chkAlbumMaps = new QCheckBox(QStringLiteral("Maps of photoalbum"));
    btnAlbumMaps = new QPushButton(QStringLiteral("Select..."));
    chkProjectMaps = new QCheckBox(QStringLiteral("Maps of selected projects"));
    itemsGrid->addWidget(chkPictures, 0, 0);
    itemsGrid->addWidget(chkCategories, 1, 0);
    itemsGrid->addWidget(chkPresentations, 2, 0);
    itemsGrid->addWidget(chkAlbumMaps, 3, 0);
    itemsGrid->addWidget(btnAlbumMaps, 3, 1);
    itemsGrid->addWidget(chkProjectMaps, 4, 0);
    layout->addWidget(items);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons);
    // The dialog keeps the size its layout asks for and cannot be resized, which is why Refresh
    // shortens a long album name to the label's width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [Import] { ShowHelpContext(Import ? 74 : 73); });
    connect(btnAlbum, &QPushButton::clicked, this, [this] {
        Logic.ChooseAlbum();
        Refresh();
    });
    connect(btnSelectedCategories, &QPushButton::clicked, this, [this] {
        Logic.SelectCategoriesClick();
        Refresh();
    });
    // Qt does not emit clicked for setChecked, so Refresh does not normally get here; the flag
    // also drops a click that arrives while Refresh is running.
    auto choice = [this](QRadioButton* Button, TAlbumTransferDlgLogic::TChoice Value) {
        connect(Button, &QRadioButton::clicked, this, [this, Value] {
            if (refreshing_)
                return;
            Logic.ChoiceClick(Value);
            Refresh();
        });
    };
    choice(rbFullAlbum, TAlbumTransferDlgLogic::chFull);
    choice(rbSelectedCategories, TAlbumTransferDlgLogic::chSelectedCategories);
    // This button exists only on an export and is null otherwise.
    if (rbSelectedPics)
        choice(rbSelectedPics, TAlbumTransferDlgLogic::chSelectedPictures);
    // The maps box is left out because it has three states and a handler of its own.
    for (QCheckBox* box : {chkPictures, chkCategories, chkPresentations, chkProjectMaps})
        connect(box, &QCheckBox::clicked, this, [this] { ItemsClick(); });
    // User clicks only; Refresh sets the box without coming here.
    connect(chkAlbumMaps, &QCheckBox::clicked, this, [this] {
        // Qt has already moved the box on when this runs, and from grayed it goes to checked. The
        // logic goes from grayed to unchecked, and Refresh then puts the logic's state into the
        // box.
        Logic.AlbumMapsClick();
        Refresh();
    });
    connect(btnAlbumMaps, &QPushButton::clicked, this, [this] {
        Logic.SelectMapsClick();
        Refresh();
    });
}

void TAlbumTransferForm::showEvent(QShowEvent* Event)
{
    // Activate clears the chosen categories and resets the maps, so it runs on the first show
    // only; showing the form again keeps what the user picked. The album of an export must be set
    // before that first show.
    if (!activated_) {
        activated_ = true;
        Logic.Activate();
    }
    Logic.UpdateOptions();
    Refresh();
    QDialog::showEvent(Event);
}

void TAlbumTransferForm::ItemsClick()
{
    // Copies the four plain boxes together, whichever was clicked, so that Elements and the OK
    // state are derived from one consistent set.
    Logic.Pictures = chkPictures->isChecked();
    Logic.Categories = chkCategories->isChecked();
    Logic.Presentations = chkPresentations->isChecked();
    Logic.ProjectMaps = chkProjectMaps->isChecked();
    Logic.UpdateOptions();
    Refresh();
}

void TAlbumTransferForm::Refresh()
{
    refreshing_ = true;
    const TAlbumTransferDlgLogic& l = Logic;
    // The label gets a shortened text and the tooltip the full one. Without an album the
    // placeholder is shown as it is, with no tooltip.
    txtAlbum->setText(l.Other ? QFontMetrics(txtAlbum->font())
                                    .elidedText(l.AlbumText, Qt::ElideMiddle, txtAlbum->width())
                              : l.AlbumText);
    txtAlbum->setToolTip(l.Other ? l.AlbumText : QString());
    // In an exclusive group Qt ignores switching off the button that is on. Since Choice matches
    // one button, switching that one on is what releases the previous one.
    rbFullAlbum->setChecked(l.Choice == TAlbumTransferDlgLogic::chFull);
    if (rbSelectedPics) {
        rbSelectedPics->setChecked(l.Choice == TAlbumTransferDlgLogic::chSelectedPictures);
        rbSelectedPics->setEnabled(l.SelectionEnabled);
    }
    rbSelectedCategories->setChecked(l.Choice == TAlbumTransferDlgLogic::chSelectedCategories);
    rbSelectedCategories->setEnabled(l.SelectionEnabled);
    btnSelectedCategories->setEnabled(l.SelectionEnabled);
    chkPictures->setChecked(l.Pictures);
    chkCategories->setChecked(l.Categories);
    chkPresentations->setChecked(l.Presentations);
    chkProjectMaps->setChecked(l.ProjectMaps);
    // Set in both directions, so the box returns to two states as soon as the map choice is no
    // longer partial.
    chkAlbumMaps->setTristate(l.GrayedAllowed);
    chkAlbumMaps->setCheckState(l.AlbumMaps == TAlbumTransferDlgLogic::msUnchecked ? Qt::Unchecked
                                : l.AlbumMaps == TAlbumTransferDlgLogic::msChecked ? Qt::Checked
                                                                                   : Qt::PartiallyChecked);
    chkAlbumMaps->setEnabled(l.AlbumMapsEnabled);
    btnAlbumMaps->setEnabled(l.AlbumMapsSelectEnabled);
    btnOk->setEnabled(l.OkEnabled);
    refreshing_ = false;
}

TImportAlbumDialog::TImportAlbumDialog(QWidget* Owner, std::shared_ptr<TAlbumTransferRun> Run)
    : Form(true, Owner), run_(std::move(Run))
{
}

bool TImportAlbumDialog::Execute()
{
    const bool ok = Form.exec() == QDialog::Accepted;
    // A cancel leaves the run at its default, which is all elements. Logic.Elements is current
    // here because the option changes pass through UpdateOptions.
    if (ok)
        run_->Elements = Form.Logic.Elements;
    return ok;
}

void TImportAlbumDialog::GetSelection(TAlbumTransferLists& Lists)
{
    // A new selection replaces an earlier one, so repeated calls do not add up. Its picture nodes
    // point into its own trees, so it has to be kept whole in the run; Lists gets only the flat
    // view.
    run_->Selection = std::make_unique<TAlbumTransferSelection>();
    Form.Logic.GetSelection(nullptr, *run_->Selection);
    Flatten(*run_->Selection, Lists);
}

TExportAlbumDialog::TExportAlbumDialog(QWidget* Owner, std::shared_ptr<TAlbumTransferRun> Run)
    : Form(false, Owner), run_(std::move(Run))
{
}

void TExportAlbumDialog::SetSourceDatabase(IOrvelaDatabase* Database)
{
    Form.Logic.Own = ComPtr<IOrvelaDatabase>(Database);
    // FillAlbumMaps sets the list but not the count, so the count is taken here. Activate repeats
    // both on the first show.
    Form.Logic.FillAlbumMaps();
    Form.Logic.AvailableMapCount = static_cast<int>(Form.Logic.SelectedMaps.size());
}

bool TExportAlbumDialog::Execute()
{
    const bool ok = Form.exec() == QDialog::Accepted;
    if (ok)
        run_->Elements = Form.Logic.Elements;
    return ok;
}

void TExportAlbumDialog::GetSelection(const std::vector<int>* PictureIds, TAlbumTransferLists& Lists)
{
    run_->Selection = std::make_unique<TAlbumTransferSelection>();
    // PictureIds may be null. They are ignored when the choice is by categories and used
    // otherwise.
    Form.Logic.GetSelection(PictureIds, *run_->Selection);
    Flatten(*run_->Selection, Lists);
}

std::unique_ptr<TImportAlbumDlg> TAlbumTransferService::CreateImportAlbumDlg(QWidget* Owner)
{
    // A new run keeps the choices of an earlier command out of this one. An engine created before
    // still holds its own run.
    run_ = std::make_shared<TAlbumTransferRun>();
    return std::make_unique<TImportAlbumDialog>(Owner, run_);
}

std::unique_ptr<TExportAlbumDlg> TAlbumTransferService::CreateExportAlbumDlg(QWidget* Owner)
{
    run_ = std::make_shared<TAlbumTransferRun>();
    return std::make_unique<TExportAlbumDialog>(Owner, run_);
}

std::unique_ptr<TOrvelaImportDB> TAlbumTransferService::CreateImportDB()
{
    auto engine = std::make_unique<TAlbumTransferEngine>();
    // Without a preceding dialog the engine keeps its own default run: all elements and no
    // selection.
    if (run_)
        engine->SetRun(run_);
    return engine;
}

void InstallAlbumTransfer()
{
    // Static, because the registration receives a plain pointer that must stay valid after this
    // function returns.
    static TAlbumTransferService service;
    SetAlbumTransfer(&service);
}
