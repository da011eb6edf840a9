#pragma once
// Plays the user's part on the administration dialogs: every modal run takes the next
// step of the script, which gets the dialog as its form type, acts on it and answers the
// modal result. A dialog the script does not expect next fails the test and is cancelled.

#include "app/dialogs/ServerForms.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// One answer for every modal run while it lives: Play acts on the dialog and answers the
// modal result.
class TModal {
public:
    explicit TModal(std::function<int(QDialog&)> Play) : previous_(SetModalRunner(std::move(Play))) {}
    ~TModal() { SetModalRunner(std::move(previous_)); }
    TModal(const TModal&) = delete;
    TModal& operator=(const TModal&) = delete;

private:
    TModalRunner previous_;
};

// While it lives, every modal run shows its dialog in the tests' pinned font, saves a PNG
// of it as FileName in the current folder and cancels; Prepare may set controls first.
class TDialogShot {
public:
    explicit TDialogShot(const QString& FileName, std::function<void(QDialog&)> Prepare = {})
        : saved_(QApplication::font()),
          modal_([FileName, Prepare](QDialog& Dialog) {
              if (Prepare)
                  Prepare(Dialog);
              Dialog.show();
              Dialog.adjustSize();
              QApplication::processEvents();
              EXPECT_TRUE(Dialog.grab().save(QDir::current().filePath(FileName)));
              return int(QDialog::Rejected);
          })
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QApplication::setFont(font);
    }
    ~TDialogShot() { QApplication::setFont(saved_); }
    TDialogShot(const TDialogShot&) = delete;
    TDialogShot& operator=(const TDialogShot&) = delete;

private:
    QFont saved_;
    TModal modal_;
};

class TScriptedDialogs {
public:
    TScriptedDialogs()
    {
        previous_ = SetModalRunner([this](QDialog& Dialog) { return Run(Dialog); });
    }
    ~TScriptedDialogs()
    {
        SetModalRunner(previous_);
        EXPECT_TRUE(script_.empty()) << script_.size() << " dialogs expected but not shown";
    }
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    template <class Form>
    void Expect(std::function<int(Form&)> Play)
    {
        script_.push_back([Play](QDialog& Dialog) {
            auto* form = dynamic_cast<Form*>(&Dialog);
            if (!form) {
                ADD_FAILURE() << "unexpected dialog " << qPrintable(Dialog.objectName());
                return int(QDialog::Rejected);
            }
            return Play(*form);
        });
    }
    // The dialogs shown, by object name and caption.
    QStringList Shown;

private:
    int Run(QDialog& Dialog)
    {
        Shown << Dialog.objectName() + QLatin1Char(' ') + Dialog.windowTitle();
        if (script_.empty()) {
            ADD_FAILURE() << "dialog " << qPrintable(Dialog.objectName()) << " not expected";
            return QDialog::Rejected;
        }
        auto step = std::move(script_.front());
        script_.pop_front();
        return step(Dialog);
    }

    std::deque<std::function<int(QDialog&)>> script_;
    TModalRunner previous_;
};
