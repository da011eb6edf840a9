#pragma once
// "Sound Recording": plays, records, imports, exports and deletes the sound note of one
// picture on a working file in the temp folder.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;
class TAudioPlayer;
class TAudioRecorder;

// "%.2d:%.2d:%.2d" of a whole number of seconds.
QString AudioLengthText(int Seconds);

// The questions of the dialog (file dialogs and the format dialog).
class TAudioEditServices {
public:
    virtual ~TAudioEditServices() = default;
    virtual QString OpenFile(const QString& Title, const QString& Filter) = 0;
    virtual QString SaveFile(const QString& Title, const QString& Filter, const QString& DefaultExt,
                             const QString& FileName) = 0;
    virtual void RecordingSettings(TAudioRecorder* Recorder) = 0;
};
TAudioEditServices& ProgramAudioEditServices();

class TAudioEditLogic {
public:
    // Definitions: the codec definition file of the program folder.
    TAudioEditLogic(const QString& Definitions, TAudioEditServices& Services);
    ~TAudioEditLogic();

    QString BaseName;
    QString WorkingFile;
    QString TempDir; // the temp folder unless set

    TAudioPlayer* Player() const { return player_.get(); }
    TAudioRecorder* Recorder() const { return recorder_.get(); }

    // Format and length of the working file; an unplayable one is forgotten ("-").
    void RefreshInfo();
    QString FormatText;
    QString LengthText;
    int Duration = 0;
    int Position = -1; // the play gauge, -1 hidden

    bool PlayEnabled() const;
    bool PauseEnabled() const;
    bool RecordEnabled() const;
    bool DeleteEnabled() const;

    void Play();
    void Pause();
    void Stop();
    void Record();
    void ReadFromFile();
    void SaveAsFile();
    void Delete();
    void RecordingSettings();

    // Called after each change the form shows.
    std::function<void()> OnChange;

private:
    QString NewWorkingFile(const QString& Extension) const;
    void Changed();
    TAudioEditServices& services_;
    std::unique_ptr<TAudioPlayer> player_;
    std::unique_ptr<TAudioRecorder> recorder_;
};

class TAudioEditDlg : public QDialog {
    Q_OBJECT
public:
    TAudioEditDlg(TAudioEditLogic& Logic, QWidget* Owner = nullptr);
    ~TAudioEditDlg() override;
    void Refresh();

    QLabel* txtFormat;
    QLabel* txtDauer;
    QProgressBar* gaugePlay;
    QPushButton* btnConvert;
    QToolBar* tbMain;
    QToolButton* tbbPlay;
    QToolButton* tbbPause;
    QToolButton* tbbStop;
    QToolButton* tbbRead;
    QToolButton* tbbRecord;
    QToolButton* tbbDelete;
    QToolButton* tbbRecordSettings;
    QToolButton* tbbSave;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* bntHelp;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TAudioEditLogic& logic_;
};
