// Test presentation module: answers the sort value of its file name and writes its
// initialisation and finalisation into the file named by APP_TESTS_OUTPUT_LOG.

#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComServ.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Offers a presentation module whose sort order comes from the name of its own library file, so
// one source can serve as several modules that the host has to put in order. The value is read as
// the module is made and then appears in its caption and in the log lines. Initialize and Finalize
// append to a log file, from which a test can see which modules were started and ended, and in
// what order.
int SortValueOfThisFile()
{
    // Its address lies inside this library, which lets ModulePath find this file and not the host
    // program.
    static const char anchor = 0;
    const QString base = QFileInfo(platform::com::ModulePath(&anchor)).completeBaseName();
    // Takes the part after the last underscore: a base name of stub_20 gives 20. A part that is
    // not a number gives 0.
    return base.section(u'_', -1).toInt();
}

void Log(const QString& line)
{
    const QString path = qEnvironmentVariable("APP_TESTS_OUTPUT_LOG");
    // Without the variable the module works as usual and logs nothing.
    if (path.isEmpty())
        return;
    QFile file(path);
    // Opened in append mode and closed again after the line, so several modules can write to one
    // file in turn.
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + u'\n').toUtf8());
}

class TStubModule : public TComObject<IOrvelaOutputModule> {
public:
    QString GetCaption() override { return QStringLiteral("Stub %1").arg(sort_); }
    QString GetHint() override { return {}; }
    uint16_t GetShortCut() override { return 0; }
    int GetImageIndex() override { return 0; }
    int GetSortOrder() override { return sort_; }
    int GetModuleId() override { return 0; }
    int GetCapabilities() override { return ocapExecute; }
    ComPtr<IOrvelaStringList> GetExtendedCommands() override { return nullptr; }
    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile) override
    {
        Log(QStringLiteral("init %1 %2 %3 %4").arg(sort_).arg(AppHandle).arg(Client ? "client" : "none", HelpFile));
    }
    void Finalize() override { Log(QStringLiteral("final %1").arg(sort_)); }
    void SetSkin(uint8_t, int, const QString&) override {}
    void SetImageLists(TOrvelaImageLists&) override {}
    void SetPrinter(TPrinter*) override {}
    WordBool Configure(TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*, IUnknown*, IUnknown*, int,
                       IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition*) override
    {
        return WordFalse;
    }
    WordBool ConfigureItem(TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*, IUnknown*, IUnknown*,
                           int, IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition*,
                           IOrvelaCompositionItem*) override
    {
        return WordFalse;
    }
    ComPtr<IOrvelaOutputRunner> Execute(TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*, IUnknown*,
                                        IUnknown*, int, IObjectLoader*, uint16_t, uint16_t,
                                        IOrvelaComposition*) override
    {
        // There is no runner to return, although ocapExecute is offered: the stub is there to be
        // loaded and sorted.
        return nullptr;
    }
    WordBool ExtendedExecute(int, TWindowHandle, IOrvelaOutputCallback*, IOrvelaDatabase*, IUnknown*, IUnknown*,
                             IUnknown*, int, IObjectLoader*, uint16_t, uint16_t, IOrvelaComposition*,
                             IOrvelaCompositionItem*) override
    {
        return WordFalse;
    }

private:
    int sort_ = SortValueOfThisFile();
};

} // namespace

FOTARIUM_MODULE_ENTRY(GetOutputModule, IOrvelaOutputModule, ComPtr<IOrvelaOutputModule>(new TStubModule()))
