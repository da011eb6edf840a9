/*
 * Keeps caption, description and step maximum for a progress window and makes the window itself
 * only when Show is called. While the window exists, a setter both stores its value and passes it
 * on; Step and Hide need the window and throw without it. The window comes from an installed
 * factory or, when none is set, from a wrapper around the dialog service. Hide destroys the
 * window, so the next Show makes a new one from the stored values.
 */
#include "app/core/OrvelaProgress.h"

#include "model/DialogService.h"

const TDispTable& IOrvelaProgress::DispTable()
{
    static const TDispTable table(IID_IOrvelaProgress, QStringLiteral("IOrvelaProgress"), {},
                                  &IProgressWindow::DispTable());
    return table;
}

namespace {

// The dialog service's progress window with its description line: it takes caption and
// maximum when shown; the cancel state is what its last step answered.
class TServiceProgressWindow : public TProgressWindow {
public:
    TServiceProgressWindow(QString Caption, int MaxSteps, bool CancelEnabled)
        : caption_(std::move(Caption)), maxSteps_(MaxSteps), cancelEnabled_(CancelEnabled)
    {
    }
    ~TServiceProgressWindow() override { Hide(); }
    void SetCaption(const QString& Caption) override { caption_ = Caption; }
    void SetDescription(const QString& Description) override
    {
        // Stored even while hidden, because a text set before Show has no window yet; Show sends
        // it then.
        description_ = Description;
        if (shown_)
            GetDialogService().SetProgressDescription(Description);
    }
    void SetMaxSteps(int MaxSteps) override { maxSteps_ = MaxSteps; }
    void Step() override
    {
        if (shown_ && !GetDialogService().StepProgress())
            canceled_ = true;
    }
    bool Canceled() override { return canceled_; }
    void Show() override
    {
        // A second Show must not begin another progress, since Hide ends only one.
        if (shown_)
            return;
        GetDialogService().BeginDescribedProgress(caption_, maxSteps_, cancelEnabled_);
        shown_ = true;
        if (!description_.isEmpty())
            GetDialogService().SetProgressDescription(description_);
    }
    void Hide() override
    {
        if (!shown_)
            return;
        // Cleared before the call, so the destructor's Hide does nothing even if EndProgress
        // throws.
        shown_ = false;
        GetDialogService().EndProgress();
    }

private:
    QString caption_;
    QString description_;
    int maxSteps_;
    bool cancelEnabled_;
    bool shown_ = false;
    bool canceled_ = false;
};

TProgressWindowFactory& Factory()
{
    static TProgressWindowFactory factory;
    return factory;
}

std::unique_ptr<TProgressWindow> MakeWindow(const QString& Caption, int MaxSteps, bool CancelEnabled)
{
    if (Factory())
        return Factory()(Caption, MaxSteps, CancelEnabled);
    return std::make_unique<TServiceProgressWindow>(Caption, MaxSteps, CancelEnabled);
}

[[noreturn]] void NoWindow()
{
    throw Exception(QStringLiteral("The progress window is not shown."));
}

} // namespace

TProgressWindowFactory SetProgressWindowFactory(TProgressWindowFactory NewFactory)
{
    TProgressWindowFactory previous = std::move(Factory());
    Factory() = std::move(NewFactory);
    return previous;
}

TOrvelaProgress::~TOrvelaProgress() = default;

void TOrvelaProgress::Set_Caption(const QString& Value)
{
    caption_ = Value;
    if (window_)
        window_->SetCaption(Value);
}

void TOrvelaProgress::Set_Description(const QString& Value)
{
    description_ = Value;
    if (window_)
        window_->SetDescription(Value);
}

void TOrvelaProgress::Set_MaxSteps(int32_t Value)
{
    maxSteps_ = Value;
    if (window_)
        window_->SetMaxSteps(Value);
}

bool TOrvelaProgress::Get_Canceled()
{
    // False without a window, so a cancel has to be read before Hide discards it.
    return window_ && window_->Canceled();
}

void TOrvelaProgress::Show(bool CancelEnabled)
{
    // CancelEnabled counts only when the window is made here; a further Show keeps the first
    // setting.
    if (!window_) {
        window_ = MakeWindow(caption_, maxSteps_, CancelEnabled);
        window_->SetDescription(description_);
    }
    window_->Show();
}

void TOrvelaProgress::Hide()
{
    if (!window_)
        NoWindow();
    // Moved out first, so window_ is empty even when the window's own Hide throws; the local then
    // destroys the window.
    std::unique_ptr<TProgressWindow> window = std::move(window_);
    window->Hide();
}

void TOrvelaProgress::Step()
{
    if (!window_)
        NoWindow();
    window_->Step();
}
