#pragma once
// What both progress-window classes do: the window's members and the time estimate.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class TFrmProgress;

// Milliseconds since the epoch; tests put a clock of their own in.
using TProgressClock = std::function<qint64()>;
// Installs a clock (empty: the system's) and answers the previous one.
TProgressClock SetProgressClock(TProgressClock clock);

// "45 Seconds", "1 Minute 1 Seconds", "1 Hour 2 Minutes", "1 Hour 5 Seconds".
QString DurationText(qint64 seconds);

class TProgressWindowImpl {
public:
    TProgressWindowImpl();
    ~TProgressWindowImpl();

    QString Caption() const;
    void SetCaption(const QString& value);
    QString Description() const;
    void SetDescription(const QString& value);
    int32_t MaxSteps() const { return maxSteps_; }
    void SetMaxSteps(int32_t value);
    bool Canceled() const;
    void Show(bool cancelAllowed, bool cancelConfirmation, bool withLog);
    void Hide();
    void Step();
    void AddLogEntry(const QString& line);
    void ClearLog();

    TFrmProgress* Form() const { return form_.get(); }

private:
    void UpdateTimes();

    int32_t maxSteps_ = 0;
    qint64 start_ = 0;
    qint64 remaining_ = 0;
    int position_ = 0;
    std::unique_ptr<TFrmProgress> form_;
};
