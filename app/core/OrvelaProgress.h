#pragma once
// The progress-window object the program hands to the GPS receiver servers for long
// transfers, so that they show the program's own progress window.

#include "kartiva/commonintf/Kartiva_TLB.h"
#include "platform/com/DispTable.h"

#include <functional>
#include <memory>

constexpr Guid IID_IOrvelaProgress = "{B9BB4268-9444-4D5A-89D0-5A679ECEBE80}"_guid;
constexpr Guid CLSID_OrvelaProgress = "{1EBA32CB-4DAD-40C0-ABAF-737302FBEF51}"_guid;

// IProgressWindow is the component library's (kartiva/common/typelib).
class IOrvelaProgress : public IProgressWindow {
public:
    using Base = IProgressWindow;
    static constexpr Guid IID = IID_IOrvelaProgress;
    static const TDispTable& DispTable();

protected:
    ~IOrvelaProgress() = default;
};

// A separate progress window with one bar and its description line.
class TProgressWindow {
public:
    virtual ~TProgressWindow() = default;
    virtual void SetCaption(const QString& Caption) = 0;
    virtual void SetDescription(const QString& Description) = 0;
    virtual void SetMaxSteps(int MaxSteps) = 0;
    virtual void Step() = 0;
    // True once the user pressed Cancel or closed the window.
    virtual bool Canceled() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

// Makes a window: caption, bar maximum, Cancel enabled. The program installs one that
// shows its skinned window; the default drives the dialog service's progress window.
using TProgressWindowFactory =
    std::function<std::unique_ptr<TProgressWindow>(const QString& Caption, int MaxSteps, bool CancelEnabled)>;
// Installs a factory (empty: the default again) and answers the previous one.
TProgressWindowFactory SetProgressWindowFactory(TProgressWindowFactory Factory);

class TOrvelaProgress : public TAutoObject<IOrvelaProgress> {
public:
    TOrvelaProgress() = default;
    ~TOrvelaProgress() override;

    QString Get_Caption() override { return caption_; }
    void Set_Caption(const QString& Value) override;
    QString Get_Description() override { return description_; }
    void Set_Description(const QString& Value) override;
    int32_t Get_MaxSteps() override { return maxSteps_; }
    void Set_MaxSteps(int32_t Value) override;
    bool Get_Canceled() override;
    void Show(bool CancelEnabled) override;
    void Hide() override;
    void Step() override;

    bool HasWindow() const { return window_ != nullptr; }

protected:
    QString ErrorSource() const override { return QStringLiteral("Fotarium.OrvelaProgress"); }

private:
    QString caption_;
    QString description_;
    int32_t maxSteps_ = 0;
    std::unique_ptr<TProgressWindow> window_;
};
