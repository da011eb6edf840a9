/*
 * Implements a presentation module for tests, from its values record to its settings dialog and
 * its export. To configure, the stored text is decoded into a small record, edited in the dialog,
 * encoded again and handed through a callback to StoreConfig. To export, the composition's "Name"
 * picks one of three errors or a pass over the item types that fills Exported. The counter pointer
 * and the table of values are statics shared by the modules of one loaded copy, so the counter has
 * to be set before the first module is made.
 */
#include "modules/frame/tests/kit/FrameTestModule.h"

#include "modules/frame/ItemRunner.h"
#include "platform/com/ComServ.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>
#include <mutex>
#include <stdexcept>

namespace frametest {

namespace {

std::atomic<std::atomic<int>*>& Watch()
{
    static std::atomic<std::atomic<int>*> watch{nullptr};
    return watch;
}

class TFrameTestRunner : public TComObject<IOrvelaOutputRunner> {
public:
    WordBool Run() override { return WordTrue; }
};

} // namespace

const TModuleValues& FrameTestValues(int SortOrder)
{
    static std::mutex mutex;
    // A deque leaves its elements in place on push_back, so references given out earlier stay
    // valid; a vector could move them when it grows.
    static std::deque<TModuleValues> records; // kept: modules hold them by reference
    // Held over both search and append, so two threads asking for the same new sort value cannot
    // add it twice.
    std::lock_guard lock(mutex);
    for (const TModuleValues& v : records)
        if (v.SortOrder == SortOrder)
            return v;
    TModuleValues v;
    v.Name = QStringLiteral("frametest");
    v.ModuleId = 99;
    v.SortOrder = SortOrder;
    v.Capabilities = ocapConfigure | ocapConfigureItem | ocapExecute;
    v.ImageIndex = 3;
    v.Caption = QStringLiteral("Frame &test");
    v.Hint = QStringLiteral("Frame test");
    v.ShortCutText = QStringLiteral("t");
    v.ReadOnlyWarning = QStringLiteral("Album is write-protected.");
    v.ReadOnlyNoSave = QStringLiteral("Settings will not be saved.");
    v.NotImplemented = QStringLiteral("%s not implemented");
    v.NotSupported = QStringLiteral("%s not supported");
    records.push_back(v);
    return records.back();
}

const TModuleValues& ValuesForLibraryName(const QString& BaseName)
{
    const QString suffix = BaseName.contains(u'_') ? BaseName.section(u'_', -1) : QString();
    for (int k = 0; k < ModuleKindCount; ++k)
        if (ModuleValues(TModuleKind(k)).Name == suffix)
            return ModuleValues(TModuleKind(k));
    // Tried only after the kind names. "orvelaframetest_m10" leaves "m10", which gives 10 and so
    // sort value -10; "mx" fails the conversion and falls through to 0.
    if (suffix.startsWith(u'm')) {
        bool ok = false;
        const int n = suffix.mid(1).toInt(&ok);
        if (ok)
            return FrameTestValues(-n);
    }
    return FrameTestValues(0);
}

TFrameTestSettings DecodeFrameTestSettings(const QString& Text)
{
    // The fields carry no names here, so the reads must keep the order in which
    // EncodeFrameTestSettings writes them.
    TFrameTestSettings s;
    TSettingsReader r(Text);
    r.ReadText(s.Title);
    r.ReadWord(s.Count);
    r.ReadFlag(s.Sorted);
    return s;
}

QString EncodeFrameTestSettings(const TFrameTestSettings& Settings)
{
    TSettingsWriter w;
    w.WriteText(Settings.Title);
    w.WriteWord(Settings.Count);
    w.WriteFlag(Settings.Sorted);
    return w.Text();
}

TFrameTestDialog::TFrameTestDialog(QWidget* Parent, const TFrameTestSettings& Initial,
                                   std::function<bool(const QString&)> Store)
    : QDialog(Parent), Settings(Initial)
{
    setObjectName(QStringLiteral("FrameTestDialog"));
    setWindowTitle(QStringLiteral("Frame test"));
    edTitle = new QLineEdit(Settings.Title, this);
    edTitle->setObjectName(QStringLiteral("edTitle"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnFail = new QPushButton(QStringLiteral("Fail"), this);
    btnFail->setObjectName(QStringLiteral("btnFail"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnFail);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(edTitle);
    main->addLayout(buttons);
    // Store is captured by copy because the constructor's parameter is gone by the time of the
    // click. The dialog closes even if Store answers false; only Stored keeps the result.
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this, Store] {
                Settings.Title = edTitle->text();
                Stored = Store(EncodeFrameTestSettings(Settings));
                accept();
            }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFail, &QPushButton::clicked, this,
            GuardedHandler([] { throw Exception(QStringLiteral("Fehler im Dialog")); }));
}

TFrameTestModule::TFrameTestModule(const TModuleValues& Values) : TOutputModule(Values)
{
    // A module made before the counter was set is not counted, yet its destructor would still
    // count down once one is set.
    if (std::atomic<int>* watch = Watch().load())
        ++*watch;
}

TFrameTestModule::~TFrameTestModule()
{
    if (std::atomic<int>* watch = Watch().load())
        --*watch;
}

bool TFrameTestModule::DoConfigure(const TModuleRun& Run)
{
    WarnIfReadOnly(Run.Database);
    QWidget* parent = Run.Parent() ? Run.Parent() : ApplicationWindow();
    // Run can be captured by reference because exec() returns only after the dialog is closed.
    TFrameTestDialog dialog(parent, DecodeFrameTestSettings(ReadConfig(Run.Composition)), [this, &Run](const QString& Text) {
        return StoreConfig(Run.Database, Run.Composition, Text);
    });
    dialog.exec();
    return dialog.Stored;
}

ComPtr<IOrvelaOutputRunner> TFrameTestModule::DoExecute(const TModuleRun& Run)
{
    const QString mode = Run.Composition ? Run.Composition->GetAttribute(QStringLiteral("Name")).AsString() : QString();
    if (mode == QLatin1String("abort"))
        throw EAbort();
    if (mode == QLatin1String("error"))
        throw Exception(QStringLiteral("Export kaputt"));
    if (mode == QLatin1String("std"))
        throw std::runtime_error("bad export");
    // Copied up front, so the runner's first lambda reads plain ints and not the composition. A
    // null composition gives no items and still answers a runner.
    std::vector<int> types;
    for (int i = 0; Run.Composition && i < Run.Composition->GetItemCount(); ++i)
        types.push_back(Run.Composition->GetItem(i)->GetItemType());
    TItemRunner runner;
    runner.Run<int>(
        int(types.size()), [&](int Index) { return types[size_t(Index)]; },
        [&](int Index, int& Type) { Exported << QStringLiteral("%1 %2").arg(Index).arg(Type); });
    return ComPtr<IOrvelaOutputRunner>(new TFrameTestRunner());
}

namespace {

const TModuleValues& ValuesOfThisLibrary()
{
    // Its address lies in the binary this code is linked into, which is how ModulePath can find
    // the library's file.
    static const char anchor = 0;
    return ValuesForLibraryName(QFileInfo(platform::com::ModulePath(&anchor)).completeBaseName());
}

} // namespace

TFrameTestLibraryModule::TFrameTestLibraryModule() : TFrameTestModule(ValuesOfThisLibrary()) {}

void WatchLiveModules(std::atomic<int>* Counter)
{
    // Only the pointer is kept: the counter must outlive the modules or be replaced by null first.
    Watch().store(Counter);
}

} // namespace frametest
