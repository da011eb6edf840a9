/*
 * Creates a GPS controller through COM and lets a button open its receiver configuration.
 * TMainForm lays out the window and forwards the click, while TMainFormLogic owns the controller
 * and turns exceptions into error message boxes. As the logic is a member of the form, the first
 * creation attempt, and its possible message, comes before the window is set up.
 */
#include "kartiva/gps/applet/MainForm.h"

#include "model/DialogService.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

TMainFormLogic::TMainFormLogic() { CreateController(); }

bool TMainFormLogic::CreateController()
{
    try {
        // By class identifier, as any client makes it; the error information of a failed
        // creation carries the controller's own message.
        ComPtr<IGPSController> made;
        const HRESULT hr = CoCreateInstance(CLSID_GPSController, nullptr, CLSCTX_SERVER, IID_IGPSController,
                                            reinterpret_cast<void**>(made.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            SafeCallError(hr);
        // Stored only after success, so a failed attempt leaves controller_ empty and the next
        // click tries again.
        controller_ = made;
        return true;
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        return false;
    }
}

void TMainFormLogic::btnGPSClick()
{
    // CreateController has already shown its failure, so nothing more is reported here.
    if (!controller_ && !CreateController())
        return;
    try {
        controller_->ConfigReceivers();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}

TMainForm::TMainForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QString::fromLatin1(SAppletCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(201, 97);
    btnGPS = new QPushButton(QStringLiteral("Configure GPS Receiver"), this);
    btnGPS->setGeometry(16, 16, 169, 28);
    btnClose = new QPushButton(QStringLiteral("Done"), this);
    btnClose->setGeometry(56, 56, 89, 28);
    connect(btnGPS, &QPushButton::clicked, this, [this] { logic_.btnGPSClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Relies on the fixed size set above: for 201 x 97 the subtracted centre is (100, 48).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
