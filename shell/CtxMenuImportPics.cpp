/*
 * Hands a selection of files to the main program by way of a list file. Initialize stores the
 * names, QueryContextMenu offers one item for them, and InvokeCommand serialises them into a
 * temporary file and starts the program with its path. Initialize has to come first, because
 * InvokeCommand writes whatever names are stored at that moment.
 */
#include "shell/CtxMenuImportPics.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstring>

namespace {

QString Filled(const char* text)
{
    return QString::fromLatin1(text).replace(QStringLiteral("%s"), QString::fromLatin1(SProductName));
}

constexpr const char* SProgramName = "fotarium";

} // namespace

QByteArray ListFileBytes(const QStringList& Names)
{
    TMemoryStream stream;
    {
        // The inner block destroys the writer before the stream's bytes are taken, so its
        // destructor has run by then.
        TXWriter writer(stream, 4096);
        writer.WriteListBegin();
        for (const QString& name : Names)
            writer.WriteString(name);
        writer.WriteListEnd();
    }
    return stream.Memory();
}

QString MainProgramPath()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QString::fromLatin1(SInstallKey)) && reg.ValueExists(QStringLiteral("InstallDir"))) {
        const QString folder = reg.ReadString(QStringLiteral("InstallDir"));
        if (!folder.isEmpty())
            return QDir(folder).filePath(QString::fromLatin1(SProgramName));
    }
    return QStandardPaths::findExecutable(QString::fromLatin1(SProgramName));
}

HRESULT TCtxMenuImportPics::Initialize(const QStringList* Files)
{
    if (!Files)
        return E_INVALIDARG;
    fileNames_.clear();
    for (const QString& name : *Files)
        if (!name.isEmpty())
            fileNames_ << name;
    return S_OK;
}

HRESULT TCtxMenuImportPics::QueryContextMenu(TMenu& Menu, uint32_t Index, uint32_t FirstCommand, uint32_t,
                                             uint32_t Flags)
{
    // Only the low four bits and CMF_EXPLORE decide: 0x10 counts as normal and gets the item, 0x1
    // gets none, and 0x5 gets it because CMF_EXPLORE is set.
    if ((Flags & 0xF) != CMF_NORMAL && !(Flags & CMF_EXPLORE))
        return SuccessWithCount(0);
    // An index past the end appends: 7 in a menu of 3 items inserts at 3.
    const auto at = Menu.begin() + std::min<size_t>(Index, Menu.size());
    Menu.insert(at, TMenuItem{FirstCommand, Filled(SImportMenuItem)});
    return SuccessWithCount(1);
}

HRESULT TCtxMenuImportPics::InvokeCommand(const TCommandInvokeInfo& Info)
{
    if (!Info.Verb.isEmpty())
        return E_FAIL;
    // The single menu item carries FirstCommand itself, so 0 is the only valid offset.
    if (Info.Offset != 0)
        return E_INVALIDARG;
    // Cleared up front, so that a failed run does not leave the path of an earlier one behind.
    listFile_.clear();
    try {
        // Created exclusively (mode 0600) in the private temporary folder, the one folder
        // from which the main program deletes a list file after reading it.
        QTemporaryFile file(GetTempDirectory() + QStringLiteral("OVXXXXXX.tmp"));
        // The file has to outlive this object, since the detached program reads it in its own
        // time.
        file.setAutoRemove(false);
        if (!file.open())
            return E_FAIL;
        const QString name = QFileInfo(file.fileName()).absoluteFilePath();
        const QByteArray bytes = ListFileBytes(fileNames_);
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        const QString program = MainProgramPath();
        // An argument vector: no shell ever sees the names.
        if (!written || program.isEmpty() ||
            !QProcess::startDetached(program, {QStringLiteral("/ii"), name})) {
            QFile::remove(name);
            return E_FAIL;
        }
        listFile_ = name;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TCtxMenuImportPics::GetCommandString(uintptr_t Command, uint32_t Type, char* Buffer, uint32_t Size)
{
    if (Command != 0)
        return E_INVALIDARG;
    if (Type != GCS_HELPTEXTA)
        return S_OK;
    if (!Buffer || Size == 0)
        return S_OK;
    const QByteArray text = Filled(SImportHelpText).toLatin1();
    // One byte stays free for the terminator: with Size 10 the buffer gets "Imports p" and a zero.
    const size_t n = std::min<size_t>(size_t(text.size()), Size - 1);
    std::memcpy(Buffer, text.constData(), n);
    Buffer[n] = '\0';
    return S_OK;
}
