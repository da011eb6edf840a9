#pragma once
// The report engine's object model: components with published properties by name, and the
// registry of classes (factory, properties, script ancestor), designer entries and script
// modules. A module adds its own views and datasets here and takes the engine's picture
// object off the designer's list; templates, the script and designers reach every object
// only through these names.
//
// Units: positions and sizes of bands and views are pixels at 96 per inch; paper sizes and
// margins are millimetres; font sizes are points. Colours are 0x00BBGGRR values with
// ColorNone for "no colour".
//
// Script and template class names are those the templates see: "TfrxReportPage",
// "TfrxMasterData", "TfrxMemoView", "TfrxView", "TfrxDataSet", "TfrxCustomTable",
// "TfrxCustomQuery" and so on.

#include "platform/com/Variant.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform::script {
class ScriptEngine;
}

namespace platform::report {

class Report;

// A failure of the engine: a template that cannot be read, an expression or script error
// while preparing, a dataset that cannot be opened.
class EReportError : public Exception {
public:
    using Exception::Exception;
};

using Color = uint32_t;
constexpr Color ColorNone = 0x1FFFFFFF;
constexpr Color ColorBlack = 0x000000;
constexpr Color ColorWhite = 0xFFFFFF;
// The colour as Qt takes it (ColorNone gives a transparent colour).
uint32_t ColorToRgb(Color value);

constexpr double PixelsPerMm = 96.0 / 25.4;

// Font style bits.
enum FontStyleBits : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct ReportFont {
    QString Name = QStringLiteral("Arial");
    double Size = 10; // points
    int Style = 0;    // FontStyleBits
    Color FontColor = ColorBlack;
    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

// Frame sides (bits) and line styles.
enum FrameSideBits : int { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot };

struct ReportFrame {
    int Typ = 0; // FrameSideBits
    Color FrameColor = ColorBlack;
    double Width = 1;
    LineStyle Style = LineStyle::Solid;
    bool HasSides() const { return Typ != 0; }
    friend bool operator==(const ReportFrame&, const ReportFrame&) = default;
};

// ---------------------------------------------------------------------------------------
// Components

// What a class is in the document tree.
enum class ComponentKind { Report, Page, Band, View, DataSet };

class Component {
public:
    virtual ~Component();
    // The registry name of the class ("TfrxMemoView").
    const QString& ClassName() const { return className_; }
    virtual ComponentKind Kind() const = 0;
    // A copy of the object with every property; children are copied too. Prepared pages
    // hold such copies, so a class that keeps data (a picture) copies it here.
    virtual std::unique_ptr<Component> Clone() const = 0;

    QString Name;

protected:
    explicit Component(QString className) : className_(std::move(className)) {}
    Component(const Component&) = default;
    Component& operator=(const Component&) = default;

private:
    QString className_;
};

// Clone of a class with a copy constructor.
template <class T>
std::unique_ptr<T> CloneOf(const T& object)
{
    std::unique_ptr<Component> copy = object.Clone();
    return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

// ---------------------------------------------------------------------------------------
// Published properties

enum class PropertyKind {
    Boolean, // VT_BOOL; "true" / "false"
    Integer, // VT_I4
    Float,   // VT_R8; shortest text that reads back the same
    String,  // one line
    Text,    // several lines (memo text, SQL, script); written as an element of its own
    Color,   // VT_I4 0x00BBGGRR; "#RRGGBB" or "none"
    Enum,    // VT_I4 index into Names; the name as text
    Set,     // VT_I4 bits, bit i = Names[i]; names joined by "," as text
    Binary,  // bytes (a picture) as base64 text in a VT_BSTR; written as an element of its own
};

struct PropertyInfo {
    QString Name;
    PropertyKind Kind = PropertyKind::String;
    QStringList Names; // Enum and Set
    // Allowed range of numbers; a template outside it is refused.
    double Min = -1e6;
    double Max = 1e6;
    // Longest text a template may give (characters; bytes for Binary).
    int MaxLength = 4096;
    std::function<Variant(const Component&)> Get;
    std::function<void(Component&, const Variant&)> Set;
};

// The text form of a value of the property, as templates keep it.
QString PropertyText(const PropertyInfo& info, const Variant& value);
// The value of a text form; EReportError naming the property for text it does not take.
Variant PropertyFromText(const PropertyInfo& info, const QString& text);
// Converts a script's value to the property's type (EReportError when it cannot).
Variant PropertyValue(const PropertyInfo& info, const Variant& value);

// A class of the registry.
struct ClassInfo {
    QString ClassName;
    QString Ancestor;    // registry (and script) ancestor; empty for the roots
    QString Description; // what a designer shows
    ComponentKind Kind = ComponentKind::View;
    // Makes a new object with its defaults; empty for abstract classes.
    std::function<std::unique_ptr<Component>()> Create;
    std::vector<PropertyInfo> Properties; // own ones, inherited ones stay with the ancestor
};

// An entry of the designer's object bar.
struct DesignerEntry {
    QString ClassName;
    QString Caption;
    QString Icon; // resource name of the button image
};

// A script registration run for every report script (the module's classes and functions
// for templates). Register adds to the engine of a report about to run; Unregister takes it
// back when the module goes while an engine still holds it.
class ScriptModule {
public:
    virtual ~ScriptModule() = default;
    virtual void Register(script::ScriptEngine& engine, Report& report) = 0;
    virtual void Unregister(script::ScriptEngine& engine) {}
};

class ObjectRegistry {
public:
    // A registry with the engine's own classes and designer entries.
    ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    // The registry of the process (of this library), used by every report unless it is
    // given another one. Main thread only.
    static ObjectRegistry& Global();

    // Registering a name again replaces the class.
    void Register(ClassInfo info);
    void Unregister(const QString& className);
    const ClassInfo* Find(const QString& className) const;
    std::vector<const ClassInfo*> Classes() const;
    // The class and its ancestors, the root first.
    std::vector<const ClassInfo*> Lineage(const QString& className) const;
    // Every published property of the class, the ancestors' first.
    std::vector<const PropertyInfo*> Properties(const QString& className) const;
    const PropertyInfo* FindProperty(const QString& className, const QString& name) const;
    // Whether the class is the other one or derives from it.
    bool InheritsFrom(const QString& className, const QString& ancestor) const;
    // A new object of the class; EReportError for an unknown or abstract class.
    std::unique_ptr<Component> Create(const QString& className) const;

    void AddDesignerEntry(const DesignerEntry& entry); // replaces one of the same class
    void RemoveDesignerEntry(const QString& className);
    const std::vector<DesignerEntry>& DesignerEntries() const { return designer_; }

    void AddScriptModule(ScriptModule* module); // not owned
    void RemoveScriptModule(ScriptModule* module);
    const std::vector<ScriptModule*>& ScriptModules() const { return scriptModules_; }

    // Property values through the registry.
    Variant GetProperty(const Component& object, const QString& name) const;
    void SetProperty(Component& object, const QString& name, const Variant& value) const;

private:
    std::vector<std::unique_ptr<ClassInfo>> classes_;
    std::vector<DesignerEntry> designer_;
    std::vector<ScriptModule*> scriptModules_;
};

// Helpers for declaring properties of class T by member access.
template <class T>
PropertyInfo MakeProperty(const QString& name, PropertyKind kind, std::function<Variant(const T&)> get,
                          std::function<void(T&, const Variant&)> set)
{
    PropertyInfo p;
    p.Name = name;
    p.Kind = kind;
    p.Get = [get = std::move(get)](const Component& c) { return get(static_cast<const T&>(c)); };
    p.Set = [set = std::move(set)](Component& c, const Variant& v) { set(static_cast<T&>(c), v); };
    return p;
}

} // namespace platform::report
