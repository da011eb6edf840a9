#pragma once
// Where the burner and its windows put what they have to tell the user: the error of an
// erase in the skinned message box, and errors raised where no caller can take them
// (timers, handlers of the windows), which belong in the application's error display.
// By default the first goes to the skinned message box and the second is logged; the
// program installs its own (over its dialog service and error display), tests a
// recording one.

#include "platform/rtl/SysUtils.h"

#include <QString>

class QWidget;
class TspSkinData;
class TXImageList;

class IBurnMessages {
public:
    virtual ~IBurnMessages() = default;
    // The skinned message box as an error (dialog type 1) with an OK button, in Skin with
    // the message images Images (both may be null).
    virtual void ShowError(QWidget* Owner, TspSkinData* Skin, TXImageList* Images, const QString& Text) = 0;
    virtual void ReportError(const Exception& Error) = 0;
};

IBurnMessages& GetBurnMessages();
// Installs Messages (null: the logging default) and answers the previous ones; the caller
// keeps ownership.
IBurnMessages* SetBurnMessages(IBurnMessages* Messages);

class TScopedBurnMessages {
public:
    explicit TScopedBurnMessages(IBurnMessages* Messages) : previous_(SetBurnMessages(Messages)) {}
    ~TScopedBurnMessages() { SetBurnMessages(previous_); }
    TScopedBurnMessages(const TScopedBurnMessages&) = delete;
    TScopedBurnMessages& operator=(const TScopedBurnMessages&) = delete;

private:
    IBurnMessages* previous_;
};
