#pragma once
// What the album window's import needs of the "Read photos" assistant and of the protocol
// dialog, as interfaces: the program installs the real dialogs, tests install recording
// doubles. Without an installed assistant the "Read photos" command stays disabled; the
// file drop and the command line import without it.

#include "app/import/ImportAssistant.h"
#include "controls/views/CategoryNodes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TspSkinData;

class IImportAssistant {
public:
    virtual ~IImportAssistant() = default;
    // The category to preselect (none: no preset).
    virtual void SetCategory(const TCategoryNodeData* Category) = 0;
    // Appended to the assistant's source list, which then owns them.
    virtual void AddSources(std::vector<std::unique_ptr<TImportDataEntry>> Sources) = 0;
    // The modal run; true when closed with OK.
    virtual bool Execute() = 0;
    // After the run: the chosen sources (owned by the assistant), the defaults and whether
    // categories were created or changed meanwhile (also after Cancel).
    virtual std::vector<std::unique_ptr<TImportDataEntry>>& Entries() = 0;
    virtual const TNewPictureDefaults& Defaults() = 0;
    virtual bool CategoriesCreated() = 0;
};

using TImportAssistantFactory =
    std::function<std::unique_ptr<IImportAssistant>(QWidget* Owner, IOrvelaDatabase* Database)>;
// Installs a factory (empty: none) and answers the previous one.
TImportAssistantFactory SetImportAssistantFactory(TImportAssistantFactory Factory);
const TImportAssistantFactory& GetImportAssistantFactory();
// The factory of the real assistant window.
TImportAssistantFactory RealImportAssistantFactory();

class IImportProtocol {
public:
    virtual ~IImportProtocol() = default;
    // A line under a group, the group made on first use.
    virtual void AddEntry(const QString& Group, const QString& Line) = 0;
    // The number of nodes (groups and lines).
    virtual int GetEntryCount() = 0;
    virtual void ShowModal() = 0;
};

using TImportProtocolFactory = std::function<std::unique_ptr<IImportProtocol>(QWidget* Owner, TspSkinData* Skin)>;
// Installs a factory (empty: the real protocol window again) and answers the previous one.
TImportProtocolFactory SetImportProtocolFactory(TImportProtocolFactory Factory);
std::unique_ptr<IImportProtocol> CreateImportProtocol(QWidget* Owner, TspSkinData* Skin);
