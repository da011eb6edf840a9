/*
 * Creates progress displays through a replaceable factory. CreatePictureProgress calls the
 * installed factory if there is one and otherwise wraps a TProgress window in an adapter that
 * forwards each call. The factory is shared by the whole program, so a change affects later
 * creations but not displays that already exist.
 */
#include "app/ui/ImportProgress.h"

#include "controls/dialogs/Progress.h"

#include <utility>

namespace {

TPictureProgressFactory& Factory()
{
    static TPictureProgressFactory factory;
    return factory;
}

class TProgressWindowBars : public IPictureProgress {
public:
    explicit TProgressWindowBars(std::unique_ptr<TProgress> Progress) : progress_(std::move(Progress)) {}
    void SetBarCount(uint8_t Count) override { progress_->SetBarCount(Count); }
    void SetDescription(int Bar, const QString& Text) override { progress_->SetDescription(Bar, Text); }
    void SetMax(int Bar, int Value) override { progress_->SetMax(Bar, Value); }
    void SetPosition(int Bar, int Value) override { progress_->SetPosition(Bar, Value); }
    bool StepIt(int Bar) override { return progress_->StepIt(Bar); }

private:
    std::unique_ptr<TProgress> progress_;
};

} // namespace

TPictureProgressFactory SetPictureProgressFactory(TPictureProgressFactory NewFactory)
{
    // Handing back the old factory lets a caller put it back when done, even if it was empty.
    return std::exchange(Factory(), std::move(NewFactory));
}

std::unique_ptr<IPictureProgress> CreatePictureProgress(QObject* Owner, TspSkinData* Skin, const QString& Caption,
                                                        uint8_t BarCount, int Max, uint8_t BarOptions)
{
    if (Factory())
        return Factory()(Owner, Skin, Caption, BarCount, Max, BarOptions);
    return std::make_unique<TProgressWindowBars>(
        TProgress::CreateWithOptions(Owner, Skin, true, Caption, BarCount, Max, BarOptions));
}
