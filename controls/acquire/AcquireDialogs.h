#pragma once
// The windows of picture acquisition: the item chooser that picks pictures on a camera,
// the scan dialog before a scan, and the message of a failed scan. The acquisition classes
// ask them only through IAcquireDialogs; the program may install its own implementation,
// tests install a scripted one, and until then the windows of this folder are shown.

#include "platform/acquire/Twain.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

// One picture on a device, as the chooser lists it.
struct TChooserItem {
    QString Name;     // file name with its extension
    QString FullName; // folders and name, "DCIM/100CANON/IMG_0001.JPG"
    qint64 Size = -1;
};

// A preview of item Index, at most Size pixels wide and high; null when there is none.
using TChooserPreview = std::function<QImage(int Index, int Size)>;

class IAcquireDialogs : public platform::acquire::IScanUserInterface {
public:
    // The item chooser over the pictures of DeviceName. True on OK with Chosen holding the
    // indexes of the chosen items in list order; false when the user cancelled.
    virtual bool ChooseItems(QWidget* Parent, const QString& DeviceName, const QList<TChooserItem>& Items,
                             const TChooserPreview& Preview, QList<int>& Chosen) = 0;
    // The message of an acquisition that failed inside the event loop.
    virtual void ShowError(const QString& Message) = 0;
};

// The installed dialogs; the windows of this folder until something else is installed.
IAcquireDialogs& GetAcquireDialogs();
// Installs Dialogs (nil: the windows of this folder again) and answers the previous ones.
// The caller keeps ownership.
IAcquireDialogs* SetAcquireDialogs(IAcquireDialogs* Dialogs);

class TScopedAcquireDialogs {
public:
    explicit TScopedAcquireDialogs(IAcquireDialogs* Dialogs) : previous_(SetAcquireDialogs(Dialogs)) {}
    ~TScopedAcquireDialogs() { SetAcquireDialogs(previous_); }
    TScopedAcquireDialogs(const TScopedAcquireDialogs&) = delete;
    TScopedAcquireDialogs& operator=(const TScopedAcquireDialogs&) = delete;

private:
    IAcquireDialogs* previous_;
};

// A scan user interface that asks whatever dialogs are installed at the time of the scan.
platform::acquire::IScanUserInterface& InstalledScanUserInterface();
