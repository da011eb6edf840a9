#pragma once
// Where the core's own messages go: the plain message box and the skinned error dialog of
// the main window. The program installs its windows; until then (and in tests without a
// handler) the texts are logged.

#include <QString>
#include <functional>

using TAppMessageHandler = std::function<void(const QString& Text)>;

// The plain message box (settings errors).
void SetPlainMessageHandler(TAppMessageHandler Handler);
void ShowPlainMessage(const QString& Text);

// The skinned message dialog, error type, one OK button (module loading errors).
void SetErrorDialogHandler(TAppMessageHandler Handler);
void ShowErrorDialog(const QString& Text);
