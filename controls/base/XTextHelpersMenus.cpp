/*
 * Copies menus item by item and descends into sub-menus. The whole-menu functions empty the
 * destination and rebuild radio groups level by level, while the single-item function fills an
 * existing item and leaves its group alone. Copies forward their clicks to the source items, so
 * the sources must outlive them for the clicks to have an effect.
 */
#include "controls/base/XTextHelpersMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QMenu>

namespace {

using GroupMap = QHash<const QActionGroup*, QActionGroup*>;

void CopyItem(const QAction* source, QAction* dest, GroupMap* groups);

void CopyItems(const QMenu* source, QMenu* dest)
{
    // Actions that belong to dest and are shown nowhere else are deleted here, which includes the
    // copies of an earlier call.
    dest->clear();
    GroupMap groups;
    for (QAction* item : source->actions()) {
        auto* copy = new QAction(dest);
        CopyItem(item, copy, &groups);
        dest->addAction(copy);
    }
}

void CopyItem(const QAction* source, QAction* dest, GroupMap* groups)
{
    dest->setSeparator(source->isSeparator());
    dest->setText(source->text());
    dest->setShortcut(source->shortcut());
    // The checkable flag comes first because a checked state has meaning only on a checkable item.
    dest->setCheckable(source->isCheckable());
    dest->setChecked(source->isChecked());
    dest->setEnabled(source->isEnabled());
    dest->setStatusTip(source->statusTip());
    dest->setToolTip(source->toolTip());
    dest->setIcon(source->icon());
    dest->setVisible(source->isVisible());
    for (const char* name : {"GroupIndex", "HelpContext", "ImageIndex", "Tag", "RadioItem"})
        dest->setProperty(name, source->property(name));

    // Radio items: the copies share one exclusive group per source group and menu level.
    if (const QActionGroup* group = source->actionGroup(); group && groups) {
        // This is a reference into the map, so the new group is stored for the next item. Three
        // items of one source group end up in one new group.
        QActionGroup*& copy = (*groups)[group];
        if (!copy) {
            copy = new QActionGroup(dest->parent());
            copy->setExclusionPolicy(group->exclusionPolicy());
        }
        copy->addAction(dest);
    }

    // The copy's click runs the handlers connected to the source item.
    QObject::connect(dest, &QAction::triggered, const_cast<QAction*>(source), &QAction::triggered);

    if (const QMenu* sub = source->menu()) {
        QMenu* target = dest->menu();
        if (!target) {
            // The menu has no parent and setMenu does not take ownership, so the connection below
            // is what deletes it.
            target = new QMenu(dest->text());
            dest->setMenu(target);
            // A sub-menu lives as long as the item that shows it.
            QObject::connect(dest, &QObject::destroyed, target, [target] { delete target; });
        }
        target->setTitle(sub->title());
        target->setIcon(sub->icon());
        CopyItems(sub, target);
    }
}

} // namespace

void CopyPopupMenu(const QMenu* Source, QMenu* Dest)
{
    if (!Source || !Dest)
        return;
    CopyItems(Source, Dest);
}

void CopyMenuItems(const QMenu* Source, QMenu* Dest)
{
    if (!Source || !Dest)
        return;
    CopyItems(Source, Dest);
}

void CopyMenuItem(const QAction* Source, QAction* Dest)
{
    if (!Source || !Dest)
        return;
    CopyItem(Source, Dest, nullptr);
}
