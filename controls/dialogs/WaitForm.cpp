/*
 * Shows one process-wide wait window and keeps count of the wait cursors pushed. ShowWaitForm
 * disables the control, gives the window a copy of the skin, shows it and stores it in Current();
 * HideWaitForm takes it out again and re-enables the control. The cursor functions are independent
 * of the window and share only their counter.
 */
#include "controls/dialogs/WaitForm.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/OwnSkin.h"

#include <QApplication>
#include <QCursor>

#include <memory>

namespace {

std::unique_ptr<TWaitForm>& Current()
{
    static std::unique_ptr<TWaitForm> form;
    return form;
}

// How many override cursors BeginWaitCursor has pushed and not yet taken back.
int& PushedCursors()
{
    static int pushed = 0;
    return pushed;
}

} // namespace

// The owner is kept as a QPointer, which turns null if that widget is destroyed while the window
// is up; HideWaitForm then has nothing to enable.
TWaitForm::TWaitForm(QWidget* Owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      dskWaitForm(new TspSkinData), ownSkin_(dskWaitForm), owner_(Owner)
{
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("Please wait"));
    setFixedSize(196, 70);
    pnWait = new TXspSkinPanel(this);
    pnWait->setObjectName(QStringLiteral("pnWait"));
    pnWait->setFrameShape(QFrame::Box);
    pnWait->setGeometry(rect());
    lblWait = new TXspSkinStdLabel(pnWait);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    SetSkinDataName(lblWait, QStringLiteral("label"));
    lblWait->setText(QStringLiteral("One moment, please ..."));
    lblWait->setAlignment(Qt::AlignCenter);
    lblWait->setGeometry(4, 24, 185, 21);
}

TWaitForm::~TWaitForm()
{
    ReleaseOwnSkin(this);
}

void ShowWaitForm(QWidget* Control, TspSkinData* Skin)
{
    if (Current())
        return;
    if (Control)
        Control->setEnabled(false);
    auto form = std::make_unique<TWaitForm>(Control);
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        form->dskWaitForm->LoadCompressedStoredSkin(stored);
    }
    form->pnWait->SetSkinData(form->dskWaitForm);
    form->lblWait->SetSkinData(form->dskWaitForm);
    form->dskWaitForm->Bind(form.get());
    CenterOnForm(form.get(), Control ? Control->window() : ApplicationMainForm());
    form->show();
    // Stored before events are processed, so a handler that calls ShowWaitForm again meets the
    // guard at the top, and one that calls HideWaitForm finds the window.
    Current() = std::move(form);
    QCoreApplication::processEvents();
}

void HideWaitForm()
{
    // Moving the pointer out empties Current() first; the window itself is freed on return, after
    // the owner is enabled.
    std::unique_ptr<TWaitForm> form = std::move(Current());
    if (!form)
        return;
    if (QWidget* owner = form->Owner()) {
        owner->setEnabled(true);
        if (owner->isWindow()) {
            owner->activateWindow();
            owner->setFocus();
        }
    }
}

TWaitForm* CurrentWaitForm()
{
    return Current().get();
}

void BeginWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++PushedCursors();
}

void EndWaitCursor()
{
    // Takes back exactly one cursor per counted push. After two begins, a third end finds the
    // count at 0 and clears the whole override stack.
    if (PushedCursors() > 0) {
        --PushedCursors();
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    // Nothing pushed: the default cursor, whoever set the one shown.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
