/*
 * Drives the progress form: counts steps, shows elapsed and estimated time, and keeps the log
 * within bounds. The step maximum chooses the display, a bar when positive and an animation
 * otherwise. Show records the start time that Step measures from, so it has to come first; steps
 * on a hidden window are not counted. Show, Hide and Step also process pending events, which keeps
 * the window painted and Cancel clickable while the caller works, but means that other event
 * handlers can run inside these calls.
 */
#include "kartiva/common/ProgressWindowImpl.h"

#include "kartiva/common/ProgressForm.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

namespace {

constexpr int MaxLogLines = 32000;
constexpr int MaxLogChars = 64000;
constexpr qint64 MsecsPerDay = 24LL * 60 * 60 * 1000;

TProgressClock& Clock()
{
    static TProgressClock clock;
    return clock;
}

qint64 Now()
{
    return Clock() ? Clock()() : QDateTime::currentMSecsSinceEpoch();
}

void ProcessMessages() { QCoreApplication::processEvents(); }

QString Part(qint64 n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Selects up to the start of the next block so that the line break goes too. A single line has no
// next block, so only its text is removed.
void DeleteFirstLine(QPlainTextEdit* memo)
{
    QTextCursor cursor(memo->document()->firstBlock());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    if (cursor.position() == cursor.anchor()) // the only line
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace

// Returns the former clock so that the caller can put it back. An empty clock means system time.
TProgressClock SetProgressClock(TProgressClock clock)
{
    TProgressClock previous = std::move(Clock());
    Clock() = std::move(clock);
    return previous;
}

// Shows at most two units: 125 gives "2 Minutes 5 Seconds" and 3725 gives "1 Hour 2 Minutes",
// without the seconds. On a full hour the seconds return: 3605 gives "1 Hour 5 Seconds".
QString DurationText(qint64 s)
{
    qint64 m = 0;
    qint64 h = 0;
    if (s >= 60) {
        m = s / 60;
        s %= 60;
        if (m >= 60) {
            h = m / 60;
            m %= 60;
        }
    }
    const QString seconds = QString::number(s) + QStringLiteral(" Seconds");
    if (h > 0)
        return Part(h, "Hour", "Hours") + QLatin1Char(' ') + (m > 0 ? Part(m, "Minute", "Minutes") : seconds);
    if (m > 0)
        return Part(m, "Minute", "Minutes") + QLatin1Char(' ') + seconds;
    return seconds;
}

TProgressWindowImpl::TProgressWindowImpl()
{
    // Checked before the form is made, because Qt aborts the process when a widget is created
    // without a QApplication; an exception can be handled.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Exception(QStringLiteral("The progress window needs a running application with windows"));
    form_ = std::make_unique<TFrmProgress>();
    // Puts the form into the animation state that belongs to a maximum of 0.
    SetMaxSteps(0);
}

TProgressWindowImpl::~TProgressWindowImpl() = default;

QString TProgressWindowImpl::Caption() const { return form_->windowTitle(); }
void TProgressWindowImpl::SetCaption(const QString& value) { form_->setWindowTitle(value); }
QString TProgressWindowImpl::Description() const { return form_->lblDescription->text(); }
void TProgressWindowImpl::SetDescription(const QString& value) { form_->lblDescription->setText(value); }
bool TProgressWindowImpl::Canceled() const { return form_->Cancelled; }

void TProgressWindowImpl::SetMaxSteps(int32_t value)
{
    maxSteps_ = value;
    if (value <= 0) {
        form_->pnAmimation->show();
        form_->pbProgress->hide();
        form_->lblVerstrichene->setText(QStringLiteral("n/a"));
        form_->lblRestdauer->setText(QStringLiteral("n/a"));
    } else {
        form_->pnAmimation->hide();
        form_->pbProgress->show();
        form_->pbProgress->setMaximum(value);
    }
}

void TProgressWindowImpl::Show(bool cancelAllowed, bool cancelConfirmation, bool withLog)
{
    if (maxSteps_ <= 0) {
        form_->Animation()->start();
    } else {
        position_ = 0;
        form_->pbProgress->setValue(0);
    }
    form_->btnCancel->setEnabled(cancelAllowed);
    form_->ConfirmCancel = cancelConfirmation;
    form_->pnLog->setVisible(withLog);
    form_->show();
    if (withLog)
        form_->txtLog->setFocus();
    // Taken after the window is up, so building and showing it does not count as elapsed time.
    start_ = Now();
    ProcessMessages();
}

void TProgressWindowImpl::Hide()
{
    form_->hide();
    form_->Animation()->stop();
    ProcessMessages();
}

void TProgressWindowImpl::Step()
{
    if (form_->isVisible() && maxSteps_ > 0) {
        // A step past the end starts the bar again at 0.
        position_ = position_ >= form_->pbProgress->maximum() ? 0 : position_ + 1;
        form_->pbProgress->setValue(position_);
        UpdateTimes();
    }
    ProcessMessages();
}

void TProgressWindowImpl::UpdateTimes()
{
    qint64 diff = (Now() - start_) % MsecsPerDay;
    // In C++ the remainder of a negative number is negative, so a day is added to keep the value
    // from 0 up to one day.
    if (diff < 0)
        diff += MsecsPerDay;
    const qint64 elapsed = diff / 1000;
    form_->lblVerstrichene->setText(DurationText(elapsed));
    const int range = form_->pbProgress->maximum() - form_->pbProgress->minimum();
    // At position 0 (a step past the end) there is nothing to estimate from.
    if (position_ == 0 || range <= 0)
        return;
    const double fraction = double(position_) / range;
    const qint64 total = qint64(double(elapsed) / fraction);
    // The new estimate counts for one fifth, which steadies the display. At step 10 of 40 after 20
    // seconds the total is 80 and the rest 60; with 100 shown before, the result is (60 + 400) / 5
    // = 92.
    remaining_ = (total - elapsed + 4 * remaining_) / 5;
    form_->lblRestdauer->setText(DurationText(remaining_));
}

void TProgressWindowImpl::AddLogEntry(const QString& line)
{
    QPlainTextEdit* memo = form_->txtLog;
    // Keeps the trimming below from being painted line by line.
    memo->setUpdatesEnabled(false);
    QTextDocument* doc = memo->document();
    const bool empty = doc->isEmpty() && doc->blockCount() == 1;
    // Room is made before the append, so the new line comes on top of both limits.
    if (!empty && doc->blockCount() > MaxLogLines)
        DeleteFirstLine(memo);
    // characterCount includes the final paragraph mark, hence the 1 taken off.
    while (!doc->isEmpty() && doc->characterCount() - 1 > MaxLogChars)
        DeleteFirstLine(memo);
    memo->setUpdatesEnabled(true);
    memo->appendPlainText(line);
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}

void TProgressWindowImpl::ClearLog() { form_->txtLog->clear(); }
