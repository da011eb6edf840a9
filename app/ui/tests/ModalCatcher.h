#pragma once
// Plays the user's part on every modal dialog the program's windows open, however they run
// it (exec(), RunModal or a dialog's own runner left empty): when a modal dialog shows, its
// class is recorded, the play given for that class acts on it once and answers its result,
// and the dialog is ended with that result (Rejected without a play). A dialog that shows
// before its modal loop runs is ended as soon as the loop runs.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <map>

namespace uitest {

class TModalCatcher : public QObject {
public:
    using TPlay = std::function<int(QDialog& Dialog)>;

    TModalCatcher() { qApp->installEventFilter(this); }
    ~TModalCatcher() override { qApp->removeEventFilter(this); }
    TModalCatcher(const TModalCatcher&) = delete;
    TModalCatcher& operator=(const TModalCatcher&) = delete;

    // Play runs for every dialog of this class (its meta object's class name).
    void On(const QString& ClassName, TPlay Play) { plays_[ClassName] = std::move(Play); }
    void Forget(const QString& ClassName) { plays_.erase(ClassName); }

    // The classes of the dialogs shown, in order, one entry for each showing.
    QStringList Shown;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QDialog*>(Watched);
        if (!dialog || !dialog->isWindow() || dialog->windowModality() == Qt::NonModal)
            return false;
        const QString name = QString::fromLatin1(dialog->metaObject()->className());
        Shown << name;
        QPointer<QDialog> guard(dialog);
        auto* timer = new QTimer(dialog);
        timer->setInterval(2);
        auto played = std::make_shared<bool>(false);
        auto result = std::make_shared<int>(int(QDialog::Rejected));
        connect(timer, &QTimer::timeout, dialog, [this, guard, timer, name, played, result] {
            if (!guard)
                return;
            if (!*played) {
                *played = true;
                const auto it = plays_.find(name);
                if (it != plays_.end())
                    *result = it->second(*guard);
            }
            // Ended before its loop ran, it shows again when the loop starts: ended again.
            if (guard && guard->isVisible())
                guard->done(*result);
            else if (guard)
                timer->stop();
        });
        timer->start();
        return false;
    }

private:
    std::map<QString, TPlay> plays_;
};

} // namespace uitest
