/*
 * Builds a small in-memory model, an item tree and a list of styles, and exposes it to a script
 * engine through handlers that dispatch on the member name. DesignHost owns the data with shared
 * pointers, while scripts receive weak references, so the host has to stay alive while a script
 * runs. Fill the input and call Register and AddDesignVariables before compiling a design that
 * uses their names. Script calls then change the trees, styles and messages in place, and a test
 * reads the result from Output, for example with Text().
 */
#pragma once
// A host of design scripts for the tests, the benchmark and the fuzz target: an item tree
// and a style list registered the way the design source processor registers its classes,
// with the declarations as that processor passes them, quirks included.

#include "platform/script/ScriptEngine.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace scripttest {

using namespace platform::script;

// A node owns its children through shared pointers and must itself be held by one, because the
// script handlers call weak_from_this() on it to make references. Create nodes with make_shared or
// Add(), not on the stack.
struct XmlItem : std::enable_shared_from_this<XmlItem> {
    QString Name;
    std::vector<std::pair<QString, QString>> Attributes;
    std::vector<std::shared_ptr<XmlItem>> Children;
    // Plain back pointer, null at a root. It does not keep the parent alive, which avoids an
    // ownership cycle, so it may be followed only while the parent exists.
    XmlItem* Parent = nullptr;

    std::shared_ptr<XmlItem> Add()
    {
        auto child = std::make_shared<XmlItem>();
        child->Name = QStringLiteral("item");
        child->Parent = this;
        Children.push_back(child);
        return child;
    }
    // A linear search that ignores case. A missing attribute gives an empty string, so callers
    // cannot tell it from one that was set to empty.
    QString Get(const QString& name) const
    {
        for (const auto& [k, v] : Attributes)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QString();
    }
    // Replaces the value of an attribute whose name matches without regard to case, otherwise
    // appends. After Set("Type", "1") and Set("type", "2") there is one attribute, still spelled
    // "Type" and still in its first position, with value "2".
    void Set(const QString& name, const QString& value)
    {
        for (auto& [k, v] : Attributes) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                return;
            }
        }
        Attributes.push_back({name, value});
    }
    // Serializes the subtree recursively, attributes in insertion order, so equal sequences of
    // calls give equal text and runs can be compared as strings. An item with type 2 and no
    // children becomes <item type="2"/>.
    QString Text() const
    {
        QString s = u'<' + Name;
        // The two-argument arg() fills both places in one pass, so a value that itself contains
        // "%1" or "%2" is not substituted again.
        for (const auto& [k, v] : Attributes)
            s += QStringLiteral(" %1=\"%2\"").arg(k, v);
        if (Children.empty())
            return s + QStringLiteral("/>");
        s += u'>';
        for (const auto& c : Children)
            s += c->Text();
        return s + QStringLiteral("</") + Name + u'>';
    }
    // Counts the node itself as well as its descendants: a fresh root filled by FillInput(7) gives
    // 8.
    size_t Count() const
    {
        size_t n = 1;
        for (const auto& c : Children)
            n += c->Count();
        return n;
    }
};

struct OvdStyle {
    std::map<QString, QString> Texts;
    // Stays at -1 until a script sets it, and a read before that returns the -1.
    int Opacity = -1;
};

struct OvdStyles {
    // A vector of pairs rather than a map: order is kept, scripts address styles by index, and
    // adding a name twice gives two entries.
    std::vector<std::pair<QString, std::shared_ptr<OvdStyle>>> Items;
    bool UseStyle = false;
    QString Name;
};

inline const QStringList& StyleTextProperties()
{
    // Both the property registration and the TOvdStyle handler go through this list, so a name
    // added here is declared and served at once. The static is initialized once even when two
    // threads register hosts at the same time.
    static const QStringList names = {
        "BorderLeftColor", "BorderTopColor", "BorderRightColor", "BorderBottomColor", "BorderLeftStyle",
        "BorderTopStyle", "BorderRightStyle", "BorderBottomStyle", "BorderLeftWidth", "BorderTopWidth",
        "BorderRightWidth", "BorderBottomWidth", "MarginLeft", "MarginTop", "MarginRight", "MarginBottom",
        "PaddingLeft", "PaddingTop", "PaddingRight", "PaddingBottom", "Left", "Top", "Width", "Height",
        "VerticalAlign", "HorizontalAlign", "FontFamily", "FontSize", "FontWeight", "FontStyle", "FontColor",
        "BackgroundColor", "Position"};
    return names;
}

// What the design processor owns: input and output trees, the styles, the warnings.
struct DesignHost {
    std::shared_ptr<XmlItem> Input = std::make_shared<XmlItem>();
    std::shared_ptr<XmlItem> Output = std::make_shared<XmlItem>();
    std::shared_ptr<OvdStyles> Styles = std::make_shared<OvdStyles>();
    QStringList Messages;
    QStringList Calls; // "CLASS.NAME(args)" of every member call, when Record is set
    bool Record = false;

    DesignHost()
    {
        Input->Name = QStringLiteral("pressentation");
        Output->Name = QStringLiteral("orvelina-design");
    }

    // Runs at the start of each class handler, before the member acts, so a call is logged even if
    // it then has no effect. Objects are written as a fixed placeholder, which keeps the log free
    // of anything that differs between runs. Arguments 'type' and 'page' end up as "(type,page)".
    void Note(const ScriptCall& call)
    {
        if (!Record)
            return;
        QStringList args;
        for (const Variant& a : call.Args) {
            ScriptObject o;
            args << (ScriptEngine::ObjectOf(a, o) ? QStringLiteral("<object>") : a.AsString());
        }
        Calls << QStringLiteral("%1.%2(%3)").arg(call.Class ? call.Class->Name() : QString(), call.Name, args.join(u','));
    }

    // The registrations, as the processor's RegisterClasses makes them.
    void Register(ScriptEngine& engine)
    {
        // The handlers capture this, so the host must not be moved or destroyed while the engine
        // can still run scripts. Member names are compared in upper case, and a name that matches
        // no branch returns integer 0.
        ScriptClass& item = engine.AddClass(QStringLiteral("TKorXMLItem"), QStringLiteral("TObject"), [this](ScriptCall& call) -> Variant {
            Note(call);
            auto* self = static_cast<XmlItem*>(call.Instance);
            const ScriptClass& cls = *call.Class;
            // Wraps an item as a weak reference of the same class as the call. The tree remains
            // the owner, so a script variable does not prolong an item's life.
            auto ref = [&](XmlItem* it) { return call.Engine.WeakObjectRef(cls, it->weak_from_this()); };
            if (call.Name == QLatin1String("ADD"))
                return ref(self->Add().get());
            if (call.Name == QLatin1String("ROOT")) {
                // The climb ends at the item without a parent, which for items reached from
                // xmlInput or xmlOutput is Input or Output itself.
                XmlItem* root = self;
                while (root->Parent)
                    root = root->Parent;
                return ref(root);
            }
            if (call.Name == QLatin1String("CLEAR")) {
                // Drops the tree's ownership of the whole subtree, so weak references that scripts
                // still hold to those items expire.
                self->Children.clear();
                return Variant(int32_t(0));
            }
            if (call.Name == QLatin1String("ITEMS")) {
                const int i = call.Args[0].AsInteger();
                // The sign is tested before the cast, since a negative index would turn into a
                // huge size_t. An index out of range yields integer 0 instead of an object.
                if (i < 0 || size_t(i) >= self->Children.size())
                    return Variant(int32_t(0));
                return ref(self->Children[size_t(i)].get());
            }
            if (call.Name == QLatin1String("GETATTRIBUTES"))
                return Variant(self->Get(call.Args[0].AsString()));
            if (call.Name == QLatin1String("SETATTRIBUTES")) {
                self->Set(call.Args[0].AsString(), call.Args[1].AsString());
                return Variant(int32_t(0));
            }
            return Variant(int32_t(0));
        });
        item.AddMethod(QStringLiteral("function Add: TKorXMLItem"));
        item.AddMethod(QStringLiteral("function Root: TKorXMLItem"));
        item.AddMethod(QStringLiteral("procedure Clear"));
        // The stray closing parenthesis and the differently cased type name are deliberate input
        // for the declaration parser. Tidying them would take that case out of the tests.
        item.AddMethod(QStringLiteral("function Items(Index: Integer): TKorXMlItem)"));
        item.AddMethod(QStringLiteral("function GetAttributes(Name: String): String"));
        // Declared as a procedure yet with a result type, another form the parser has to accept.
        // Scripts call it as a statement and the handler just returns 0.
        item.AddMethod(QStringLiteral("procedure SetAttributes(Name: String; Value: String): String"));

        ScriptClass& style = engine.AddClass(QStringLiteral("TOvdStyle"), QStringLiteral("TObject"), [this](ScriptCall& call) -> Variant {
            Note(call);
            auto* s = static_cast<OvdStyle*>(call.Instance);
            if (call.Name == QLatin1String("OPACITY")) {
                if (call.CallKind == ScriptCall::Kind::SetProperty)
                    s->Opacity = call.Args[0].AsInteger();
                return Variant(int32_t(s->Opacity));
            }
            for (const QString& n : StyleTextProperties()) {
                // The list holds mixed-case names while the call arrives in upper case, so
                // "FontSize" is matched as "FONTSIZE". Texts is keyed by the list's spelling, and
                // a property that was not set reads as an empty string.
                if (n.toUpper() != call.Name)
                    continue;
                if (call.CallKind == ScriptCall::Kind::SetProperty)
                    s->Texts[n] = call.Args[0].AsString();
                auto it = s->Texts.find(n);
                return Variant(it == s->Texts.end() ? QString() : it->second);
            }
            return Variant(int32_t(0));
        });
        for (const QString& n : StyleTextProperties())
            style.AddProperty(n, QStringLiteral("String"));
        style.AddProperty(QStringLiteral("Opacity"), QStringLiteral("Integer"));

        ScriptClass& styles = engine.AddClass(QStringLiteral("TOvdStyles"), QStringLiteral("TObject"), [this](ScriptCall& call) -> Variant {
            Note(call);
            auto* l = static_cast<OvdStyles*>(call.Instance);
            // Looked up at call time; TOvdStyle is registered above, before any script can call
            // Add.
            const ScriptClass* styleClass = call.Engine.FindClass(QStringLiteral("TOvdStyle"));
            // Maps an index outside the list to -1, so ItemName can answer with an empty string
            // and Delete can do nothing.
            auto index = [&]() -> int {
                const int i = call.Args[0].AsInteger();
                return i >= 0 && size_t(i) < l->Items.size() ? i : -1;
            };
            if (call.Name == QLatin1String("ADD")) {
                auto s = std::make_shared<OvdStyle>();
                // The list keeps the owning pointer and the script gets a weak one, so Delete or
                // Clear ends the life of the style even if a script variable still refers to it.
                l->Items.push_back({call.Args[0].AsString(), s});
                return call.Engine.WeakObjectRef(*styleClass, s);
            }
            if (call.Name == QLatin1String("ITEMNAME")) {
                const int i = index();
                return Variant(i < 0 ? QString() : l->Items[size_t(i)].first);
            }
            if (call.Name == QLatin1String("DELETE")) {
                if (const int i = index(); i >= 0)
                    l->Items.erase(l->Items.begin() + i);
                return Variant(int32_t(0));
            }
            if (call.Name == QLatin1String("CLEAR")) {
                // Clear resets the flag and the name too, not only the entries, and so returns the
                // list to its initial state.
                l->Items.clear();
                l->UseStyle = false;
                l->Name.clear();
                return Variant(int32_t(0));
            }
            if (call.Name == QLatin1String("ITEMCOUNT"))
                return Variant(int32_t(l->Items.size()));
            if (call.Name == QLatin1String("USESTYLE")) {
                if (call.CallKind == ScriptCall::Kind::SetProperty)
                    l->UseStyle = call.Args[0].AsBoolean();
                return Variant(l->UseStyle);
            }
            if (call.Name == QLatin1String("NAME")) {
                if (call.CallKind == ScriptCall::Kind::SetProperty)
                    l->Name = call.Args[0].AsString();
                return Variant(l->Name);
            }
            return Variant(int32_t(0));
        });
        styles.AddMethod(QStringLiteral("function Add(const Name: String): TOvdStyle"));
        styles.AddMethod(QStringLiteral("function ItemName(Idx: Integer): String"));
        styles.AddMethod(QStringLiteral("procedure Delete(Idx: Integer)"));
        styles.AddMethod(QStringLiteral("procedure Clear"));
        styles.AddProperty(QStringLiteral("ItemCount"), QStringLiteral("Integer"), true);
        styles.AddProperty(QStringLiteral("UseStyle"), QStringLiteral("Boolean"));
        styles.AddProperty(QStringLiteral("Name"), QStringLiteral("String"));

        // The item and styles references are used here after further AddClass calls, so this
        // relies on AddClass leaving earlier classes where they are.
        engine.AddObject(QStringLiteral("xmlInput"), engine.WeakObjectRef(item, Input));
        engine.AddObject(QStringLiteral("xmlOutput"), engine.WeakObjectRef(item, Output));
        engine.AddObject(QStringLiteral("Styles"), engine.WeakObjectRef(styles, Styles));
        engine.AddFunction(QStringLiteral("procedure Warning(Message: String)"), [this](ScriptCall& call) {
            Messages << QStringLiteral("Warning: %1").arg(call.Args[0].AsString());
            return Variant();
        });
    }

    // A presentation of n pictures as the photobook describes it to scripts.
    void FillInput(int n)
    {
        Input->Set(QStringLiteral("title"), QStringLiteral("Album"));
        for (int i = 0; i < n; ++i) {
            // Appends to whatever Input already holds; a second call adds n more items with ids
            // starting from 0 again. The ids run from 0 but the titles from 1, so id 6 is "Picture
            // 7".
            std::shared_ptr<XmlItem> it = Input->Add();
            it->Set(QStringLiteral("type"), QStringLiteral("2"));
            it->Set(QStringLiteral("id"), QString::number(i));
            it->Set(QStringLiteral("title"), QStringLiteral("Picture %1").arg(i + 1));
            // Each width differs from the next, and with n of zero or more all exceed the height
            // of 1350, so every picture counts as landscape when compared as numbers.
            it->Set(QStringLiteral("width"), QString::number(1800 + i));
            it->Set(QStringLiteral("height"), QStringLiteral("1350"));
        }
    }
};

// A design script that lays pages out of the input items: the shape the shipped designs have.
inline const char* const DesignScript = R"(const ItemsPerPage = 20;
var p, i, n: Integer;
    page, item, source: TKorXMLItem;
    caption: TOvdStyle;

function Px(mm: Integer): String;
begin
  Result := IntToStr(mm * mmX) + 'px';
end;

begin
  Styles.Name := 'classic';
  Styles.UseStyle := True;
  caption := Styles.Add('caption');
  caption.FontFamily := 'DejaVu Sans';
  caption.FontSize := '10pt';
  caption.Opacity := 80;
  n := 0;
  for p := 0 to PageCount - 1 do
  begin
    page := xmlOutput.Add;
    page.SetAttributes('type', 'page');
    page.SetAttributes('number', IntToStr(p + 1));
    for i := 0 to ItemsPerPage - 1 do
    begin
      source := xmlInput.Items(n mod InputCount);
      item := page.Add;
      with item do
      begin
        SetAttributes('type', 'image');
        SetAttributes('src', 'pi:' + source.GetAttributes('id'));
        SetAttributes('left', Px(10 + (i mod 5) * 40));
        SetAttributes('top', Px(10 + (i div 5) * 30));
        if StrToInt(source.GetAttributes('width')) > source.GetAttributes('height') then
          SetAttributes('orientation', 'landscape')
        else
          SetAttributes('orientation', 'portrait');
      end;
      item.Add.SetAttributes('caption', source.GetAttributes('title'));
      Inc(n);
    end;
  end;
  if Styles.ItemCount <> 1 then Warning('style list');
end.)";

// The variables the photobook gives a design before it runs.
inline void AddDesignVariables(ScriptEngine& engine, int pages, int inputCount)
{
    // The script's Px multiplies by this: Px(10) gives '120px'.
    engine.AddVariable(QStringLiteral("mmX"), QStringLiteral("Integer"), Variant(int32_t(12)));
    engine.AddVariable(QStringLiteral("outputModule"), QStringLiteral("String"), Variant(QStringLiteral("print")));
    engine.AddVariable(QStringLiteral("hasCover"), QStringLiteral("Boolean"), Variant(true));
    engine.AddVariable(QStringLiteral("PageCount"), QStringLiteral("Integer"), Variant(int32_t(pages)));
    // Must match the number of items in Input and be above zero when there are pages, because the
    // design picks its source with n mod InputCount.
    engine.AddVariable(QStringLiteral("InputCount"), QStringLiteral("Integer"), Variant(int32_t(inputCount)));
}

} // namespace scripttest
