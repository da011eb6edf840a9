#include "app/import/ImportInterfaces.h"

#include "app/import/ImportAssistantDlg.h"
#include "app/import/ImportProtocol.h"

#include <utility>

namespace {

TImportAssistantFactory& AssistantFactory()
{
    static TImportAssistantFactory factory;
    return factory;
}

TImportProtocolFactory& ProtocolFactory()
{
    static TImportProtocolFactory factory;
    return factory;
}

class TAssistantWindow : public IImportAssistant {
public:
    TAssistantWindow(QWidget* Owner, IOrvelaDatabase* Database) : dlg_(Owner, Database)
    {
        dlg_.setWindowTitle(QStringLiteral("Read photos"));
    }
    void SetCategory(const TCategoryNodeData* Category) override
    {
        if (!Category)
            return;
        key_ = TCategoryKey{Category->Kind, Category->NodeType, Category->ObjectId};
        dlg_.Logic().PresetCategory = &key_;
    }
    void AddSources(std::vector<std::unique_ptr<TImportDataEntry>> Sources) override
    {
        for (auto& entry : Sources)
            dlg_.Logic().AddSource(std::move(entry));
    }
    bool Execute() override
    {
        dlg_.FormShow();
        return dlg_.exec() == QDialog::Accepted;
    }
    std::vector<std::unique_ptr<TImportDataEntry>>& Entries() override { return dlg_.Logic().Sources; }
    const TNewPictureDefaults& Defaults() override { return dlg_.Logic().Defaults; }
    bool CategoriesCreated() override { return dlg_.Logic().CategoriesChanged; }

private:
    TImportAssistentDlg dlg_;
    TCategoryKey key_;
};

class TProtocolWindow : public IImportProtocol {
public:
    TProtocolWindow(QWidget* Owner, TspSkinData* Skin) : dlg_(Owner, Skin) {}
    void AddEntry(const QString& Group, const QString& Line) override { dlg_.AddEntry(Group, Line); }
    int GetEntryCount() override { return dlg_.GetEntryCount(); }
    void ShowModal() override
    {
        dlg_.FormShow();
        dlg_.exec();
    }

private:
    TImportProtocolDlg dlg_;
};

} // namespace

TImportAssistantFactory SetImportAssistantFactory(TImportAssistantFactory Factory)
{
    return std::exchange(AssistantFactory(), std::move(Factory));
}

const TImportAssistantFactory& GetImportAssistantFactory()
{
    return AssistantFactory();
}

TImportAssistantFactory RealImportAssistantFactory()
{
    return [](QWidget* Owner, IOrvelaDatabase* Database) -> std::unique_ptr<IImportAssistant> {
        return std::make_unique<TAssistantWindow>(Owner, Database);
    };
}

TImportProtocolFactory SetImportProtocolFactory(TImportProtocolFactory Factory)
{
    return std::exchange(ProtocolFactory(), std::move(Factory));
}

std::unique_ptr<IImportProtocol> CreateImportProtocol(QWidget* Owner, TspSkinData* Skin)
{
    if (ProtocolFactory())
        return ProtocolFactory()(Owner, Skin);
    return std::make_unique<TProtocolWindow>(Owner, Skin);
}
