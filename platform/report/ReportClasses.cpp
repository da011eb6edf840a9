/*
 * Keeps descriptions of component classes and converts property values by them. A PropertyInfo
 * gives kind, limits and accessors; PropertyText and PropertyFromText turn values into template
 * text and back, while PropertyValue adapts a value that comes from a script or a caller.
 * ObjectRegistry finds classes by name and follows their ancestors, so a property lookup starts at
 * the object's class and ends at the root. SetProperty joins the two halves: look up, convert,
 * then store.
 */
#include "platform/report/ReportClasses.h"

#include "platform/report/Report.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace platform::report {

// A Color has red in its lowest byte, the result has it in the third, with full opacity on top:
// 0x000080FF becomes 0xFFFF8000. ColorNone gives 0, which is fully transparent.
uint32_t ColorToRgb(Color value)
{
    if (value == ColorNone)
        return 0;
    const uint32_t r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

Component::~Component() = default;

// ---------------------------------------------------------------------------------------
// Property texts

namespace {

// Never returns, and the conversions rely on it: a case that ends in Refuse does not run on into
// the next one. The quoted text is cut to 64 characters to keep the message short.
[[noreturn]] void Refuse(const PropertyInfo& info, const QString& text)
{
    throw EReportError(QStringLiteral("Invalid value \"%1\" of property %2").arg(text.left(64), info.Name));
}

// Both limits are allowed values. The test for finite numbers is needed because every comparison
// with NaN is false, so NaN would pass the other two.
void CheckRange(const PropertyInfo& info, double v, const QString& text)
{
    if (!std::isfinite(v) || v < info.Min || v > info.Max)
        throw EReportError(QStringLiteral("Value %1 of property %2 is out of range (%3 to %4)")
                               .arg(text.left(64), info.Name, QString::number(info.Min), QString::number(info.Max)));
}

int IndexOfName(const QStringList& names, const QString& name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString PropertyText(const PropertyInfo& info, const Variant& value)
{
    switch (info.Kind) {
    case PropertyKind::Boolean:
        return value.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case PropertyKind::Integer:
        return QString::number(value.AsInteger());
    case PropertyKind::Float:
        // The fewest digits that read back as the same number, with a point as decimal sign in
        // every locale, so a template does not depend on the machine that wrote it.
        return QString::number(value.AsDouble(), 'g', QLocale::FloatingPointShortest);
    case PropertyKind::Color: {
        const uint32_t c = uint32_t(value.AsInteger());
        if (c == ColorNone)
            return QStringLiteral("none");
        // Written in the usual web order although red is stored lowest: 0x0000FF is #FF0000. Zeros
        // fill it up to six digits.
        const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        return QStringLiteral("#%1").arg((r << 16) | (g << 8) | b, 6, 16, QLatin1Char('0')).toUpper();
    }
    case PropertyKind::Enum: {
        const int i = value.AsInteger();
        return i >= 0 && i < info.Names.size() ? info.Names[i] : QString::number(i);
    }
    // Bit i stands for the name at index i, so 5 gives the first and the third name with a comma
    // between. No bits give an empty text, which PropertyFromText reads as 0.
    case PropertyKind::Set: {
        const int bits = value.AsInteger();
        QStringList parts;
        for (int i = 0; i < info.Names.size(); ++i)
            if (bits & (1 << i))
                parts << info.Names[i];
        return parts.join(u',');
    }
    case PropertyKind::String:
    case PropertyKind::Text:
    case PropertyKind::Binary:
        return value.IsEmpty() || value.IsNull() ? QString() : value.AsString();
    }
    return QString();
}

Variant PropertyFromText(const PropertyInfo& info, const QString& text)
{
    // Checked before the text is parsed or decoded, for every kind of property.
    if (text.size() > info.MaxLength)
        throw EReportError(QStringLiteral("Property %1 is longer than %2 characters").arg(info.Name).arg(info.MaxLength));
    bool ok = false;
    switch (info.Kind) {
    case PropertyKind::Boolean:
        if (text == QLatin1String("true"))
            return Variant(true);
        if (text == QLatin1String("false"))
            return Variant(false);
        Refuse(info, text);
    case PropertyKind::Integer: {
        const qlonglong v = text.toLongLong(&ok);
        if (!ok)
            Refuse(info, text);
        // The range is tested on the 64-bit number, before it is narrowed: 5000000000 is judged at
        // its full size and not by what is left of it in 32 bits.
        CheckRange(info, double(v), text);
        return Variant(int32_t(v));
    }
    case PropertyKind::Float: {
        const double v = text.toDouble(&ok);
        if (!ok)
            Refuse(info, text);
        CheckRange(info, v, text);
        return Variant(v);
    }
    case PropertyKind::Color: {
        if (text == QLatin1String("none"))
            return Variant(int32_t(ColorNone));
        // The length test keeps out short forms such as #F00, which would otherwise be read as a
        // small number and give a wrong colour.
        if (text.size() != 7 || !text.startsWith(u'#'))
            Refuse(info, text);
        const uint32_t rgb = text.mid(1).toUInt(&ok, 16);
        if (!ok)
            Refuse(info, text);
        const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return Variant(int32_t(r | (g << 8) | (b << 16)));
    }
    case PropertyKind::Enum: {
        const int i = IndexOfName(info.Names, text);
        if (i < 0)
            Refuse(info, text);
        return Variant(int32_t(i));
    }
    case PropertyKind::Set: {
        int bits = 0;
        // Names may come in any order, with spaces around them and more than once, since the bits
        // are joined with OR. One unknown name refuses the whole text.
        if (!text.isEmpty()) {
            for (const QString& part : text.split(u',')) {
                const int i = IndexOfName(info.Names, part.trimmed());
                if (i < 0)
                    Refuse(info, text);
                bits |= 1 << i;
            }
        }
        return Variant(int32_t(bits));
    }
    case PropertyKind::Binary: {
        // Strict base64 only: anything else is no picture of ours.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The second test catches text that decodes without an error but to no bytes. An empty
        // text is allowed and means no data. The value kept is the base64 text itself, not the
        // bytes.
        if (!decoded || (text.size() && decoded.decoded.isEmpty()))
            Refuse(info, text);
        return Variant(text);
    }
    case PropertyKind::String:
    case PropertyKind::Text:
        return Variant(text);
    }
    Refuse(info, text);
}

// Brings a script's or caller's value into the type that the property's setter expects. Unlike
// PropertyFromText it takes numbers as they are, so a colour comes as its integer and a set as its
// mask.
Variant PropertyValue(const PropertyInfo& info, const Variant& value)
{
    try {
        const Variant v = value.Deref();
        switch (info.Kind) {
        case PropertyKind::Boolean:
            return Variant(v.AsBoolean());
        case PropertyKind::Integer:
        case PropertyKind::Color:
        case PropertyKind::Set: {
            // Goes through double so that a value too large for 32 bits meets the range check
            // first. A fraction is cut off: 2.7 is stored as 2.
            const double d = v.AsDouble();
            CheckRange(info, d, QString::number(d));
            return Variant(int32_t(d));
        }
        case PropertyKind::Enum: {
            // An enum may be given by name or by index; a name takes the same path as template
            // text.
            if (v.VarType() == VT_BSTR)
                return PropertyFromText(info, v.AsString());
            const int i = v.AsInteger();
            if (i < 0 || i >= info.Names.size())
                Refuse(info, QString::number(i));
            return Variant(int32_t(i));
        }
        case PropertyKind::Float: {
            const double d = v.AsDouble();
            CheckRange(info, d, QString::number(d));
            return Variant(d);
        }
        case PropertyKind::String:
        case PropertyKind::Text:
        case PropertyKind::Binary:
            // Null and empty values become an empty text here, so that a field without a value can
            // be assigned to a text property.
            return Variant(v.IsNull() || v.IsEmpty() ? QString() : v.AsString());
        }
    } catch (const EVariantError& e) {
        throw EReportError(QStringLiteral("Property %1: %2").arg(info.Name, e.Message()));
    }
    return value;
}

// ---------------------------------------------------------------------------------------
// Registry

ObjectRegistry::ObjectRegistry() { RegisterReportClasses(*this); }

// Built on first use, and its constructor calls RegisterReportClasses. The registration code must
// therefore use the registry it is given: calling Global from there would enter the unfinished
// initialisation again.
ObjectRegistry& ObjectRegistry::Global()
{
    static ObjectRegistry registry;
    return registry;
}

// A class registered again is overwritten in place. It keeps its position and its ClassInfo
// address, but its properties are replaced, so PropertyInfo pointers obtained before must be
// looked up again.
void ObjectRegistry::Register(ClassInfo info)
{
    for (auto& c : classes_) {
        if (c->ClassName.compare(info.ClassName, Qt::CaseInsensitive) == 0) {
            *c = std::move(info);
            return;
        }
    }
    classes_.push_back(std::make_unique<ClassInfo>(std::move(info)));
}

// Ends the ClassInfo, and with it pointers from Find or FindProperty. Classes that name it as
// ancestor stay; their lineage then begins after the gap.
void ObjectRegistry::Unregister(const QString& className)
{
    std::erase_if(classes_, [&](const auto& c) { return c->ClassName.compare(className, Qt::CaseInsensitive) == 0; });
    RemoveDesignerEntry(className);
}

const ClassInfo* ObjectRegistry::Find(const QString& className) const
{
    for (const auto& c : classes_)
        if (c->ClassName.compare(className, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

std::vector<const ClassInfo*> ObjectRegistry::Classes() const
{
    std::vector<const ClassInfo*> all;
    for (const auto& c : classes_)
        all.push_back(c.get());
    return all;
}

// Root first: TfrxReport gives TfrxComponent, TfrxReport. An unknown class gives an empty list, an
// unknown ancestor ends the chain there. The limit of 64 stops the walk when ancestors refer to
// each other in a circle.
std::vector<const ClassInfo*> ObjectRegistry::Lineage(const QString& className) const
{
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = Find(className); c && chain.size() < 64; c = c->Ancestor.isEmpty() ? nullptr : Find(c->Ancestor))
        chain.insert(chain.begin(), c);
    return chain;
}

// Inherited properties come first. A property declared again in a derived class appears twice,
// once for each class.
std::vector<const PropertyInfo*> ObjectRegistry::Properties(const QString& className) const
{
    std::vector<const PropertyInfo*> all;
    for (const ClassInfo* c : Lineage(className))
        for (const PropertyInfo& p : c->Properties)
            all.push_back(&p);
    return all;
}

const PropertyInfo* ObjectRegistry::FindProperty(const QString& className, const QString& name) const
{
    // Walks from the class itself up to the root, so a derived class can replace a property of its
    // ancestor by declaring the same name.
    const std::vector<const ClassInfo*> chain = Lineage(className);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const PropertyInfo& p : (*it)->Properties)
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &p;
    return nullptr;
}

bool ObjectRegistry::InheritsFrom(const QString& className, const QString& ancestor) const
{
    for (const ClassInfo* c : Lineage(className))
        if (c->ClassName.compare(ancestor, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<Component> ObjectRegistry::Create(const QString& className) const
{
    const ClassInfo* c = Find(className);
    if (!c)
        throw EReportError(QStringLiteral("Unknown object class \"%1\"").arg(className.left(80)));
    // A class may be registered for its properties alone, with no way to create it; it can be
    // found but not made by name.
    if (!c->Create)
        throw EReportError(QStringLiteral("Class \"%1\" cannot be created").arg(className));
    return c->Create();
}

// One entry for each class: adding again replaces the old entry and moves it to the end.
void ObjectRegistry::AddDesignerEntry(const DesignerEntry& entry)
{
    RemoveDesignerEntry(entry.ClassName);
    designer_.push_back(entry);
}

void ObjectRegistry::RemoveDesignerEntry(const QString& className)
{
    std::erase_if(designer_, [&](const DesignerEntry& e) { return e.ClassName.compare(className, Qt::CaseInsensitive) == 0; });
}

// The module is not owned and has to be removed before it is destroyed. SetupScript calls the
// modules in this order, so adding one again moves it to the back.
void ObjectRegistry::AddScriptModule(ScriptModule* module)
{
    RemoveScriptModule(module);
    scriptModules_.push_back(module);
}

void ObjectRegistry::RemoveScriptModule(ScriptModule* module) { std::erase(scriptModules_, module); }

Variant ObjectRegistry::GetProperty(const Component& object, const QString& name) const
{
    const PropertyInfo* p = FindProperty(object.ClassName(), name);
    if (!p)
        throw EReportError(QStringLiteral("%1 has no property %2").arg(object.ClassName(), name));
    return p->Get(object);
}

void ObjectRegistry::SetProperty(Component& object, const QString& name, const Variant& value) const
{
    const PropertyInfo* p = FindProperty(object.ClassName(), name);
    if (!p)
        throw EReportError(QStringLiteral("%1 has no property %2").arg(object.ClassName(), name));
    // The conversion is finished before the setter runs, so a value that is refused leaves the
    // object as it was.
    p->Set(object, PropertyValue(*p, value));
}

} // namespace platform::report
