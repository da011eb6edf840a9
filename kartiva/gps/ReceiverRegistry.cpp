/*
 * Mirrors the registry's modules and receivers in memory and turns add, change and delete requests
 * into registry edits. Reload fills each name list in step with its data vector, so an index found
 * by name is valid in both. A change sets up a reload guard, opens the receivers key and edits it;
 * the guard then refreshes the lists on the way out. A ProgID looked up by module name can be
 * passed to CreateGPSModule, which makes the object and checks its interface.
 */
#include "kartiva/gps/ReceiverRegistry.h"

#include "platform/com/ComObj.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/registry/Registry.h"

namespace {

QString ModulesKey() { return QString::fromLatin1(SGPSModulesKey); }
QString ReceiversKey() { return QString::fromLatin1(SGPSReceiversKey); }
// The name "Logger" gives "\SOFTWARE\Brevan\Kartiva\GPSReceivers\Logger". The leading backslash
// makes the path absolute, so it does not depend on which key is open.
QString ReceiverKey(const QString& Name) { return ReceiversKey() + u'\\' + Name; }

const char* const SOpenReceiversKey = "Registry access error while opening key of configured receivers";
const char* const SReceiverExists =
    "A GSP-receiver with this name has been already installed. Please choose a different name";
const char* const SAccessSubKey = "Registry access error while accessing sub key of receiver";

void Raise(const char* Message) { RaiseNavixError(QString::fromLatin1(Message)); }

// Runs Reload when the change ends, also when it fails; an error of the reload itself
// does not hide the change's own error.
class TReloadAtEnd {
public:
    explicit TReloadAtEnd(TReceiverRegistry& Registry) : registry_(Registry) {}
    // Destructors are noexcept by default, so without noexcept(false) a failing reload would end
    // the program instead of reaching the caller. While another exception is unwinding, a second
    // one leaving here would also end it, hence the catch in that branch.
    ~TReloadAtEnd() noexcept(false)
    {
        if (std::uncaught_exceptions() > 0) {
            try {
                registry_.Reload();
            } catch (const Exception&) {
            }
        } else {
            registry_.Reload();
        }
    }

private:
    TReceiverRegistry& registry_;
};

void OpenReceivers(TRegistry& Reg)
{
    Reg.SetRootKey(HKEY_CURRENT_USER);
    if (!Reg.OpenKey(ReceiversKey(), true))
        Raise(SOpenReceiversKey);
}

// Creates the receiver's key when it is missing and otherwise overwrites these three values,
// leaving other values in the key alone. It does not look for duplicates; callers check that
// first.
void WriteValues(TRegistry& Reg, const QString& Name, const QString& Module, const QString& Config,
                 const QString& Ports)
{
    if (!Reg.OpenKey(ReceiverKey(Name), true))
        Raise(SAccessSubKey);
    Reg.WriteString(QStringLiteral("Module"), Module);
    Reg.WriteString(QStringLiteral("Config"), Config);
    Reg.WriteString(QStringLiteral("Ports"), Ports);
}

// Copies the values and subkeys of From into To (absolute paths of one hive).
void CopyKey(TRegistry& Reg, const QString& From, const QString& To)
{
    if (!Reg.OpenKey(From, false))
        Raise(SAccessSubKey);
    QStringList names;
    Reg.GetValueNames(names);
    QStringList subKeys;
    Reg.GetKeyNames(subKeys);
    struct TValue {
        QString Name;
        TRegDataType Type;
        QString Text;
        QStringList Texts;
        QByteArray Data;
        int Number = 0;
    };
    // Reg has one current key, and opening To moves it away from From. Names, subkeys and value
    // data are therefore all collected before the first write.
    std::vector<TValue> values;
    for (const QString& name : names) {
        TValue v{name, Reg.GetDataType(name), {}, {}, {}};
        switch (v.Type) {
        case rdString:
        case rdExpandString: v.Text = Reg.ReadString(name); break;
        case rdInteger: v.Number = Reg.ReadInteger(name); break;
        case rdMultiString: v.Texts = Reg.ReadMultiString(name); break;
        default: v.Data = Reg.ReadBinaryData(name); break;
        }
        values.push_back(std::move(v));
    }
    if (!Reg.OpenKey(To, true))
        Raise(SAccessSubKey);
    for (const TValue& v : values) {
        // Plain and expandable strings were read by the same call, but are written by separate
        // ones so that the copy keeps the value type.
        switch (v.Type) {
        case rdString: Reg.WriteString(v.Name, v.Text); break;
        case rdExpandString: Reg.WriteExpandString(v.Name, v.Text); break;
        case rdInteger: Reg.WriteInteger(v.Name, v.Number); break;
        case rdMultiString: Reg.WriteMultiString(v.Name, v.Texts); break;
        default: Reg.WriteBinaryData(v.Name, v.Data); break;
        }
    }
    // The recursion moves the current key, which does no harm because each level opens its keys by
    // absolute path. Subkey "A" of From ends up as subkey "A" of To.
    for (const QString& sub : subKeys)
        CopyKey(Reg, From + u'\\' + sub, To + u'\\' + sub);
}

} // namespace

void RaiseNavixError(const QString& Message)
{
    throw EOleException(Message, E_UNEXPECTED, QString::fromLatin1(SNavixSource));
}

bool IsValidReceiverName(const QString& Name)
{
    // A single dot passes, so "Unit 1.5" is valid while "Unit..5" is not.
    if (Name.isEmpty() || Name.contains(u'\\') || Name.contains(u'/') || Name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : Name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

void CheckReceiverName(const QString& Name)
{
    if (Name.isEmpty())
        Raise("Please enter a name for the GPS-receiver");
    if (!IsValidReceiverName(Name))
        Raise("The name of a GPS-receiver must not contain \"\\\", \"/\", \"..\" or control characters");
}

TReceiverRegistry::TReceiverRegistry()
    : modules_(std::make_shared<QStringList>()), receivers_(std::make_shared<QStringList>())
{
    Reload();
}

void TReceiverRegistry::ClearLists()
{
    modules_->clear();
    moduleData_.clear();
    receivers_->clear();
    receiverData_.clear();
}

void TReceiverRegistry::Reload()
{
    ClearLists();
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Read-only access is enough here, and ordinary users usually have no write access to this
    // hive.
    if (!reg.OpenKeyReadOnly(ModulesKey()))
        Raise("Registry access erros while opening list of installed receiver modules");
    QStringList modules;
    reg.GetValueNames(modules);
    for (const QString& name : modules) {
        const QString progId = reg.ReadString(name);
        modules_->append(name);
        // A module with empty data still gets a slot; skipping it would shift the later entries
        // against modules_.
        moduleData_.push_back(progId.isEmpty() ? std::nullopt : std::optional<TModuleData>(TModuleData{progId}));
    }

    reg.SetRootKey(HKEY_CURRENT_USER);
    // The key is created when missing, so a user without receivers gets an empty list rather than
    // an error.
    if (!reg.OpenKey(ReceiversKey(), true))
        Raise("Registry access error while sorting out of receiver");
    QStringList receivers;
    reg.GetKeyNames(receivers);
    for (const QString& name : receivers) {
        // This moves the current key, which is why the receiver names were all fetched before the
        // loop.
        if (!reg.OpenKey(ReceiverKey(name), false))
            Raise("Registry access error while opening key of receiver");
        TReceiverData data;
        data.Module = reg.ReadString(QStringLiteral("Module"));
        data.Config = reg.ReadString(QStringLiteral("Config"));
        data.Ports = reg.ReadString(QStringLiteral("Ports"));
        receivers_->append(name);
        receiverData_.push_back(std::move(data));
    }
}

namespace {
int IndexOfName(const QStringList& List, const QString& Name)
{
    // Registry key and value names ignore letter case, so the comparison does too.
    for (int i = 0; i < List.size(); ++i)
        if (List[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

int TReceiverRegistry::IndexOfModule(const QString& Name) const { return IndexOfName(*modules_, Name); }
int TReceiverRegistry::IndexOfReceiver(const QString& Name) const { return IndexOfName(*receivers_, Name); }

QString TReceiverRegistry::ModuleProgID(const QString& Name, const QString& Missing) const
{
    const int index = IndexOfModule(Name);
    if (index < 0)
        RaiseNavixError(Missing);
    if (!moduleData_[size_t(index)])
        Raise("The GPS-module has no class registered. Please reinstall the GPS-module");
    return moduleData_[size_t(index)]->ProgID;
}

void TReceiverRegistry::AddReceiver(const QString& Name, const QString& Module, const QString& Ports,
                                    const QString& Config)
{
    CheckReceiverName(Name);
    // Declared before reg, so it is destroyed after it: the reload runs once the registry object
    // used for the edit is gone. A name refused above causes no reload.
    TReloadAtEnd reload(*this);
    TRegistry reg;
    OpenReceivers(reg);
    // WriteValues would open an existing key and overwrite its settings, so a taken name has to be
    // caught here.
    if (reg.KeyExists(ReceiverKey(Name)))
        Raise(SReceiverExists);
    WriteValues(reg, Name, Module, Config, Ports);
}

void TReceiverRegistry::ChangeReceiver(const QString& OldName, const QString& NewName, const QString& Ports,
                                       const QString& Config, const QString& Module)
{
    CheckReceiverName(NewName);
    TReloadAtEnd reload(*this);
    TRegistry reg;
    OpenReceivers(reg);
    QString name = NewName;
    // Only a real rename needs the copy, since registry keys cannot hold "Logger" and "LOGGER"
    // side by side. From "Logger" to "LOGGER", the branch below picks the existing key and just
    // its values are rewritten.
    if (OldName.compare(NewName, Qt::CaseInsensitive) != 0) {
        if (!IsValidReceiverName(OldName) || !reg.KeyExists(ReceiverKey(OldName)))
            Raise("GPS-receiver not found");
        // Copying onto an existing key would merge two receivers, so the target must be free.
        if (reg.KeyExists(ReceiverKey(NewName)))
            Raise(SReceiverExists);
        // The copy also carries over values and subkeys other than the three written at the end.
        // The old key is deleted only after the copy, so a copy that raises leaves it in place.
        CopyKey(reg, ReceiverKey(OldName), ReceiverKey(NewName));
        // CopyKey leaves the new key or one of its subkeys open, so the handle is closed and the
        // parent list reopened before the delete.
        reg.CloseKey();
        OpenReceivers(reg);
        reg.DeleteKey(ReceiverKey(OldName));
    } else if (IsValidReceiverName(OldName) && reg.KeyExists(ReceiverKey(OldName))) {
        // Only the letter case differs: the key keeps its old spelling.
        name = OldName;
    }
    WriteValues(reg, name, Module, Config, Ports);
}

void TReceiverRegistry::DeleteReceiver(const QString& Name)
{
    TReloadAtEnd reload(*this);
    TRegistry reg;
    OpenReceivers(reg);
    // The tests run from left to right: an invalid or unknown name ends quietly, and only a failed
    // delete raises. The validity test also stops an empty name, whose path would point at the
    // receivers key itself.
    if (IsValidReceiverName(Name) && reg.KeyExists(ReceiverKey(Name)) && !reg.DeleteKey(ReceiverKey(Name)))
        Raise("Registry access error deleting sub key of receiver");
}

ComPtr<IGPSModule> CreateGPSModule(const QString& ProgID)
{
    ComPtr<IDispatch> object;
    try {
        object = CreateOleObject(ProgID);
    } catch (const EOleSysError& e) {
        // Only the code for an invalid class string gets the friendlier message; the bare throw
        // keeps the code and text of other errors.
        if (e.ErrorCode() == CO_E_CLASSSTRING)
            RaiseNavixError(QString::fromUtf8("Unvalid class string! ´The GSP-module has not been installed correctly"));
        throw;
    }
    // Creation yields only IDispatch, so a registered class that is not a GPS module is first
    // noticed here.
    ComPtr<IGPSModule> module = object.As<IGPSModule>();
    if (!module)
        throw EOleSysError(QStringLiteral("Interface not supported"), E_NOINTERFACE);
    return module;
}
