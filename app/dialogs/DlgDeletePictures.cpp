/*
 * Asks which pictures a command applies to, and what a delete command does with the selected ones.
 * For a delete, PrepareDeletePictures first adjusts copies of the mode and options and decides
 * whether a window is needed at all. If the dialog is needed, Prepare turns the flags into
 * captions and visibility, Apply puts these on the form, TakeSelection reads the choice back and
 * ResultMode converts it to a mode. The steps must run in this order, since they pass their
 * results on through Logic and the radio buttons. Cancelling leaves the caller's values unchanged.
 */
#include "app/dialogs/DlgDeletePictures.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/ServerForms.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

const char* const SDeleteFinally = "Do you really want to delete the selected pictures?";

TCommandScopeDlg::TCommandScopeDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("TCommandScopeDlg"));
    auto* top = new QVBoxLayout(this);
    rbAll = new QRadioButton(QStringLiteral("Apply to all album pictures"));
    rbSelected = new QRadioButton(QStringLiteral("Apply to selected pictures only"));
    top->addWidget(rbAll);
    top->addWidget(rbSelected);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    box->button(QDialogButtonBox::Help)->setText(QStringLiteral("Help"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [] { ShowHelpContext(104); });
    top->addWidget(box);
}

// Scope is both the preselection and the result: 0 means all pictures, and any other value
// preselects the second button and comes back as 1 if that stays checked. Empty texts keep the
// constructor's captions.
bool ExecuteCommandScopeDlg(QWidget* Owner, uint8_t& Scope, const QString& Caption, const QString& AllText,
                            const QString& SelectedText)
{
    TCommandScopeDlg dlg(Owner);
    dlg.setWindowTitle(Caption);
    if (!AllText.isEmpty())
        dlg.rbAll->setText(AllText);
    if (!SelectedText.isEmpty())
        dlg.rbSelected->setText(SelectedText);
    (Scope == 0 ? dlg.rbAll : dlg.rbSelected)->setChecked(true);
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    Scope = dlg.rbAll->isChecked() ? 0 : 1;
    return true;
}

// Changes Mode and Options in place, and the order of the tests matters. Mode 3 is tested before
// Confirmations, so its final question appears even when the confirmation is switched off. Mode 0
// without dfRemovable becomes 2, and with cfDeletePictures unset the step is then Return.
TDeleteStep PrepareDeletePictures(uint8_t& Mode, uint8_t& Options, TFlagSet Confirmations)
{
    // Without the series flags Prepare hides the series option. Options 33 becomes 1 here, so
    // dfRemovable survives the mask.
    if (Mode == 5 || Mode == 6) {
        Mode = 2;
        Options &= uint8_t(~(dfDeleteSeries | dfRemoveFromSeries));
    }
    if (Mode == 3)
        return TDeleteStep::AskFinal;
    // Modes 0 and 1 belong to the two remove options, which Prepare disables without dfRemovable,
    // so mode 2 takes their place.
    if (Mode < 2 && !(Options & dfRemovable))
        Mode = 2;
    if (!HasFlag(Confirmations, cfDeletePictures))
        return TDeleteStep::Return;
    return TDeleteStep::ShowDialog;
}

void TDeletePicturesLogic::Prepare(uint8_t CategoryNodeType, uint8_t CategoryKind, uint8_t Flags, uint8_t Mode)
{
    // Kept because ResultMode needs the series flags again after the dialog has closed.
    Options = Flags;
    CoordinatesVisible = (Flags & dfCoordinates) != 0;
    SerieVisible = (Flags & (dfDeleteSeries | dfRemoveFromSeries)) != 0;
    SerieText = (Flags & dfDeleteSeries) ? QStringLiteral("Delete series") : QStringLiteral("Remove picture from series");
    RemoveText = QStringLiteral("Delete only from current category");
    RemoveSubText = QStringLiteral("Remove pictures from selected category and all subcategories");
    if (CategoryNodeType == 2) {
        static const char* const texts[4][2] = {
            {"Remove only from current folder", "Remove pictures from selected folder and all subfolders"},
            {"Remove only from current theme", "Remove pictures from selected themes and all sub-themes"},
            {"Remove only from current route", "Remove pictures from selected route and all subroutes"},
            {"Remove only from current project", "Remove pictures from selected project and all subprojects"}};
        // A kind of 4 or more keeps the general captions set above; the test also keeps the index
        // inside the table.
        if (CategoryKind < 4) {
            RemoveText = QString::fromLatin1(texts[CategoryKind][0]);
            RemoveSubText = QString::fromLatin1(texts[CategoryKind][1]);
        }
    } else if (CategoryNodeType == 4) {
        RemoveText = QStringLiteral("Remove \"marked\" only.");
    }
    // Mode 4 counts only while the coordinates option is visible; otherwise it starts on rbRemove,
    // as modes 0 and 1 do.
    Selected = 0;
    if (CoordinatesVisible && Mode == 4)
        Selected = 4;
    else if (Mode == 2)
        Selected = 2;
    RemoveEnabled = (Flags & dfRemovable) != 0;
}

uint8_t TDeletePicturesLogic::ResultMode() const
{
    switch (Selected) {
    case 4: return 4;
    case 2: return 2;
    case 5:
    // Both series actions share one radio button, so the flag decides: Options 64 gives 6, while
    // 32 or 96 gives 5.
    case 6: return (Options & dfDeleteSeries) ? 5 : 6;
    case 1: return 1;
    default: return 0;
    }
}

// Form geometry: one radio button row every 24 pixels.
namespace {
constexpr int kLeft = 16, kTop = 28, kRow = 24, kWidth = 460;
}

TDeletePicturesDlg::TDeletePicturesDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("TDeletePicturesDlg"));
    setWindowTitle(QStringLiteral("Delete pictures"));
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("gbOptions"));
    // Five rows of 24 with 8 above and 4 below make a height of 132; Apply takes off 24 for each
    // row it hides.
    group->setGeometry(8, 8, kWidth - 16, kTop - 20 + 5 * kRow + 4);
    rbCoordinates = new QRadioButton(QStringLiteral("Delete coordinates"), group);
    rbRemove = new QRadioButton(QStringLiteral("Delete only from current category"), group);
    rbRemoveSub = new QRadioButton(QStringLiteral("Remove pictures from selected category and all subcategories"), group);
    rbDeleteSerie = new QRadioButton(QStringLiteral("Delete series"), group);
    rbDelete = new QRadioButton(QStringLiteral("Move pictures to recycle bin"), group);
    int y = kTop - 20;
    // The order of this list is the order on the form, with y at 8, 32, 56, 80 and 104. Apply
    // relies on it when it takes the gap to close from the position of the next button.
    for (QRadioButton* rb : {rbCoordinates, rbRemove, rbRemoveSub, rbDeleteSerie, rbDelete}) {
        rb->setGeometry(kLeft, y, kWidth - 48, 20);
        y += kRow;
    }
    rbRemove->setChecked(true);
    chkAlways = new QCheckBox(QStringLiteral("Do not ask again"), this);
    chkAlways->setGeometry(kLeft, group->geometry().bottom() + 8, kWidth - 32, 20);
    const int by = chkAlways->geometry().bottom() + 12;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    int x = kWidth - 3 * 88 - 8;
    for (QPushButton* b : {btnOK, btnCancel, btnHelp}) {
        b->setGeometry(x, by, 80, 26);
        x += 88;
    }
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(1097); });
    setFixedSize(kWidth, by + 26 + 10);
}

void TDeletePicturesDlg::Apply()
{
    // The form has fixed positions and no layout, so a hidden option leaves a gap that has to be
    // closed by hand.
    auto moveUp = [this](QWidget* From, int Distance) {
        // Everything below From, in the group and in the form, moves up.
        const int fromY = From->mapTo(this, QPoint(0, 0)).y();
        QWidget* group = rbRemove->parentWidget();
        for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->y() > From->y())
                w->move(w->x(), w->y() - Distance);
        group->resize(group->width(), group->height() - Distance);
        // The form's own children are compared in form coordinates, hence the mapped fromY; the
        // group shrinks but stays in place.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != group && w->y() > fromY)
                w->move(w->x(), w->y() - Distance);
        setFixedSize(width(), height() - Distance);
    };
    if (!Logic.CoordinatesVisible) {
        rbCoordinates->hide();
        moveUp(rbCoordinates, rbRemove->y() - rbCoordinates->y());
    }
    if (Logic.SerieVisible) {
        rbDeleteSerie->setText(Logic.SerieText);
    } else {
        rbDeleteSerie->hide();
        moveUp(rbDeleteSerie, rbDelete->y() - rbDeleteSerie->y());
    }
    rbRemove->setText(Logic.RemoveText);
    rbRemoveSub->setText(Logic.RemoveSubText);
    switch (Logic.Selected) {
    case 4: rbCoordinates->setChecked(true); break;
    case 2:
        rbDelete->setChecked(true);
        rbDelete->setFocus();
        break;
    default: rbRemove->setChecked(true); break;
    }
    rbRemove->setEnabled(Logic.RemoveEnabled);
    rbRemoveSub->setEnabled(Logic.RemoveEnabled);
}

// The visibility tests keep a hidden option from being reported. 5 stands for either series action
// until ResultMode settles which, and rbRemoveSub is what remains for the last branch.
void TDeletePicturesDlg::TakeSelection()
{
    if (rbCoordinates->isChecked() && Logic.CoordinatesVisible)
        Logic.Selected = 4;
    else if (rbDelete->isChecked())
        Logic.Selected = 2;
    else if (rbDeleteSerie->isChecked() && Logic.SerieVisible)
        Logic.Selected = 5;
    else if (rbRemove->isChecked())
        Logic.Selected = 0;
    else
        Logic.Selected = 1;
}

bool ExecuteDeletePicturesDlg(uint8_t CategoryNodeType, uint8_t CategoryKind, uint8_t Options, uint8_t& Mode)
{
    uint8_t mode = Mode;
    TUserSettings* settings = GetUserSettings();
    switch (PrepareDeletePictures(mode, Options, settings->GetConfirmations())) {
    case TDeleteStep::AskFinal:
        // Only Yes returns true. Mode is not written, so it stays 3, the one value that leads
        // here.
        return GetDialogService().MessageBox(QString::fromLatin1(SDeleteFinally), mdtWarning, mbYes | mbNo, 1, 0) ==
               mrYes;
    case TDeleteStep::Return:
        Mode = mode;
        return true;
    case TDeleteStep::ShowDialog: break;
    }
    TDeletePicturesDlg dlg(QApplication::activeWindow());
    dlg.Logic.Prepare(CategoryNodeType, CategoryKind, Options, mode);
    dlg.Apply();
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    dlg.TakeSelection();
    Mode = dlg.Logic.ResultMode();
    // Only an accepted dialog can switch the question off. Later calls with a mode other than 3
    // then get Return and use the mode they were given, as the choice made here is not stored.
    if (dlg.chkAlways->isChecked())
        settings->SetConfirmations(settings->GetConfirmations() & ~FlagBit(cfDeletePictures));
    return true;
}
