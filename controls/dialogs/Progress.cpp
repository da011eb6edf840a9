/*
 * Shows a progress window while the main thread is busy. TProgress owns a TProgressForm, passes
 * values to its widgets and pumps pending events through ProcessMessages, with TPumpInputFilter
 * holding back input for other windows. A Cancel click or a permitted close sets Cancelled, and
 * the working code learns of it through StepIt or GetCancelled and must stop by itself. In the
 * modal way the first activation starts a timer, its tick runs OnStart, and ShowModal raises an
 * exception from it once the modal loop has ended.
 */
#include "controls/dialogs/Progress.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/OwnSkin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Leaves a margin of 337 - 16 - 305 = 16 pixels to the right of the gauges and labels, equal to
// the left one.
constexpr int FormWidth = 337;

// While a progress object lets events run, user input for any other window is dropped:
// the operation that is running must not be re-entered through another window's commands.
// Boxes opened meanwhile (a modal window that was not active when the first pump began)
// keep their input.
class TPumpInputFilter : public QObject {
public:
    // Pumps can nest when an event handler steps a progress of its own, so forms_ is a stack with
    // one entry per running pump. Only the outermost pump records the modal window and installs
    // the filter. If an inner pump recorded it again, a box opened meanwhile would count as an
    // outer window and lose its input.
    static void Enter(QWidget* Form)
    {
        TPumpInputFilter& f = Instance();
        if (f.forms_.empty()) {
            f.outerModal_ = QApplication::activeModalWidget();
            qApp->installEventFilter(&f);
        }
        f.forms_.emplace_back(Form);
    }
    // Removes the latest entry, so calls must pair with Enter in reverse order, which TPumpScope
    // ensures.
    static void Leave()
    {
        TPumpInputFilter& f = Instance();
        f.forms_.pop_back();
        if (f.forms_.empty())
            qApp->removeEventFilter(&f);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::Shortcut:
            break; // sent to actions and shortcuts, never marked as coming from the user
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            // Events the program sends itself pass; what comes from the window system is checked
            // below.
            if (!Event->spontaneous())
                return false;
            break;
        default:
            return false;
        }
        if (Allowed(Watched))
            return false;
        // Returning true keeps the event from its receiver, and ignoring it also makes a refused
        // close leave the window open.
        Event->ignore();
        return true;
    }

private:
    static TPumpInputFilter& Instance()
    {
        static TPumpInputFilter filter;
        return filter;
    }

    bool Allowed(QObject* receiver) const
    {
        QWidget* widget = qobject_cast<QWidget*>(receiver);
        if (!widget) {
            // A shortcut object is no widget, so the window of its parent widget decides.
            if (auto* shortcut = qobject_cast<QShortcut*>(receiver))
                widget = qobject_cast<QWidget*>(shortcut->parent());
            else if (receiver->isWindowType())
                return true; // the window hands the event to its widgets, which are checked
        }
        // An action is neither a widget nor a QShortcut, so its key shortcut ends here and is
        // dropped while events are pumped.
        if (!widget)
            return false;
        QWidget* window = widget->window();
        // A progress without a window enters a null form, which matches no window, so then only a
        // newly opened modal box gets input.
        for (const QPointer<QWidget>& form : forms_)
            if (form == window)
                return true;
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal == window && modal != outerModal_;
    }

    std::vector<QPointer<QWidget>> forms_;
    QPointer<QWidget> outerModal_;
};

// Ties Leave to the end of the scope, so the filter is also released when an exception leaves the
// pump.
class TPumpScope {
public:
    explicit TPumpScope(QWidget* Form) { TPumpInputFilter::Enter(Form); }
    ~TPumpScope() { TPumpInputFilter::Leave(); }
    TPumpScope(const TPumpScope&) = delete;
    TPumpScope& operator=(const TPumpScope&) = delete;
};

TXspSkinPanel* Panel(QWidget* parent, const char* name, TspSkinData* skin, int height)
{
    auto* p = new TXspSkinPanel(parent);
    p->setObjectName(QLatin1String(name));
    p->SetSkinData(skin);
    p->resize(parent->width(), height);
    return p;
}

QProgressBar* Gauge(QWidget* parent, const char* name)
{
    auto* g = new QProgressBar(parent);
    g->setObjectName(QLatin1String(name));
    SetSkinDataName(g, QStringLiteral("gauge"));
    g->setGeometry(16, 8, 305, 20);
    g->setRange(0, 100);
    g->setValue(0);
    g->setTextVisible(true);
    return g;
}

// The gauge's value setter: a value outside the range goes to the nearer end (the bar
// itself would ignore it, or forget its value when the maximum drops below it).
void SetGaugeValue(QProgressBar* gauge, int value)
{
    // std::clamp requires that its lower bound is not above its upper one, which the inner
    // std::max guarantees. In a range of 0 to 100, 150 becomes 100 and -5 becomes 0.
    gauge->setValue(std::clamp(value, gauge->minimum(), std::max(gauge->minimum(), gauge->maximum())));
}

TXspSkinStdLabel* Description(QWidget* parent, const char* name, TspSkinData* skin, int top)
{
    auto* l = new TXspSkinStdLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Plain text keeps a description that contains "<" or "&" from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->SetSkinData(skin);
    l->setGeometry(16, top, 305, 17);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The window

TProgressForm::TProgressForm()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dskSkinData(new TspSkinData), ownSkin_(dskSkinData)
{
    setObjectName(QStringLiteral("ProgressForm"));
    // The height is the sum of the three stacked panels: 73 + 65 + 48 = 186.
    resize(FormWidth, 186);
    pnProgress1 = Panel(this, "pnProgress1", dskSkinData, 73);
    pnDescription1 = Panel(pnProgress1, "pnDescription1", dskSkinData, 32);
    lblDescription1 = Description(pnDescription1, "lblDescription1", dskSkinData, 16);
    pnGauge1 = Panel(pnProgress1, "pnGauge1", dskSkinData, 41);
    gauge1 = ::Gauge(pnGauge1, "gauge1");
    pnProgress2 = Panel(this, "pnProgress2", dskSkinData, 65);
    pnDescription2 = Panel(pnProgress2, "pnDescription2", dskSkinData, 24);
    lblDescription2 = Description(pnDescription2, "lblDescription2", dskSkinData, 8);
    pnGauge2 = Panel(pnProgress2, "pnGauge2", dskSkinData, 41);
    gauge2 = ::Gauge(pnGauge2, "gauge2");
    pnButtons = Panel(this, "pnButtons", dskSkinData, 48);
    btnCancel = new TXspSkinButton(pnButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setGeometry(128, 8, 81, 25);
    btnCancel->setEnabled(false);
    btnCancel->SetSkinData(dskSkinData);
    connect(btnCancel, &QPushButton::clicked, this, &TProgressForm::btnCancelClick);
    // Hidden before AlignPanels runs, because it leaves out hidden panels when stacking.
    pnDescription1->hide();
    pnProgress2->hide();
    pnDescription2->hide();
    dskSkinData->Bind(this);
    // FormCreate
    Cancelled = false;
    AlignPanels();
}

TProgressForm::~TProgressForm()
{
    // The members, ownSkin_ among them, are destroyed after this body but before the base class
    // deletes child widgets. The widgets therefore have to go now, while their skin still exists.
    ReleaseOwnSkin(this);
}

void TProgressForm::AlignPanels()
{
    int top = 0;
    for (TXspSkinPanel* p : {pnProgress1, pnProgress2, pnButtons}) {
        // isHidden tells whether the panel itself was hidden. isVisible would be false for each
        // panel until the window is shown, and nothing would be placed.
        if (p->isHidden())
            continue;
        p->setGeometry(0, top, FormWidth, p->height());
        // With both bars the tops are 0, 73 and 138; with only the first bar the buttons move up
        // to 73.
        top += p->height();
    }
    for (auto [progress, description, gauge] : {std::tuple{pnProgress1, pnDescription1, pnGauge1},
                                                 std::tuple{pnProgress2, pnDescription2, pnGauge2}}) {
        const int h = progress->height();
        gauge->setGeometry(0, h - gauge->height(), FormWidth, gauge->height());
        // The description gets what the gauge panel leaves: 73 - 41 = 32 pixels for the first bar,
        // 65 - 41 = 24 for the second.
        description->setGeometry(0, 0, FormWidth, h - gauge->height());
    }
}

void TProgressForm::InstallStartTimer()
{
    StartTimer = new QTimer(this);
    StartTimer->setInterval(500);
    connect(StartTimer, &QTimer::timeout, this, &TProgressForm::StartTimerTick);
}

void TProgressForm::btnCancelClick()
{
    // Only the flag is set. The window stays open until the working code notices it and ends.
    Cancelled = true;
}

bool TProgressForm::FormCloseQuery()
{
    if (Cancelled || Finished)
        return true;
    if (btnCancel->isEnabled()) {
        Cancelled = true;
        return true;
    }
    return false;
}

bool TProgressForm::event(QEvent* Event)
{
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(Event);
}

void TProgressForm::showEvent(QShowEvent* Event)
{
    // Centred on the first show only, so a window the user has moved keeps its place after Hide
    // and Show.
    if (!positioned_) {
        positioned_ = true;
        CenterOnForm(this, ApplicationMainForm());
    }
    QDialog::showEvent(Event);
}

void TProgressForm::closeEvent(QCloseEvent* Event)
{
    if (!FormCloseQuery()) {
        Event->ignore();
        return;
    }
    // Stops the start timer, so a window closed before the tick does not run the start routine at
    // all.
    FormClose();
    Event->accept();
}

void TProgressForm::reject()
{
    // closeEvent does not call QDialog::closeEvent, which would call reject and lead back here. A
    // permitted close hides the dialog, and that ends a running exec.
    close();
}

void TProgressForm::FormActivate()
{
    // The window can be activated many times, but the timer may be started only once, or the work
    // would run again.
    if (Activated)
        return;
    Activated = true;
    if (StartTimer)
        StartTimer->start();
}

void TProgressForm::FormClose()
{
    if (StartTimer) {
        StartTimer->stop();
        // The close can come from inside the start routine, which runs in this timer's own timeout
        // signal, so the timer must not be deleted at once.
        StartTimer->deleteLater();
        StartTimer = nullptr;
    }
}

void TProgressForm::StartTimerTick()
{
    if (!Activated)
        return;
    // The start routine lets events run, so a timer still ticking would call it again while it is
    // working.
    StartTimer->stop();
    if (!OnStart)
        return;
    // An exception must not unwind through the event loop: the window closes and
    // ShowModal raises it in the caller.
    try {
        OnStart(StartTimer);
    } catch (...) {
        StartError = std::current_exception();
        // Without this, FormCloseQuery would refuse the close while Cancel is disabled, and the
        // modal loop would go on.
        Finished = true;
        close();
    }
}

// ---------------------------------------------------------------------------------------
// The progress object

TProgress::TProgress(QObject* Owner, TspSkinData* Skin) : owner_(Owner), form_(std::make_unique<TProgressForm>())
{
    SetSkinData(Skin);
}

// form_ stays null here, which is why the operations of TProgress test it before use.
TProgress::TProgress(QObject* Owner, TWithoutWindow) : owner_(Owner) {}

TProgress::TProgress(QObject* Owner, TspSkinData* Skin, bool CancelEnabled, const QString& Caption,
                     uint8_t BarCount, int Max, uint8_t BarOptions, TProgressStartEvent OnStart)
    : TProgress(Owner, Skin)
{
    SetCancelEnabled(CancelEnabled);
    SetCaption(Caption);
    SetBarCount(BarCount);
    SetBarOptions(1, BarOptions);
    SetBarOptions(2, BarOptions);
    // During construction these calls reach TProgress's own SetMax, not an override in a derived
    // class.
    SetMax(1, Max);
    SetMax(2, Max);
    // An owner that is no widget, such as the application object, fails the cast and is left
    // alone.
    if (auto* control = qobject_cast<QWidget*>(owner_.data()))
        control->setEnabled(false);
    if (!OnStart) {
        // Set before show, because changing window flags hides a window that is already visible.
        form_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Over a modal window the progress window must be modal too, or that window would
        // block its Cancel button.
        if (QApplication::activeModalWidget())
            form_->setWindowModality(Qt::ApplicationModal);
        form_->show();
    } else {
        form_->OnStart = std::move(OnStart);
        form_->InstallStartTimer();
    }
}

std::unique_ptr<TProgress> TProgress::CreateWithOptions(QObject* Owner, TspSkinData* Skin, bool CancelEnabled,
                                                        const QString& Caption, uint8_t BarCount, int Max,
                                                        uint8_t BarOptions, TProgressStartEvent OnStart)
{
    return std::make_unique<TProgress>(Owner, Skin, CancelEnabled, Caption, BarCount, Max, BarOptions,
                                       std::move(OnStart));
}

TProgress::~TProgress()
{
    // An owner destroyed in the meantime has turned owner_ null and is skipped. It is enabled
    // first because a disabled widget cannot take the focus, and form_ still exists until this
    // body ends.
    if (auto* control = qobject_cast<QWidget*>(owner_.data())) {
        control->setEnabled(true);
        if (control->isWindow()) {
            control->activateWindow();
            control->setFocus();
        }
    }
}

// Null stands for both a missing window and an unknown bar number; the getters then answer 0 and
// the setters leave the bars alone.
QProgressBar* TProgress::Gauge(int Bar) const
{
    if (!form_)
        return nullptr;
    return Bar == 1 ? form_->gauge1 : Bar == 2 ? form_->gauge2 : nullptr;
}

// Timers and other handlers may run before this returns, so callers must expect state outside the
// progress to have changed.
void TProgress::ProcessMessages()
{
    TPumpScope scope(form_.get());
    QCoreApplication::processEvents();
}

int TProgress::GetPosition(int Bar)
{
    QProgressBar* g = Gauge(Bar);
    return g ? g->value() : 0;
}

void TProgress::SetPosition(int Bar, int Value)
{
    if (QProgressBar* g = Gauge(Bar))
        SetGaugeValue(g, Value);
    ProcessMessages();
}

int TProgress::GetMax(int Bar)
{
    QProgressBar* g = Gauge(Bar);
    return g ? g->maximum() : 0;
}

void TProgress::SetMax(int Bar, int Value)
{
    if (QProgressBar* g = Gauge(Bar)) {
        // Read before the maximum changes, since the bar may drop its value then. At 80 of 100, a
        // new maximum of 50 puts the bar at 50.
        const int position = g->value();
        g->setMaximum(Value);
        SetGaugeValue(g, position);
    }
    ProcessMessages();
}

void TProgress::Hide()
{
    if (form_)
        form_->hide();
}

void TProgress::Show()
{
    if (form_)
        form_->show();
}

bool TProgress::StepIt(int Bar)
{
    // A bar already at its maximum stays there, so extra steps do no harm.
    if (QProgressBar* g = Gauge(Bar))
        SetGaugeValue(g, g->value() + 1);
    const bool cancelled = GetCancelled();
    ProcessMessages();
    return !cancelled;
}

void TProgress::SetSkinData(TspSkinData* Skin)
{
    // skinApplied_ lets the first call through even with a null Skin, which would otherwise equal
    // the initial skinData_. Only the pointer is compared, so later changes inside the same skin
    // are not copied by setting it again.
    if (!form_ || (skinApplied_ && Skin == skinData_))
        return;
    skinData_ = Skin;
    skinApplied_ = true;
    TspCompressedStoredSkin stored;
    if (Skin)
        Skin->StoreToCompressedStoredSkin(stored);
    form_->dskSkinData->LoadCompressedStoredSkin(stored);
}

void TProgress::SetCancelEnabled(bool Enabled)
{
    if (!form_)
        return;
    form_->btnCancel->setEnabled(Enabled);
    if (QWidget* focus = form_->focusWidget())
        focus->clearFocus();
}

bool TProgress::GetCancelled() const
{
    return form_ && form_->Cancelled;
}

void TProgress::SetCaption(const QString& Text)
{
    if (form_)
        form_->setWindowTitle(Text);
    ProcessMessages();
}

void TProgress::SetBarCount(uint8_t Count)
{
    // Kept so that SetBarOptions can apply the same count again with the new options.
    barCount_ = Count;
    if (form_) {
        TProgressForm* f = form_.get();
        const auto show = [](QWidget* panel, bool visible) { panel->setVisible(visible); };
        // Hiding a description line does not shrink the window, because the progress panel around
        // it keeps its height.
        show(f->pnDescription1, Count >= 1 && (barOptions_[0] & ProgressBarDescription));
        show(f->pnProgress1, Count != 0);
        show(f->pnDescription2, Count >= 2 && (barOptions_[1] & ProgressBarDescription));
        show(f->pnProgress2, Count >= 2);
        f->AlignPanels();
        // Read after AlignPanels, since the lower edge of the buttons gives the height: 73 + 48 =
        // 121 with one bar.
        const QRect buttons = f->pnButtons->geometry();
        f->setFixedSize(buttons.left() + buttons.width(), buttons.top() + buttons.height());
    }
    ProcessMessages();
}

void TProgress::SetBarOptions(int Bar, uint8_t Options)
{
    if (Bar != 1 && Bar != 2)
        return;
    barOptions_[Bar - 1] = Options;
    SetBarCount(barCount_);
}

void TProgress::SetDescription(int Bar, const QString& Text)
{
    if (form_ && (Bar == 1 || Bar == 2)) {
        TXspSkinStdLabel* label = Bar == 1 ? form_->lblDescription1 : form_->lblDescription2;
        QString shown = Text;
        // The path option wins when both shortening bits are set. The text is shortened only here,
        // so options changed later do not reshape a text already shown.
        if (barOptions_[Bar - 1] & ProgressBarPathText)
            shown = MinimizeName(Text, label->fontMetrics(), label->contentsRect().width());
        else if (barOptions_[Bar - 1] & ProgressBarElidedText)
            shown = label->fontMetrics().elidedText(Text, Qt::ElideRight, label->contentsRect().width());
        label->setText(shown);
    }
    ProcessMessages();
}

void TProgress::ShowModal()
{
    if (!form_)
        return;
    form_->exec();
    // The exchange clears the stored exception, so it is raised once and a later ShowModal does
    // not repeat it.
    if (std::exception_ptr error = std::exchange(form_->StartError, nullptr))
        std::rethrow_exception(error);
}

void TProgress::Finish()
{
    if (!form_)
        return;
    // Set first: the close asks FormCloseQuery at once.
    form_->Finished = true;
    form_->close();
}
