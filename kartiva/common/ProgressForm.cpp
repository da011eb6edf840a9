/*
 * Builds the progress dialog from three stacked panels and handles cancelling. Cancelling stops
 * nothing by itself: it sets Cancelled, and the code doing the work has to look at that flag. The
 * window also stays open then, until its owner hides it.
 */
#include "kartiva/common/ProgressForm.h"

#include "model/DialogService.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Kept outside the namespace below because Q_INIT_RESOURCE may not be used inside one.
static void InitResources() { Q_INIT_RESOURCE(KartivaCommon); }

namespace {

QWidget* Panel(QWidget* parent, int height)
{
    auto* panel = new QWidget(parent);
    panel->setFixedSize(369, height);
    return panel;
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    return label;
}

} // namespace

// With these hints the title bar carries no close button.
TFrmProgress::TFrmProgress()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    InitResources();
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ties the window to the size of its visible panels, so showing or hiding the log resizes it:
    // 145 + 47 = 192 high without the log, 337 with it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnProgress = Panel(this, 145);
    lblDescription = Label(pnProgress, QString(), 16, 16, 273, 41);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pbProgress = new QProgressBar(pnProgress);
    pbProgress->setGeometry(16, 80, 337, 17);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    Label(pnProgress, QStringLiteral("Passed time"), 16, 108, 120, 15);
    Label(pnProgress, QStringLiteral("Expected Time Left"), 16, 124, 120, 15);
    lblVerstrichene = Label(pnProgress, QStringLiteral("n/a"), 144, 108, 209, 15);
    lblRestdauer = Label(pnProgress, QStringLiteral("n/a"), 144, 124, 209, 15);
    auto* bevel = new QFrame(pnProgress);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setGeometry(304, 16, 50, 52);
    // Hiding this frame hides the animation label too, as the label is its child.
    pnAmimation = bevel;
    anmProgress = Label(bevel, QString(), 1, 1, 48, 50);
    anmProgress->setAlignment(Qt::AlignCenter);
    movie_ = new QMovie(QStringLiteral(":/kartiva/findfile.gif"), QByteArray(), this);
    anmProgress->setMovie(movie_);
    // Loads the first picture, so the label is not blank before the animation is started.
    movie_->jumpToFrame(0);
    pnAmimation->hide();
    layout->addWidget(pnProgress);

    pnLog = Panel(this, 145);
    txtLog = new QPlainTextEdit(pnLog);
    txtLog->setGeometry(16, 8, 337, 129);
    txtLog->setReadOnly(true);
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pnLog->hide();
    layout->addWidget(pnLog);

    pnButtons = Panel(this, 47);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnButtons);
    btnCancel->setGeometry(140, 8, 89, 25);
    // Stays off until the window is shown with cancelling allowed.
    btnCancel->setEnabled(false);
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    layout->addWidget(pnButtons);
}

TFrmProgress::~TFrmProgress() = default;

void TFrmProgress::CancelClick()
{
    // Escape arrives here without passing through the button, so a disabled button has to be
    // checked for explicitly.
    if (!btnCancel->isEnabled())
        return;
    // Any answer other than Yes leaves the work running and the button enabled, so the user can
    // ask again.
    if (ConfirmCancel &&
        GetDialogService().MessageBox(QStringLiteral("Really abort process?"), mdtWarning, mbYes | mbNo, 0, 0) != mrYes)
        return;
    Cancelled = true;
    // One cancel is enough; this also keeps the question from coming up a second time.
    btnCancel->setEnabled(false);
}

// Escape is the Cancel button; the window itself is never closed by the user.
void TFrmProgress::reject() { CancelClick(); }

// Refuses close requests from the window system too, while hide() from code still works.
void TFrmProgress::closeEvent(QCloseEvent* event) { event->ignore(); }
