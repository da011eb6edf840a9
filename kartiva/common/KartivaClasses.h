/*
 * Wraps the progress window and the system information as component classes. Each progress object
 * creates and exclusively owns one TProgressWindowImpl and forwards all its members there, so the
 * wrappers hold no state of their own. The system information is read once at construction and
 * does not change afterwards.
 */
#pragma once
// The classes of the common component library: two progress windows and the system
// information. Every member is reached through the class's dispatch table, where a failure
// inside becomes an error result.

#include "kartiva/common/ProgressWindowImpl.h"
#include "kartiva/commonintf/Kartiva_TLB.h"

#include <memory>

inline constexpr const char* SKartivaTypeLibVersion = "1.0";

class TProgressWindow : public TAutoObject<IProgressWindow> {
public:
    // The implementation's constructor throws when no QApplication is running, so no object of
    // this class exists without its window. The same holds for TProgressWindow2.
    TProgressWindow() : impl_(std::make_unique<TProgressWindowImpl>()) {}

    QString Get_Caption() override { return impl_->Caption(); }
    void Set_Caption(const QString& Value) override { impl_->SetCaption(Value); }
    QString Get_Description() override { return impl_->Description(); }
    void Set_Description(const QString& Value) override { impl_->SetDescription(Value); }
    int32_t Get_MaxSteps() override { return impl_->MaxSteps(); }
    void Set_MaxSteps(int32_t Value) override { impl_->SetMaxSteps(Value); }
    bool Get_Canceled() override { return impl_->Canceled(); }
    // This interface has no arguments for confirmation or log, so both are off and a click on
    // Cancel takes effect at once.
    void Show(bool cancelAllowed) override { impl_->Show(cancelAllowed, false, false); }
    void Hide() override { impl_->Hide(); }
    void Step() override { impl_->Step(); }

    // The reference is valid only as long as this object lives.
    TProgressWindowImpl& Impl() { return *impl_; }

protected:
    // Repeats the ProgID passed in AddKartivaFactories; the two literals have to be changed
    // together.
    QString ErrorSource() const override { return QStringLiteral("Kartiva.ProgressWindow"); }

private:
    std::unique_ptr<TProgressWindowImpl> impl_;
};

// Adds confirmation before cancelling and a log to what TProgressWindow offers. The three ways to
// show the window differ only in the flags they pass to the same Show.
class TProgressWindow2 : public TAutoObject<IProgressWindow2> {
public:
    TProgressWindow2() : impl_(std::make_unique<TProgressWindowImpl>()) {}

    QString Get_Caption() override { return impl_->Caption(); }
    void Set_Caption(const QString& Value) override { impl_->SetCaption(Value); }
    QString Get_Description() override { return impl_->Description(); }
    void Set_Description(const QString& Value) override { impl_->SetDescription(Value); }
    int32_t Get_MaxSteps() override { return impl_->MaxSteps(); }
    void Set_MaxSteps(int32_t Value) override { impl_->SetMaxSteps(Value); }
    bool Get_Canceled() override { return impl_->Canceled(); }
    // Turns confirmation and log off again, even if the window was last shown with them. Log lines
    // are hidden, not deleted.
    void Show(bool cancelAllowed) override { impl_->Show(cancelAllowed, false, false); }
    void Hide() override { impl_->Hide(); }
    void Step() override { impl_->Step(); }
    void XShow(bool cancelAllowed, bool cancelConfirmation) override
    {
        impl_->Show(cancelAllowed, cancelConfirmation, false);
    }
    void ShowWithLog(bool cancelAllowed, bool cancelConfirmation) override
    {
        impl_->Show(cancelAllowed, cancelConfirmation, true);
    }
    void AddLogEntry(const QString& line) override { impl_->AddLogEntry(line); }
    void ClearLog() override { impl_->ClearLog(); }

    TProgressWindowImpl& Impl() { return *impl_; }

protected:
    QString ErrorSource() const override { return QStringLiteral("Kartiva.ProgressWindow2"); }

private:
    std::unique_ptr<TProgressWindowImpl> impl_;
};

// A value outside the two Windows families, so that no caller takes this system for one.
constexpr int32_t SysInfoPlatformLinux = 10;

class TSysInfo : public TAutoObject<ISysInfo> {
public:
    TSysInfo();
    int32_t Get_OSPlatform() override { return platform_; }
    int32_t Get_OSVersion() override { return major_; }

protected:
    QString ErrorSource() const override { return QStringLiteral("Kartiva.SysInfo"); }

private:
    int32_t platform_ = SysInfoPlatformLinux;
    // Remains 0 when the system does not report its version.
    int32_t major_ = 0;
};

// Puts the library's classes into this program's or library's server (once).
void AddKartivaFactories();
