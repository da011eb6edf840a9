/*
 * Keeps the end-drag handlers in one table keyed by control, and calls the handler of the dragged
 * control when its drag finishes. An entry leaves the table when its handler is set to empty or
 * its control is destroyed.
 */
#include "controls/base/XDragObject.h"

#include <map>

namespace {

std::map<QObject*, TEndDragEvent>& EndDragHandlers()
{
    static std::map<QObject*, TEndDragEvent> handlers;
    return handlers;
}

} // namespace

void SetOnEndDrag(QObject* Control, TEndDragEvent Handler)
{
    auto& handlers = EndDragHandlers();
    if (!Control)
        return;
    if (!Handler) {
        handlers.erase(Control);
        return;
    }
    // Replacing a handler must not connect the clean-up a second time, so only a new entry
    // connects it.
    const bool known = handlers.count(Control) > 0;
    handlers[Control] = std::move(Handler);
    if (!known)
        QObject::connect(Control, &QObject::destroyed, [Control] { EndDragHandlers().erase(Control); });
}

TEndDragEvent GetOnEndDrag(QObject* Control)
{
    const auto& handlers = EndDragHandlers();
    const auto it = handlers.find(Control);
    return it == handlers.end() ? TEndDragEvent() : it->second;
}

TXDragObject::TXDragObject(QWidget* Control) : control_(Control) {}

Qt::CursorShape TXDragObject::GetDragCursor(bool Accepted, int, int)
{
    return Accepted ? DragCursor : Qt::ForbiddenCursor;
}

void TXDragObject::Finished(QObject* Target, int X, int Y, bool)
{
    // The guarded pointer turns null if the control is destroyed during the drag.
    if (!control_)
        return;
    if (const TEndDragEvent handler = GetOnEndDrag(control_))
        handler(control_, Target, X, Y);
}

Qt::KeyboardModifiers TXDragObject::DragModifiers(Qt::KeyboardModifiers Modifiers)
{
    if (Modifiers & Qt::ShiftModifier)
        Modifiers = (Modifiers & ~Qt::ShiftModifier) | Qt::ControlModifier;
    return Modifiers;
}
