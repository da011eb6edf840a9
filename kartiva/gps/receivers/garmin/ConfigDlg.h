#pragma once
// The setup dialog of a Garmin receiver: the serial ports of the computer and "USB" in one
// list. TConfigDlgLogic holds what the dialog shows and answers; TConfigDlg is its view.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

// Runs a dialog modally (empty: exec); answers the previous runner. Tests play the user.
using TGarminModalRunner = std::function<int(QDialog&)>;
TGarminModalRunner SetGarminModalRunner(TGarminModalRunner Runner);
int RunConfigDialog(QDialog& Dialog);

// The serial ports offered (empty: the computer's, ListSerialPorts); answers the previous.
using TGarminPortLister = std::function<QStringList()>;
TGarminPortLister SetGarminPortLister(TGarminPortLister Lister);

class TConfigDlgLogic {
public:
    struct TItem {
        QString Text;
        int Code = 0;
    };

    TConfigDlgLogic();
    void SetConfig(const QString& Config) { config_ = Config; }
    const QString& Config() const { return config_; }

    // Fills the list and selects the configured entry; an unreadable configuration string
    // raises its error with the list as far as it was filled.
    void FormShow(const QStringList& Ports);
    const std::vector<TItem>& Items() const { return items_; }
    int Selected() const { return selected_; }
    void Select(int Index) { selected_ = Index; }
    bool OkEnabled() const;
    // OK: the configuration string of the selected entry.
    void Accept();

private:
    QString config_;
    std::vector<TItem> items_;
    int selected_ = -1;
};

class TConfigDlg : public QDialog {
public:
    explicit TConfigDlg(QWidget* Parent = nullptr);

    void SetConfig(const QString& Config) { logic_.SetConfig(Config); }
    const QString& Config() const { return logic_.Config(); }
    TConfigDlgLogic& Logic() { return logic_; }

    QLabel* Label1 = nullptr;
    QComboBox* cbPort = nullptr;
    QPushButton* btnDetails = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void cbPortClick();
    void btnDetailsClick();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowItems();
    TConfigDlgLogic logic_;
};
