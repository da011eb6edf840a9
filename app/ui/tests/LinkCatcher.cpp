/*
 * Registers one object as Qt's handler for the URL schemes in Schemes and unregisters them when it
 * is destroyed; each URL opened meanwhile is appended as text to Opened.
 */
#include "app/ui/tests/LinkCatcher.h"

#include <QDesktopServices>

namespace uitest {

namespace {
const char* const Schemes[] = {"file", "http", "https", "mailto"};
}

TLinkCatcher::TLinkCatcher()
{
    for (const char* scheme : Schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

TLinkCatcher::~TLinkCatcher()
{
    for (const char* scheme : Schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TLinkCatcher::Open(const QUrl& Url)
{
    Opened << Url.toString();
}

} // namespace uitest
