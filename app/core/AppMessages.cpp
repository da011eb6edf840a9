/*
 * Passes each text to the handler installed for its kind, or to the Qt log while that handler is
 * empty; the two kinds are set independently.
 */
#include "app/core/AppMessages.h"

#include <QDebug>

namespace {

TAppMessageHandler& PlainHandler()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static TAppMessageHandler handler;
    return handler;
}

TAppMessageHandler& ErrorHandler()
{
    static TAppMessageHandler handler;
    return handler;
}

} // namespace

void SetPlainMessageHandler(TAppMessageHandler Handler)
{
    PlainHandler() = std::move(Handler);
}

void ShowPlainMessage(const QString& Text)
{
    if (PlainHandler())
        PlainHandler()(Text);
    else
        qWarning().noquote() << Text;
}

void SetErrorDialogHandler(TAppMessageHandler Handler)
{
    ErrorHandler() = std::move(Handler);
}

void ShowErrorDialog(const QString& Text)
{
    if (ErrorHandler())
        ErrorHandler()(Text);
    else
        qWarning().noquote() << Text;
}
