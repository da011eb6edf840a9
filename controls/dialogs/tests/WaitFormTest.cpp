/*
 * Checks the wait window and the wait cursor through their free functions. The first test shows
 * the window for one child widget, reads its look and owner, and asks for a second one while it is
 * up. It hides the window before each new part, since a later ShowWaitForm would not replace one
 * still open. The second test pushes and pops cursors and reads the top of Qt's override stack
 * after every Begin and End.
 */
#include "controls/dialogs/WaitForm.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

Qt::CursorShape Shown()
{
    // overrideCursor is null when nothing is pushed, so an empty stack reads as the arrow here.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

} // namespace

TEST(WaitFormTest, OneWindowAtATime)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    QWidget* first = new QWidget(&main);
    QWidget* second = new QWidget(&main);

    HideWaitForm(); // none shown: nothing happens
    EXPECT_FALSE(CurrentWaitForm());

    ShowWaitForm(first, nullptr);
    TWaitForm* form = CurrentWaitForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_EQ(form->Owner(), first);
    EXPECT_EQ(form->windowTitle(), "Please wait");
    EXPECT_EQ(form->size(), QSize(196, 70));
    EXPECT_EQ(form->lblWait->text(), "One moment, please ...");
    EXPECT_EQ(form->lblWait->geometry(), QRect(4, 24, 185, 21));
    EXPECT_EQ(SkinDataNameOf(form->pnWait), "panel");
    EXPECT_EQ(SkinDataNameOf(form->lblWait), "label");
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);

    // A second call neither disables its control nor replaces the window.
    ShowWaitForm(second, nullptr);
    EXPECT_EQ(CurrentWaitForm(), form);
    EXPECT_TRUE(second->isEnabled());

    HideWaitForm();
    EXPECT_FALSE(CurrentWaitForm());
    EXPECT_TRUE(first->isEnabled());

    // No control at all, and an owner that went before the window.
    ShowWaitForm(nullptr, nullptr);
    EXPECT_TRUE(CurrentWaitForm());
    HideWaitForm();
    auto* gone = new QWidget(&main);
    ShowWaitForm(gone, nullptr);
    delete gone;
    HideWaitForm();
    EXPECT_FALSE(CurrentWaitForm());
}

TEST(WaitFormTest, CursorsNest)
{
    // A cursor other than the arrow lies underneath, so a true restore can be told from a reset to
    // the default.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    BeginWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    BeginWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::CrossCursor); // as before the first
    EndWaitCursor();                     // nothing pushed: the default cursor
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EndWaitCursor();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    // The surplus End calls must not count as a debt: a single Begin has to show the wait cursor
    // again.
    BeginWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EndWaitCursor();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}
