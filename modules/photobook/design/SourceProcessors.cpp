/*
 * Turns an album into a design document, either by a style sheet or by a script, and stores it in
 * the base class through SetDocument. Both ways call the base Process, which fires the owner's
 * hook. The script way works on two item trees and a style list owned by the processor; the engine
 * gets weak references to them, and handlers map script names in upper case to C++ methods. A
 * changed flag links the setters to Process: without a change, nothing runs and the old document
 * stays.
 */
#include "modules/photobook/design/SourceProcessors.h"

#include "model/DialogService.h"

using namespace platform::script;
using platform::xml::XmlDocument;

// Derived classes call this as a step of their own Process, at the point where the hook has to
// run, and drop the 0 it answers.
int TCustomProcessor::Process()
{
    if (OnProcess)
        OnProcess(*this);
    return 0;
}

void TCustomProcessor::ShowMessage(const QString& Message)
{
    if (OnMessage)
        OnMessage(Message);
    else
        GetDialogService().MessageBox(Message, mdtCustom, mbOK, 0, 0);
}

// ---------------------------------------------------------------------------------------

int TXSLProcessor::Process()
{
    // The hook comes before the documents are checked, so an owner may still assign XMLDoc and
    // XSLDoc in it. It stands outside the try block: its exceptions go to the caller.
    TCustomProcessor::Process();
    try {
        if (!XMLDoc || !XMLDoc->Root() || !XSLDoc || !XSLDoc->Root())
            return 0;
        const QString text = platform::xml::TransformToText(*XMLDoc, *XSLDoc, StyleSheetUrl, Limits);
        // A blank result keeps this default document. Process then answers 1 while Active answers
        // false.
        XmlDocument result;
        // A result without an element is an empty document, which the layout processor
        // does not parse.
        if (!text.trimmed().isEmpty())
            result = XmlDocument::ParseText(text, QStringLiteral("design"));
        SetDocument(std::move(result));
        return 1;
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    } catch (const std::exception& e) {
        ShowMessage(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------

namespace {

Variant Nothing()
{
    return Variant(int32_t(0));
}

// Wraps a tree item for the script. The reference is weak, so it is the tree that keeps the item
// alive. A null item becomes the integer 0.
Variant ItemRef(ScriptCall& call, const ScriptClass& cls, TKorXMLItem* item)
{
    if (!item)
        return Nothing();
    return call.Engine.WeakObjectRef(cls, item->weak_from_this());
}

// Serves the script class TKorXMLItem. A new member needs its declaration in RegisterClasses and a
// branch with its upper-case name here; without the branch the script gets 0 from the last line.
Variant ItemCall(ScriptCall& call)
{
    auto* self = static_cast<TKorXMLItem*>(call.Instance);
    // Items handed out below get the class of the calling item, so scripts can chain calls such as
    // xmlInput.Items(0).GetAttributes('title').
    const ScriptClass& cls = *call.Class;
    const QString& n = call.Name;
    const bool set = call.CallKind == ScriptCall::Kind::SetProperty;
    if (n == QLatin1String("ADD"))
        return ItemRef(call, cls, self->Add());
    if (n == QLatin1String("ROOT"))
        return ItemRef(call, cls, self->Root());
    if (n == QLatin1String("CLEAR")) {
        self->Clear();
        return Nothing();
    }
    if (n == QLatin1String("ITEMS"))
        return ItemRef(call, cls, self->GetItems(call.Args[0].AsInteger()));
    if (n == QLatin1String("GETATTRIBUTES"))
        return Variant(self->GetProp(call.Args[0].AsString()));
    if (n == QLatin1String("SETATTRIBUTES")) {
        self->SetProp(call.Args[0].AsString(), call.Args[1].AsString());
        return Nothing();
    }
    if (n == QLatin1String("COUNT"))
        return Variant(int32_t(self->GetCount()));
    if (n == QLatin1String("NAME")) {
        if (set)
            self->SetName(call.Args[0].AsString());
        return Variant(self->GetName());
    }
    if (n == QLatin1String("PARENT")) {
        if (set) {
            ScriptObject o;
            TKorXMLItem* parent = ScriptEngine::ObjectOf(call.Args[0], o) ? static_cast<TKorXMLItem*>(o.Instance) : nullptr;
            self->SetParent(parent);
            return Nothing();
        }
        return ItemRef(call, cls, self->GetParent());
    }
    return Nothing();
}

} // namespace

// The trees and the style list must exist before RegisterClasses, which passes references to them
// to the engine. OnAddRtti cannot be assigned yet, so the owner's own registrations first happen
// in Process.
TScriptProcessor::TScriptProcessor()
    : script_(std::make_unique<ScriptEngine>()), input_(TKorXMLItem::Create()),
      output_(TKorXMLItem::Create(QStringLiteral("orvelina-design"))), styles_(std::make_shared<TOvdStyles>())
{
    RegisterClasses();
}

TScriptProcessor::~TScriptProcessor() = default;

void TScriptProcessor::SetText(const QString& Value)
{
    text_ = Value;
    changed_ = true;
}

QString TScriptProcessor::InputText() const
{
    return KorXMLToText(*input_, false);
}

void TScriptProcessor::SetInputText(const QString& Value)
{
    input_->Clear();
    // Set before parsing: malformed text throws when the old tree is already cleared, and the next
    // Process still has to notice that change.
    changed_ = true;
    KorXMLFromText(Value, *input_);
}

void TScriptProcessor::RegisterClasses()
{
    ScriptEngine& engine = *script_;
    // This reference is used again at the end of the method, after two more AddClass calls, so it
    // relies on the engine keeping its classes in place.
    ScriptClass& item = engine.AddClass(QStringLiteral("TKorXMLItem"), QStringLiteral("TObject"), ItemCall);
    // The declarations as the design templates were written against, quirks included.
    item.AddMethod(QStringLiteral("function Add: TKorXMLItem"));
    item.AddMethod(QStringLiteral("function Root: TKorXMLItem"));
    item.AddMethod(QStringLiteral("procedure Clear"));
    item.AddMethod(QStringLiteral("function Items(Index: Integer): TKorXMlItem)"));
    item.AddMethod(QStringLiteral("function GetAttributes(Name: String): String"));
    item.AddMethod(QStringLiteral("procedure SetAttributes(Name: String; Value: String): String"));
    item.AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), true);
    item.AddProperty(QStringLiteral("Name"), QStringLiteral("String"));
    item.AddProperty(QStringLiteral("Parent"), QStringLiteral("TKorXMLItem"));

    ScriptClass& style = engine.AddClass(QStringLiteral("TOvdStyle"), QStringLiteral("TObject"), [](ScriptCall& call) -> Variant {
        auto* s = static_cast<TOvdStyle*>(call.Instance);
        const bool set = call.CallKind == ScriptCall::Kind::SetProperty;
        // Opacity is the one number. The other properties are text and go by name to Get and Set,
        // so a name added to TextProperties needs no branch here.
        if (call.Name == QLatin1String("OPACITY")) {
            if (set)
                s->Opacity = call.Args[0].AsInteger();
            return Variant(int32_t(s->Opacity));
        }
        if (set)
            s->Set(call.Name, call.Args[0].AsString());
        return Variant(s->Get(call.Name));
    });
    for (const QString& n : TOvdStyle::TextProperties())
        style.AddProperty(n, QStringLiteral("String"));
    style.AddProperty(QStringLiteral("Opacity"), QStringLiteral("Integer"));

    ScriptClass& styles = engine.AddClass(QStringLiteral("TOvdStyles"), QStringLiteral("TObject"), [](ScriptCall& call) -> Variant {
        auto* l = static_cast<TOvdStyles*>(call.Instance);
        const bool set = call.CallKind == ScriptCall::Kind::SetProperty;
        const QString& n = call.Name;
        if (n == QLatin1String("ADD")) {
            // The lambda captures nothing and therefore looks the class up by name. The result is
            // used unchecked, which relies on TOvdStyle being registered above.
            const ScriptClass* styleClass = call.Engine.FindClass(QStringLiteral("TOvdStyle"));
            return call.Engine.WeakObjectRef(*styleClass, l->Add(call.Args[0].AsString()));
        }
        if (n == QLatin1String("ITEMNAME"))
            return Variant(l->ItemName(call.Args[0].AsInteger()));
        if (n == QLatin1String("DELETE")) {
            l->Delete(call.Args[0].AsInteger());
            return Nothing();
        }
        if (n == QLatin1String("CLEAR")) {
            l->Clear();
            return Nothing();
        }
        if (n == QLatin1String("ITEMCOUNT"))
            return Variant(int32_t(l->ItemCount()));
        if (n == QLatin1String("USESTYLE")) {
            if (set)
                l->UseStyle = call.Args[0].AsBoolean();
            return Variant(l->UseStyle);
        }
        if (n == QLatin1String("NAME")) {
            if (set)
                l->Name = call.Args[0].AsString();
            return Variant(l->Name);
        }
        return Nothing();
    });
    styles.AddMethod(QStringLiteral("function Add(const Name: String): TOvdStyle"));
    styles.AddMethod(QStringLiteral("function ItemName(Idx: Integer): String"));
    styles.AddMethod(QStringLiteral("procedure Delete(Idx: Integer)"));
    styles.AddMethod(QStringLiteral("procedure Clear"));
    styles.AddProperty(QStringLiteral("ItemCount"), QStringLiteral("Integer"), true);
    styles.AddProperty(QStringLiteral("UseStyle"), QStringLiteral("Boolean"));
    styles.AddProperty(QStringLiteral("Name"), QStringLiteral("String"));

    engine.AddObject(QStringLiteral("xmlInput"), engine.WeakObjectRef(item, input_));
    engine.AddObject(QStringLiteral("xmlOutput"), engine.WeakObjectRef(item, output_));
    engine.AddObject(QStringLiteral("Styles"), engine.WeakObjectRef(styles, styles_));
    if (OnAddRtti)
        OnAddRtti(*this);
}

int TScriptProcessor::Process()
{
    if (!changed_)
        return 0;
    // Reset before the run, so a failing script is not run and reported again until something
    // changes. An empty text uses up the change too and leaves the former document.
    changed_ = false;
    if (text_.isEmpty())
        return 0;
    output_->Clear();
    script_->Clear();
    RegisterClasses();
    // Empties the list in place, so the reference just registered as Styles still points to the
    // same object.
    styles_->Clear();
    TCustomProcessor::Process();
    try {
        script_->Execute(text_);
    } catch (const EScriptError& e) {
        // Processing goes on with what the output tree holds.
        ShowMessage(e.Message());
    }
    try {
        const QString text = KorXMLToText(*output_, true);
        // ParseText throws before SetDocument is entered, so bad names in the output keep the
        // former document. An empty text keeps it as well.
        if (!text.isEmpty())
            SetDocument(XmlDocument::ParseText(text, QStringLiteral("design")));
    } catch (const Exception& e) {
        // Names the script gave its elements may not be XML names.
        ShowMessage(e.Message());
    }
    return 0;
}
