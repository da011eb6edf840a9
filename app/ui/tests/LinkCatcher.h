#pragma once
// While it lives, the links the program opens with the desktop (help pages, web
// addresses) are noted here instead of reaching a browser.

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace uitest {

class TLinkCatcher : public QObject {
    Q_OBJECT
public:
    TLinkCatcher();
    ~TLinkCatcher() override;
    TLinkCatcher(const TLinkCatcher&) = delete;
    TLinkCatcher& operator=(const TLinkCatcher&) = delete;

    QStringList Opened;

public Q_SLOTS:
    void Open(const QUrl& Url);
};

} // namespace uitest
