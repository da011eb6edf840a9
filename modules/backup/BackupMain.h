#pragma once
// The backup module object behind IOrvelaBackupModule: a new one for every call of the
// library's entry. Backup and Restore check the rights of a server album's user, show
// their dialog, run the backup or the restore under a progress window that stands on top
// while the run works, and report their failures themselves.

#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"

#include <QString>

class QWidget;
class TspSkinData;

extern const char* const SNotEnoughRights;  // "Internal: Not enough rights."
extern const char* const SVolumeNotFound;   // "'%s' not found."
extern const char* const SVolumeInvalid;    // "'%s' is invalid."
extern const char* const SFinishBackup;     // "Finish backup"

class TBackupModule : public TComObject<IOrvelaBackupModule> {
public:
    TBackupModule();
    ~TBackupModule() override;
    TBackupModule(const TBackupModule&) = delete;
    TBackupModule& operator=(const TBackupModule&) = delete;

    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile,
                    TOrvelaImageLists& ImageLists, uint8_t SkinKind, int SkinIndex, const QString& SkinFile) override;
    void Finalize() override;
    WordBool Backup(IOrvelaDatabase* Database) override;
    WordBool Restore(ComPtr<IOrvelaDatabase>& Database) override;

    // The volume handlers of the restore's reader: a missing volume is asked for, a wrong
    // one every time.
    void RequestVolume(QString& FileName, bool& UseIt);
    void WrongVolume(QString& FileName, bool& UseIt);

    // A module of a library of its own shows its boxes and file dialogs through the
    // module dialog service, in the host's design; linked into a program, the program's
    // service answers.
    void UseOwnDialogService() { ownDialogService_ = true; }

    // Live module objects (of this library).
    static int LiveCount();

    TWindowHandle AppHandle() const { return appHandle_; }
    IOrvelaClient* Client() const { return client_.Get(); }

private:
    // The rights mask 0xC0 of a server album's current user.
    void CheckRights(IOrvelaDatabase* Database);
    bool DoBackup(IOrvelaDatabase* Database);
    bool DoRestore(IOrvelaDatabase* Database);
    bool AskForVolume(const QString& Text, QString& FileName);
    QWidget* Owner() const;

    TWindowHandle createdAppHandle_ = 0;
    TWindowHandle appHandle_ = 0;
    ComPtr<IOrvelaClient> client_;
    QString helpFile_;
    TOrvelaImageLists imageLists_{};
    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    QString skinFile_;
    bool ownDialogService_ = false;
};
