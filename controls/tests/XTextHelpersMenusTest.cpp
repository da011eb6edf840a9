/*
 * Builds one source menu with a plain item, a separator, a radio pair and a submenu, copies it and
 * compares the result item by item. The later steps work on the same two menus, so their order
 * matters: state is checked first, then the copies are switched and triggered, and last the menu
 * is copied again.
 */
#include "controls/base/XTextHelpersMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

TEST(TextHelpersMenus, CopyMenus)
{
    QMenu source;
    int clicks = 0;
    QAction* open = source.addAction(QStringLiteral("&Open"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    open->setStatusTip(QStringLiteral("Opens a file"));
    open->setProperty("Tag", 42);
    open->setProperty("HelpContext", 7);
    open->setEnabled(false);
    QObject::connect(open, &QAction::triggered, [&] { ++clicks; });
    source.addSeparator();
    auto* group = new QActionGroup(&source);
    QAction* small = source.addAction(QStringLiteral("Small"));
    QAction* large = source.addAction(QStringLiteral("Large"));
    for (QAction* a : {small, large}) {
        a->setCheckable(true);
        a->setProperty("RadioItem", true);
        a->setProperty("GroupIndex", 1);
        group->addAction(a);
    }
    large->setChecked(true);
    QMenu* sub = source.addMenu(QStringLiteral("Recent"));
    QAction* recent = sub->addAction(QStringLiteral("album.ova"));
    recent->setVisible(false);

    QMenu dest;
    // Has to be gone after the copy: the five expected items are Open, the separator, Small, Large
    // and Recent.
    dest.addAction(QStringLiteral("stale"));
    CopyPopupMenu(&source, &dest);
    const QList<QAction*> items = dest.actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), u"&Open");
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(items[0]->statusTip(), u"Opens a file");
    EXPECT_EQ(items[0]->property("Tag").toInt(), 42);
    EXPECT_EQ(items[0]->property("HelpContext").toInt(), 7);
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_FALSE(items[2]->isChecked());
    ASSERT_NE(items[2]->actionGroup(), nullptr);
    // The copies need a group of their own. In the source's group, checking the copied Small would
    // uncheck the source's Large.
    EXPECT_NE(items[2]->actionGroup(), group);
    EXPECT_EQ(items[2]->actionGroup(), items[3]->actionGroup());
    items[2]->setChecked(true); // exclusive among the copies only
    EXPECT_FALSE(items[3]->isChecked());
    EXPECT_TRUE(large->isChecked());
    ASSERT_NE(items[4]->menu(), nullptr);
    ASSERT_EQ(items[4]->menu()->actions().size(), 1);
    EXPECT_EQ(items[4]->menu()->actions()[0]->text(), u"album.ova");
    // A hidden item is still copied and keeps its hidden state.
    EXPECT_FALSE(items[4]->menu()->actions()[0]->isVisible());

    // The copy runs the source's handlers.
    items[0]->setEnabled(true);
    // The copy took over the disabled state, and a disabled action emits nothing when triggered,
    // hence the enabling first. The test leaves the source action disabled and still expects its
    // handler to run.
    items[0]->trigger();
    EXPECT_EQ(clicks, 1);

    // Copying again replaces the items instead of adding to them.
    CopyMenuItems(&source, &dest);
    EXPECT_EQ(dest.actions().size(), 5);

    QAction single;
    CopyMenuItem(open, &single);
    EXPECT_EQ(single.text(), u"&Open");
    EXPECT_EQ(single.property("Tag").toInt(), 42);
}
