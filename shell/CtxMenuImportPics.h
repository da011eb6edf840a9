#pragma once
// The file manager's import action: the selected files go into a list file in the user's
// private temporary folder, and the main program is started with "/ii" and that file, so
// that it imports them into its active album. The object keeps the steps of a context-menu
// handler (initialise with the selection, add the item, run it, give its help text); the
// program orvelashellext runs them in order for the files it was started with.

#include "platform/com/Unknwn.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

inline constexpr const char* SProductName = "Fotarium";
inline constexpr const char* SImportMenuItem = "Import into %s album ...";
inline constexpr const char* SImportHelpText = "Imports pictures into an %s album.";
// The installation's folder: value "InstallDir" of this key below HKEY_LOCAL_MACHINE.
inline constexpr const char* SInstallKey = "\\SOFTWARE\\Brevan\\Fotarium";

constexpr uint32_t CMF_NORMAL = 0x0;
constexpr uint32_t CMF_DEFAULTONLY = 0x1;
constexpr uint32_t CMF_EXPLORE = 0x4;
constexpr uint32_t GCS_VERBA = 0x0;
constexpr uint32_t GCS_HELPTEXTA = 0x1;

// A menu as far as the handler fills it: items by position.
struct TMenuItem {
    uint32_t Id = 0;
    QString Text;
};
using TMenu = std::vector<TMenuItem>;

// How a command is asked for: by its offset from the first command id, or by a verb text
// (a script's way).
struct TCommandInvokeInfo {
    uint32_t Offset = 0;
    QString Verb;
};

// A success result carrying a count, as a menu handler answers.
constexpr HRESULT SuccessWithCount(uint32_t count) { return HRESULT(count & 0xFFFF); }

class TCtxMenuImportPics {
public:
    // The selection; null: E_INVALIDARG. Empty names are left out.
    HRESULT Initialize(const QStringList* Files);
    HRESULT QueryContextMenu(TMenu& Menu, uint32_t Index, uint32_t FirstCommand, uint32_t LastCommand,
                             uint32_t Flags);
    // Writes the list file and starts the main program; E_FAIL on every failure, with no
    // list file left behind.
    HRESULT InvokeCommand(const TCommandInvokeInfo& Info);
    HRESULT GetCommandString(uintptr_t Command, uint32_t Type, char* Buffer, uint32_t Size);

    const QStringList& FileNames() const { return fileNames_; }
    // The list file of the last InvokeCommand.
    const QString& ListFile() const { return listFile_; }

private:
    QStringList fileNames_;
    QString listFile_;
};

// The list file's contents: 01, one string value per name, 00.
QByteArray ListFileBytes(const QStringList& Names);
// The main program: "fotarium" in the installation folder when the registry names one,
// else by its name through PATH; empty when neither has it.
QString MainProgramPath();
