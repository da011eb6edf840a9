#pragma once
// Drives a modal window from inside its own loop: the step runs once the window is the
// active modal widget. A window still open a few seconds later fails the test and is
// hidden, so that no test ever waits for a user.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

class TModalDriver {
public:
    // Step gets the modal window; it is called at most once.
    explicit TModalDriver(std::function<void(QWidget* Window)> Step) : step_(std::move(Step)) { Poll(); }
    ~TModalDriver() { done_ = true; }
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;
    bool Ran() const { return ran_; }

private:
    void Poll()
    {
        QTimer::singleShot(0, qApp, [this, alive = QPointer<QObject>(&guard_)] {
            if (!alive || done_)
                return;
            QWidget* window = QApplication::activeModalWidget();
            if (!window) {
                if (++polls_ < 1000)
                    Poll();
                return;
            }
            ran_ = true;
            step_(window);
            // Still open after its step: give up on it a while later.
            QTimer::singleShot(5000, qApp, [alive, w = QPointer<QWidget>(window)] {
                if (alive && w && w->isVisible()) {
                    ADD_FAILURE() << "the modal window stayed open";
                    w->hide();
                }
            });
        });
    }

    std::function<void(QWidget*)> step_;
    QObject guard_;
    bool ran_ = false;
    bool done_ = false;
    int polls_ = 0;
};
