// A presentation module that appends every call with its arguments to the file named by
// APP_UI_PRESENTATION_LOG. Its caption, capabilities, extended commands and sort value come
// from its file name; with "_raise" in the name its runner raises.

#include "common/base/XClasses.h"
#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaModuleIntf.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct TBehaviour {
    QString Caption;
    int Capabilities = 0;
    int Extended = 0;
    int Sort = 0;
    bool Raise = false;
};

TBehaviour BehaviourOfThisFile()
{
    static const char anchor = 0;
    const QStringList parts =
        QFileInfo(platform::com::ModulePath(&anchor)).completeBaseName().split(u'_', Qt::SkipEmptyParts);
    TBehaviour b;
    b.Caption = parts.value(0);
    for (const QString& part : parts.mid(1)) {
        if (part == QLatin1String("raise"))
            b.Raise = true;
        else if (part.startsWith(u'c'))
            b.Capabilities = part.mid(1).toInt();
        else if (part.startsWith(u'x'))
            b.Extended = part.mid(1).toInt();
        else if (part.startsWith(u's'))
            b.Sort = part.mid(1).toInt();
    }
    return b;
}

void Log(const QString& Line)
{
    const QString path = qEnvironmentVariable("APP_UI_PRESENTATION_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((Line + u'\n').toUtf8());
}

QString ListCount(IUnknown* List)
{
    if (!List)
        return QStringLiteral("nil");
    ComPtr<IXInterfaceList> list = ComPtr<IUnknown>(List).As<IXInterfaceList>();
    return list ? QString::number(list->GetCount()) : QStringLiteral("?");
}

QString Arguments(TWindowHandle Handle, IOrvelaOutputCallback* Callback, IOrvelaDatabase* Database,
                  IUnknown* Templates, IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                  IObjectLoader* Loader, uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition)
{
    QString name = QStringLiteral("nil");
    if (Composition)
        name = IsTrue(Composition->IsDefaultEntry())
                   ? QStringLiteral("default")
                   : VariantToDisplayText(Composition->GetAttribute(QStringLiteral("Name")));
    return QStringLiteral("window %1 callback %2 album %3 templates %4 global %5 maps %6 thumb %7 loader %8 "
                          "classes %9/%10 presentation %11")
        .arg(Handle)
        .arg(Callback ? QStringLiteral("yes") : QStringLiteral("nil"))
        .arg(Database ? QStringLiteral("yes") : QStringLiteral("nil"))
        .arg(Templates ? QStringLiteral("yes") : QStringLiteral("nil"))
        .arg(ListCount(GlobalMaps), ListCount(AlbumMaps))
        .arg(ThumbSize)
        .arg(Loader ? QStringLiteral("yes") : QStringLiteral("nil"))
        .arg(ThumbClass)
        .arg(PictureClass)
        .arg(name);
}

QString ItemText(IOrvelaCompositionItem* Item)
{
    return Item ? QString::number(Item->GetItemType()) : QStringLiteral("nil");
}

class TRunner : public TComObject<IOrvelaOutputRunner> {
public:
    explicit TRunner(bool Raise) : raise_(Raise) {}
    WordBool Run() override
    {
        Log(QStringLiteral("Run"));
        if (raise_)
            throw Exception(QStringLiteral("The output failed."));
        return WordTrue;
    }

private:
    bool raise_;
};

class TRecordingModule : public TComObject<IOrvelaOutputModule> {
public:
    QString GetCaption() override { return b_.Caption; }
    QString GetHint() override { return b_.Caption + QStringLiteral(" output"); }
    uint16_t GetShortCut() override { return 0x4000 | 'P'; }
    int GetImageIndex() override { return 4; }
    int GetSortOrder() override { return b_.Sort; }
    int GetModuleId() override { return 7; }
    int GetCapabilities() override { return b_.Capabilities; }
    ComPtr<IOrvelaStringList> GetExtendedCommands() override
    {
        if (b_.Extended == 0)
            return nullptr;
        ComPtr<IOrvelaStringList> list = TOrvelaStringList::Create();
        for (int i = 1; i <= b_.Extended; ++i)
            list->Add(QStringLiteral("Command %1").arg(i));
        return list;
    }
    void Initialize(TWindowHandle, IOrvelaClient*, const QString&) override {}
    void Finalize() override { callback_.Reset(); }
    void SetSkin(uint8_t, int, const QString&) override {}
    void SetImageLists(TOrvelaImageLists&) override {}
    void SetPrinter(TPrinter*) override {}
    WordBool Configure(TWindowHandle H, IOrvelaOutputCallback* C, IOrvelaDatabase* D, IUnknown* T, IUnknown* G,
                       IUnknown* A, int S, IObjectLoader* L, uint16_t TC, uint16_t PC,
                       IOrvelaComposition* P) override
    {
        Keep(C);
        Log(QStringLiteral("%1 Configure %2").arg(b_.Caption, Arguments(H, C, D, T, G, A, S, L, TC, PC, P)));
        return WordTrue;
    }
    WordBool ConfigureItem(TWindowHandle H, IOrvelaOutputCallback* C, IOrvelaDatabase* D, IUnknown* T, IUnknown* G,
                           IUnknown* A, int S, IObjectLoader* L, uint16_t TC, uint16_t PC, IOrvelaComposition* P,
                           IOrvelaCompositionItem* I) override
    {
        Keep(C);
        Log(QStringLiteral("%1 ConfigureItem %2 item %3")
                .arg(b_.Caption, Arguments(H, C, D, T, G, A, S, L, TC, PC, P), ItemText(I)));
        return WordTrue;
    }
    ComPtr<IOrvelaOutputRunner> Execute(TWindowHandle H, IOrvelaOutputCallback* C, IOrvelaDatabase* D, IUnknown* T,
                                        IUnknown* G, IUnknown* A, int S, IObjectLoader* L, uint16_t TC,
                                        uint16_t PC, IOrvelaComposition* P) override
    {
        Keep(C);
        Log(QStringLiteral("%1 Execute %2").arg(b_.Caption, Arguments(H, C, D, T, G, A, S, L, TC, PC, P)));
        return ComPtr<IOrvelaOutputRunner>(new TRunner(b_.Raise));
    }
    WordBool ExtendedExecute(int Index, TWindowHandle H, IOrvelaOutputCallback* C, IOrvelaDatabase* D, IUnknown* T,
                             IUnknown* G, IUnknown* A, int S, IObjectLoader* L, uint16_t TC, uint16_t PC,
                             IOrvelaComposition* P, IOrvelaCompositionItem* I) override
    {
        Log(QStringLiteral("%1 ExtendedExecute %2 %3 item %4")
                .arg(b_.Caption)
                .arg(Index)
                .arg(Arguments(H, C, D, T, G, A, S, L, TC, PC, P), ItemText(I)));
        return WordTrue;
    }

    // The callback of the last call, asked by the test.
    int AskCurrentItem(int Index) { return callback_ ? callback_->SetCurrentItem(Index) : -2; }

private:
    void Keep(IOrvelaOutputCallback* Callback) { callback_ = ComPtr<IOrvelaOutputCallback>(Callback); }
    TBehaviour b_ = BehaviourOfThisFile();
    ComPtr<IOrvelaOutputCallback> callback_;
};

TRecordingModule* Entry()
{
    static ComPtr<TRecordingModule> entry(new TRecordingModule());
    return entry.Get();
}

} // namespace

FOTARIUM_MODULE_ENTRY(GetOutputModule, IOrvelaOutputModule, ComPtr<IOrvelaOutputModule>(Entry()))

// Asks the callback the module was handed last to show the item at Index.
FOTARIUM_EXPORT int AskCurrentItem(int Index)
{
    return Entry()->AskCurrentItem(Index);
}
