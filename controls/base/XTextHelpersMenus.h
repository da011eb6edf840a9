#pragma once
// The text helpers' menu copies, kept with the controls because menus are widgets. A menu
// item is a QAction; its sub-items are the actions of its menu(). GroupIndex, HelpContext,
// Tag and ImageIndex travel as dynamic properties of those names.

class QAction;
class QMenu;

void CopyPopupMenu(const QMenu* Source, QMenu* Dest);
// Clears Dest's sub-items and fills them with copies of Source's sub-items.
void CopyMenuItems(const QMenu* Source, QMenu* Dest);
// Copies caption, shortcut, check state, enabled, group, help context, hint, image, radio
// behaviour, tag, visibility and the click handlers (a triggered copy triggers the
// source's handlers), then the sub-items.
void CopyMenuItem(const QAction* Source, QAction* Dest);
