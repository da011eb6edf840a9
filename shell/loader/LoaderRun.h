#pragma once
// One run of the loader: read the payload behind the own program file, unpack it into a
// new private folder under its progress window, run the chosen file, wait for it and
// remove the folder again.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;

// The unpacking window; it can be closed only once its tag is 1.
class TProgressForm : public QDialog {
public:
    TProgressForm();
    QLabel* lblProgress;
    QProgressBar* pbProgress;
    int Tag = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

struct TLoaderOptions {
    QString Self;            // the loader's own file
    bool Windowed = false;   // with the progress window (needs a QApplication)
    // Called after each unpacked file (tests look at the window there).
    std::function<void(TProgressForm* form, int index)> FileWritten;
};

// The exit code: the started program's, 0 when it could not be started, 1 when the
// payload was refused or could not be unpacked (Message tells why).
int RunLoader(const TLoaderOptions& Options, QString& Message);

// Removes a folder with everything below it; symbolic links are removed, never followed.
void RemoveTreeNoFollow(const QString& Folder);
