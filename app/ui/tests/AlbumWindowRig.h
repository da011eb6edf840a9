#pragma once
// The real main window with one album window, as the window tests drive it offscreen.

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"

#include <QCoreApplication>
#include <QSize>
#include <QStringList>
#include <QTest>

#include <memory>

namespace uitest {

// Lets queued events and the windows' short timers run, as after a user's action.
inline void SettleWindows()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

// Shows a new main window of Size and opens File in it; the album window, or none when the
// album did not open in exactly one window.
inline TAlbumForm* OpenInMainWindow(std::unique_ptr<TMainForm>& Main, const QString& File,
                                    QSize Size = QSize(1280, 860))
{
    Main = std::make_unique<TMainForm>(QStringList());
    Main->resize(Size);
    Main->show();
    QCoreApplication::processEvents();
    Main->Logic().OpenAlbum(File, false);
    return Main->AlbumForms().size() == 1 ? Main->AlbumForms().first() : nullptr;
}

} // namespace uitest
