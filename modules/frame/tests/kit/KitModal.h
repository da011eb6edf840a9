#pragma once
// Plays the user on modal windows, in order: each step waits until the active modal window
// is one it matches (a window of its type, by default), then acts on it; a step may open
// the next window from inside its action (a box over a dialog). Steps still waiting a few
// seconds later fail the test, and the modal windows open then are closed, so that no test
// ever waits for a user.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <functional>

namespace frametest {

class TModalPlayer {
public:
    TModalPlayer() : timer_(new QTimer())
    {
        timer_->setInterval(5);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
        clock_.start();
        timer_->start();
    }
    ~TModalPlayer()
    {
        timer_->stop();
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " modal windows expected but not shown";
    }
    TModalPlayer(const TModalPlayer&) = delete;
    TModalPlayer& operator=(const TModalPlayer&) = delete;

    // The next modal window that is a Window acts as Act says.
    template <class Window>
    void Expect(std::function<void(Window& W)> Act)
    {
        steps_.push_back({[](QWidget* w) { return dynamic_cast<Window*>(w) != nullptr; },
                          [Act](QWidget* w) { Act(*dynamic_cast<Window*>(w)); }});
    }
    int Played() const { return played_; }

private:
    struct TStep {
        std::function<bool(QWidget*)> Match;
        std::function<void(QWidget*)> Act;
    };

    void Poll()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!steps_.empty() && window && window != acting_ && steps_.front().Match(window)) {
            auto step = std::make_shared<TStep>(std::move(steps_.front()));
            steps_.pop_front();
            ++played_;
            clock_.restart();
            QPointer<QWidget> previous = acting_;
            acting_ = window;
            // Acted on from a timer of its own: an action that opens the next window waits
            // in that window's loop, where this poll must go on.
            QTimer::singleShot(0, qApp, [this, step, previous, w = QPointer<QWidget>(window)] {
                if (w)
                    step->Act(w);
                acting_ = previous;
            });
            return;
        }
        if (window && clock_.elapsed() > 8000) {
            ADD_FAILURE() << "a modal window waited for a step: " << qPrintable(window->objectName());
            clock_.restart();
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        }
    }

    std::unique_ptr<QTimer> timer_;
    QElapsedTimer clock_;
    std::deque<TStep> steps_;
    QPointer<QWidget> acting_;
    int played_ = 0;
};

} // namespace frametest
