#pragma once
// The "Please wait" window for short blocking operations, and the stack of hourglass
// cursors. Both are process-wide and serve the main thread only.

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QPointer>
#include <QWidget>

class TWaitForm : public QWidget {
    Q_OBJECT
public:
    // Borderless, 196 x 70, centred on the owner's window; Owner is not its parent.
    explicit TWaitForm(QWidget* Owner);
    ~TWaitForm() override;

    TXspSkinPanel* pnWait;      // skin element "panel", framed
    TXspSkinStdLabel* lblWait;  // "One moment, please ...", skin element "label"
    TspSkinData* dskWaitForm;   // the skin applied to the window
    QWidget* Owner() const { return owner_; }

private:
    std::unique_ptr<TspSkinData> ownSkin_;
    QPointer<QWidget> owner_;
};

// Disables Control, shows the wait window over it with the skin and paints it at once.
// While a wait window is shown, another call does nothing (no nesting): the first
// caller's control is the one enabled again.
void ShowWaitForm(QWidget* Control, TspSkinData* Skin);
// Enables the owner again (a window also gets the focus) and frees the wait window;
// nothing when none is shown.
void HideWaitForm();
// The wait window shown, none when there is none.
TWaitForm* CurrentWaitForm();

// Pushes the cursor now shown and shows the hourglass; EndWaitCursor shows the pushed one
// again, or the default cursor when nothing is pushed. Pairs nest. Built over the
// application's override cursors.
void BeginWaitCursor();
void EndWaitCursor();
