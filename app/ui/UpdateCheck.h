#pragma once
// The automatic check for a newer program version at the end of start-up, the welcome
// dialog of a new version and the dialog for a web address the browser could not open.
//
// The request is a form POST with a bound on the whole transfer: the check runs in the
// main thread, so a server that never answers must not hold up the program.

#include "app/ui/UpdateCheckRules.h"
#include "platform/rtl/SysUtils.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class TUserSettings;

extern const char* const SNewVersionCaption; // "New program version available"
extern const char* const SWelcomeText;        // "Welcome to %s.%sIn order to keep ..."

// The check with everything from outside replaceable, so that tests run it against a
// local server with a clock of their own.
class TUpdateChecker {
public:
    explicit TUpdateChecker(TUserSettings& Settings);

    QString Address;      // empty: no check (a development build)
    QString Homepage;     // shown in the update dialog
    QString Product;      // the program name
    QString Version;      // a.b.c.d; empty: no version information, no check
    int TimeoutMs = 10000; // the bound on each request, connection included
    std::function<TDateTime()> Now;
    // The system's proxy list ("http=host:port ftp=…"); empty: none.
    std::function<QString()> ProxyList;
    // A proxy asking for a log-on (407): true repeats the request with the credentials,
    // false fails it.
    std::function<bool(QString& User, QString& Password)> ProxyLogon;
    // Shows the update dialog; by default TUpdateCheckDlg over the owner.
    std::function<void(QWidget* Owner)> ShowUpdateDialog;

    // Runs the check when it is due; every failure is silent. True when a request completed.
    bool CheckForUpdate(QWidget* Owner);

private:
    TUserSettings& settings_;
};

// The installation's addresses: the check address and the maker's homepage (empty when
// the installation names none).
QString InstalledUpdateCheckAddress();
QString InstalledHomepageAddress();
// The program file's version as four numbers.
QString ProgramFileVersion();
// The proxy list of the environment (http_proxy), in the "http=host:port" form.
QString SystemProxyList();
// The check of the start-up with the installation's settings.
void CheckForUpdate(QWidget* Owner);

class TUpdateCheckDlg : public QDialog {
    Q_OBJECT
public:
    TUpdateCheckDlg(QWidget* Owner, const QString& Product, const QString& Homepage);
    QLabel* lblHomepage;
    QLabel* lnkHomepage;
};

class TWelcomeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TWelcomeDlg(QWidget* Owner, const QString& Product);
    QLabel* lblWelcome;
    QCheckBox* chkActivate;
    void btnOkClick();
};

// Results of ShowWelcome.
enum class TWelcomeResult { Ok, Cancel, Preferences };
TWelcomeResult ShowWelcome(QWidget* Owner);
// The welcome shows on the first start of a new version while the check is not off.
bool WelcomeWanted(const TUserSettings& Settings, bool NewVersion);
// Cancel switches the check off; "Preferences..." opens them on their "Common" page.
void ApplyWelcomeResult(TUserSettings& Settings, TWelcomeResult Result, const std::function<void(int Page)>& ShowPreferences);

class TUrlOpenErrorDlg : public QDialog {
    Q_OBJECT
public:
    TUrlOpenErrorDlg(QWidget* Owner, const QString& ErrorText, const QString& Address);
    QLabel* lblError;
    QLineEdit* txtUrl;
};
void ShowUrlOpenError(QWidget* Owner, const QString& ErrorText, const QString& Address);

class TMainForm;
// The end of the main window's first showing: on the first start of a new version the
// welcome (unless the check is off), then the check itself.
void WelcomeAndUpdateCheck(TMainForm* Form);
