/*
 * Shows the progress of a running burner job in a modal form and reports how it ended. While the
 * form is up, the state object takes over the burner's three events, turns each into plain values
 * and calls the form's Refresh to display them. A finished or cancelled job sets ModalResult,
 * after which Refresh queues the closing of the form. The previous event handlers are put back on
 * each way out, before the form is gone.
 */
#include "controls/burn/SkinedBurnProgressFrm.h"

#include "controls/burn/BurnMessages.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/OwnSkin.h"

#include <QCloseEvent>
#include <QProgressBar>

const char* const SNextCopyInsertMedium = "Next copy - insert a new medium.";
const char* const SVerifyReinsertMedium = "Verifying data - re-insert medium";

// Copies through the compressed stored form, so the target gets its own data and does not share
// the source object. If either pointer is null the target keeps what it has.
void CopySkinInto(TspSkinData* Target, const TspSkinData* Skin)
{
    if (!Target || !Skin)
        return;
    TspCompressedStoredSkin stored;
    Skin->StoreToCompressedStoredSkin(stored);
    Target->LoadCompressedStoredSkin(stored);
}

// ---------------------------------------------------------------------------------------
// State

TBurnProgressState::TBurnProgressState(TKorBurner& Burner) : burner_(Burner) {}

// Last chance to restore the burner's events: the handlers installed by TakeEvents capture this
// object and must not outlive it.
TBurnProgressState::~TBurnProgressState()
{
    GiveBackEvents();
}

// Saves the burner's handlers and installs its own. A second call replaces only the callback;
// saving again would store this object's own handlers as the previous ones, and the caller's would
// be lost.
void TBurnProgressState::TakeEvents(std::function<void()> Changed)
{
    changed_ = std::move(Changed);
    if (holding_)
        return;
    keptProgress_ = burner_.OnProgress;
    keptDone_ = burner_.OnDone;
    keptMediumChange_ = burner_.OnMediumChange;
    burner_.OnProgress = [this](TObject* Sender, uint8_t Percent, const QString& Text) { ShowProgress(Sender, Percent, Text); };
    burner_.OnDone = [this](TObject* Sender, const QString& Error) { BurnDone(Sender, Error); };
    burner_.OnMediumChange = [this](TObject* Sender) { MediumChange(Sender); };
    holding_ = true;
}

// May be called repeatedly, as done, closeEvent and the destructors do. Only the first call after
// TakeEvents restores the handlers, so a later one cannot overwrite handlers set since then.
void TBurnProgressState::GiveBackEvents()
{
    if (!holding_)
        return;
    burner_.OnProgress = keptProgress_;
    burner_.OnDone = keptDone_;
    burner_.OnMediumChange = keptMediumChange_;
    holding_ = false;
}

void TBurnProgressState::Changed()
{
    if (changed_)
        changed_();
}

// The event serves as a signal to read the burner again: the percentage is taken from the burner,
// not from the argument. Only the text comes from the event.
void TBurnProgressState::ShowProgress(TObject*, uint8_t, const QString& Text)
{
    Description = Text;
    Cache = burner_.Cache();
    // The device buffer counts only while writing; in other states, such as verifying, the gauge
    // shows 0.
    Recorder = burner_.GetState(false) == bsWriting ? burner_.DeviceBuffer() : 0;
    Progress = burner_.Percent();
    UpdateCancelButton();
    Changed();
}

// Tells the user which medium to insert. In a state other than the two waiting ones, the previous
// description stays.
void TBurnProgressState::MediumChange(TObject*)
{
    const uint8_t state = burner_.GetState(false);
    if (state == bsWaitNextMedium)
        Description = QString::fromLatin1(SNextCopyInsertMedium);
    else if (state == bsWaitVerifyMedium)
        Description = QString::fromLatin1(SVerifyReinsertMedium);
    UpdateCancelButton();
    Changed();
}

// The job is over, with or without an error. bmrOK means only that it ended by itself;
// ExecuteBurnProgress looks at ErrorText to tell success from failure.
void TBurnProgressState::BurnDone(TObject*, const QString& Error)
{
    ErrorText = Error;
    ModalResult = bmrOK;
    Changed();
}

// Cancelling is offered while verifying or waiting for a medium. While writing the button is
// disabled.
void TBurnProgressState::UpdateCancelButton()
{
    const uint8_t state = burner_.GetState(false);
    CancelEnabled = state == bsVerifying || state == bsWaitNextMedium || state == bsWaitVerifyMedium;
}

// Abort comes first: if it throws, ModalResult is not set to bmrCancel here and the button's
// handler reports the error.
void TBurnProgressState::Cancel()
{
    burner_.Abort();
    ModalResult = bmrCancel;
    Changed();
}

// ---------------------------------------------------------------------------------------
// Form

TSkinedBurnProgressForm::TSkinedBurnProgressForm(QWidget* Owner, TKorBurner& Burner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), state_(Burner),
      skinData_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("SkinedBurnProgressForm"));
    setFixedSize(400, 186);
    auto label = [this](const char* Name, const QString& Caption, int X, int Y, int W) {
        auto* l = new TXspSkinStdLabel(this);
        l->setObjectName(QLatin1String(Name));
        l->setText(Caption);
        l->setGeometry(X, Y, W, 18);
        return l;
    };
    auto gauge = [this](const char* Name, int Y) {
        auto* g = new QProgressBar(this);
        g->setObjectName(QLatin1String(Name));
        g->setRange(0, 100);
        g->setValue(0);
        g->setTextVisible(false);
        g->setGeometry(132, Y, 256, 16);
        SetSkinDataName(g, QStringLiteral("gauge"));
        return g;
    };
    txtDescription = label("txtDescription", QStringLiteral("Description"), 12, 14, 376);
    lblProgress = label("lblProgress", QStringLiteral("Progress:"), 12, 50, 116);
    gaugeProgress = gauge("gaugeProgress", 51);
    lblRecorder = label("lblRecorder", QStringLiteral("Recorder buffer:"), 12, 80, 116);
    gaugeRecorder = gauge("gaugeRecorder", 81);
    lblCache = label("lblCache", QStringLiteral("Reading buffer:"), 12, 110, 116);
    gaugeCache = gauge("gaugeCache", 111);
    btnCancel = new TXspSkinButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setGeometry(313, 148, 75, 25);
    // Stays disabled until a burner event finds a state in which cancelling is allowed.
    btnCancel->setEnabled(false);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        try {
            btnCancelClick();
        } catch (const Exception& e) {
            GetBurnMessages().ReportError(e);
        }
    });
    for (TXSkinClient* c : std::initializer_list<TXSkinClient*>{txtDescription, lblProgress, lblRecorder, lblCache, btnCancel})
        c->SetSkinData(skinData_.get());
}

// The burner's handlers lead back to this form through Refresh, so they are removed before the
// skin and the controls go.
TSkinedBurnProgressForm::~TSkinedBurnProgressForm()
{
    state_.GiveBackEvents();
    ReleaseOwnSkin(this);
}

void TSkinedBurnProgressForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Setup belongs to the first show only; a later show must not bind the skin or center the form
    // again.
    if (!shown_) {
        shown_ = true;
        CenterOnForm(this, ApplicationMainForm());
        FormShow();
    }
}

void TSkinedBurnProgressForm::FormShow()
{
    skinData_->Bind(this);
    // The gauges are no skin clients: they take the skin's palette themselves, after the
    // style sheet, which would put the default one back.
    for (QProgressBar* g : {gaugeProgress, gaugeRecorder, gaugeCache}) {
        skinData_->Bind(g);
        g->setPalette(skinData_->Palette());
    }
    // From here on burner events refresh the form. The direct call after it shows the state's
    // values without waiting for the first event.
    state_.TakeEvents([this] { Refresh(); });
    Refresh();
}

void TSkinedBurnProgressForm::Refresh()
{
    txtDescription->setText(state_.Description);
    gaugeProgress->setValue(state_.Progress);
    gaugeRecorder->setValue(state_.Recorder);
    gaugeCache->setValue(state_.Cache);
    btnCancel->setEnabled(state_.CancelEnabled);
    // Several events may arrive after the job has ended; closing_ makes sure that done is queued
    // once.
    if (state_.CanClose() && !closing_) {
        // Closed from the event loop, not from inside the burner's call of the event.
        closing_ = true;
        // ModalResult is read when the queued call runs, not now. If the burner reports the end
        // during Abort, Cancel then replaces bmrOK with bmrCancel and the form closes as Rejected.
        QMetaObject::invokeMethod(this, [this] { done(state_.ModalResult == bmrOK ? Accepted : Rejected); }, Qt::QueuedConnection);
    }
}

void TSkinedBurnProgressForm::btnCancelClick()
{
    state_.Cancel();
}

// Both the queued close and QDialog::reject come through here, so a running job keeps the form
// open whichever way closing is tried.
void TSkinedBurnProgressForm::done(int Result)
{
    if (!state_.CanClose())
        return;
    state_.GiveBackEvents();
    QDialog::done(Result);
}

// Escape arrives here. It is ignored until the state allows closing, and it does not abort the
// job.
void TSkinedBurnProgressForm::reject()
{
    if (state_.CanClose())
        QDialog::reject();
}

void TSkinedBurnProgressForm::closeEvent(QCloseEvent* Event)
{
    // Ignoring the event keeps the window open when the window system asks it to close during a
    // job.
    if (!state_.CanClose()) {
        Event->ignore();
        return;
    }
    state_.GiveBackEvents();
    QDialog::closeEvent(Event);
}

// Burner must not be null. True requires an accepted form, bmrOK and an empty error text: a job
// that ends with an error closes as Accepted yet returns false with ErrorText filled, while a
// cancelled one returns false because ModalResult is bmrCancel.
bool ExecuteBurnProgress(QWidget* Owner, TspSkinData* Skin, const QString& Caption, TKorBurner* Burner,
                         QString& ErrorText)
{
    // Cleared first so that a text left from an earlier call cannot be taken for this job's error
    // if something below throws.
    ErrorText.clear();
    TSkinedBurnProgressForm form(Owner, *Burner);
    CopySkinInto(form.SkinData(), Skin);
    form.setWindowTitle(Caption);
    const int result = form.exec();
    ErrorText = form.State().ErrorText;
    return result == QDialog::Accepted && form.State().ModalResult == bmrOK && ErrorText.isEmpty();
}
