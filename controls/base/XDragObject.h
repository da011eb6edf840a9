#pragma once
// The drag object of every drag of the program and the end-drag handlers of controls.

#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <functional>

using TEndDragEvent = std::function<void(QObject* Sender, QObject* Target, int X, int Y)>;
// The end-drag handler of a control (the control's OnEndDrag).
void SetOnEndDrag(QObject* Control, TEndDragEvent Handler);
TEndDragEvent GetOnEndDrag(QObject* Control);

// The drag object of every drag of the program: the data that travels with a drag.
class TXDragObject : public QMimeData {
    Q_OBJECT
public:
    explicit TXDragObject(QWidget* Control);
    QWidget* Control() const { return control_; }
    Qt::CursorShape DragCursor = Qt::DragMoveCursor; // crDrag
    // The drag cursor over an accepting target, the no-drop cursor elsewhere.
    virtual Qt::CursorShape GetDragCursor(bool Accepted, int X, int Y);
    void Finished(QObject* Target, int X, int Y, bool Accepted);
    // Shift counts as Control, so pressing or releasing it re-evaluates the target as
    // Control does.
    static Qt::KeyboardModifiers DragModifiers(Qt::KeyboardModifiers Modifiers);

private:
    QPointer<QWidget> control_;
};
