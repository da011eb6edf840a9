/*
 * Wraps GStreamer elements and pads in reference-holding handles, and turns text into elements,
 * property values and capture formats. A description is split and checked against its factory
 * once, when a moniker is made; binding that moniker then makes a new element and applies the
 * stored properties through the same text conversion. Settings pages take another path: properties
 * are listed with their kind and limits, and typed values are checked against those before they
 * are set. Caps text is reduced to rates, sample sizes and channel counts. GStreamer must be
 * started before factories or caps are used, so the entry points that need it start it themselves,
 * and failures surface as EMediaError.
 */
#include "platform/media/MediaElements.h"

#include "platform/media/MediaInternal.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <set>

namespace platform::media {

// The outcome is kept in a static string, so a failed start is not tried again: later calls raise
// the same message. The lambda itself does not throw, because call_once would then run it again on
// the next call.
void InitMedia()
{
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        // TakeErrorMessage falls back to a non-empty text, so an empty failure string reliably
        // means that the start succeeded.
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error))
            failure = TakeErrorMessage(error, QStringLiteral("GStreamer could not be started."));
    });
    if (!failure.isEmpty())
        throw EMediaError(failure);
}

// The lookup returns a reference of its own, which is dropped at once; no element is made and the
// plug-in need not be loaded.
bool ElementFactoryExists(const QString& factoryName)
{
    InitMedia();
    GstElementFactory* factory = gst_element_factory_find(factoryName.toUtf8().constData());
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error or an empty message gives the fallback.
QString TakeErrorMessage(GError* error, const QString& fallback)
{
    if (!error)
        return fallback;
    QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text.isEmpty() ? fallback : text;
}

// Copies the text and frees the original, so it may be given only strings that the caller owns,
// not ones borrowed from GLib. Null gives a null QString, since g_free ignores null.
QString TakeString(gchar* text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// ---------------------------------------------------------------------------------------
// Pad

Pad::Pad(GstPad* pad) : pad_(pad ? GST_PAD(gst_object_ref(pad)) : nullptr) {}

// Drops the one reference this handle holds; the pad itself lives on while its element or another
// handle refers to it.
Pad::~Pad()
{
    if (pad_)
        gst_object_unref(pad_);
}

// Delegates to the constructor from a raw pad, which takes the new reference or keeps null.
Pad::Pad(const Pad& other) : Pad(other.pad_) {}

Pad& Pad::operator=(const Pad& other)
{
    if (this != &other) {
        // The copy takes its reference before the old one goes: after the swap the temporary holds
        // the old pad and releases it when it leaves the scope.
        Pad copy(other);
        std::swap(pad_, copy.pad_);
    }
    return *this;
}

QString Pad::Name() const
{
    // gst_pad_get_name returns a newly allocated copy, hence TakeString, which frees it.
    return pad_ ? TakeString(gst_pad_get_name(pad_)) : QString();
}

// The direction is seen from the element: a sink pad takes data in, a source pad gives data out. A
// null pad is Unknown.
PadDirection Pad::Direction() const
{
    if (!pad_)
        return PadDirection::Unknown;
    switch (gst_pad_get_direction(pad_)) {
    case GST_PAD_SINK:
        return PadDirection::Input;
    case GST_PAD_SRC:
        return PadDirection::Output;
    default:
        return PadDirection::Unknown;
    }
}

QString Pad::Caps() const
{
    if (!pad_)
        return {};
    // The query asks for what the pad can handle at this moment, so the answer may change as the
    // element is configured or linked. The caps returned are owned here and must be released after
    // they are turned into text.
    GstCaps* caps = gst_pad_query_caps(pad_, nullptr);
    QString text = caps ? TakeString(gst_caps_to_string(caps)) : QString();
    if (caps)
        gst_caps_unref(caps);
    return text;
}

bool Pad::OffersAudio() const
{
    if (!pad_)
        return false;
    GstCaps* caps = gst_pad_query_caps(pad_, nullptr);
    bool audio = false;
    if (caps) {
        // Stops at the first audio structure. The prefix matches raw and encoded audio alike, such
        // as audio/x-raw and audio/mpeg. ANY caps hold no structures, so they do not count as
        // audio.
        for (guint i = 0; i < gst_caps_get_size(caps) && !audio; ++i)
            audio = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, i)), "audio/");
        gst_caps_unref(caps);
    }
    return audio;
}

bool Pad::IsRequested() const
{
    if (!pad_)
        return false;
    // The template comes with a reference of its own, released below once its presence has been
    // read. A pad without a template counts as not requested.
    GstPadTemplate* templ = gst_pad_get_pad_template(pad_);
    const bool requested = templ && GST_PAD_TEMPLATE_PRESENCE(templ) == GST_PAD_REQUEST;
    if (templ)
        gst_object_unref(templ);
    return requested;
}

// ---------------------------------------------------------------------------------------
// Element

Element::Element(GstElement* element) : element_(element)
{
    // A floating reference becomes ours; a plain one handed over already is.
    if (element_ && g_object_is_floating(element_))
        gst_object_ref_sink(element_);
}

// Releases this handle's share; the element is disposed of when the last reference goes, which may
// be held by a bin or another copy.
Element::~Element()
{
    if (element_)
        gst_object_unref(element_);
}

// Unlike Pad, the constructor from a raw element takes over a reference instead of adding one, so
// the copy must add its own here.
Element::Element(const Element& other) : element_(other.element_ ? GST_ELEMENT(gst_object_ref(other.element_)) : nullptr)
{
}

Element& Element::operator=(const Element& other)
{
    if (this != &other) {
        // Copy and swap as in Pad: the temporary ends up with the former element and releases it.
        Element copy(other);
        std::swap(element_, copy.element_);
    }
    return *this;
}

Element Element::Make(const QString& factoryName)
{
    InitMedia();
    // The new element carries a floating reference, which the Element constructor sinks, so the
    // handle returned is its owner.
    GstElement* element = gst_element_factory_make(factoryName.toUtf8().constData(), nullptr);
    if (!element)
        throw EMediaError(QStringLiteral("The media element \"%1\" is not installed.").arg(factoryName));
    return Element(element);
}

QString Element::FactoryName() const
{
    if (!element_)
        return {};
    // The factory is borrowed from the element and must not be released here. It can be null for
    // an element that was not made by a factory.
    GstElementFactory* factory = gst_element_get_factory(element_);
    return factory ? QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))) : QString();
}

QList<Pad> Element::Pads() const
{
    QList<Pad> pads;
    if (!element_)
        return pads;
    // Streaming threads may add or remove pads, so the list is walked under the object lock, and
    // each Pad takes its reference before the lock is released.
    GST_OBJECT_LOCK(element_);
    for (GList* item = GST_ELEMENT_PADS(element_); item; item = item->next)
        pads.append(Pad(GST_PAD(item->data)));
    GST_OBJECT_UNLOCK(element_);
    return pads;
}

Pad Element::FindPad(const QString& name) const
{
    if (!element_)
        throw EMediaError(QStringLiteral("No element."));
    const QByteArray utf8 = name.toUtf8();
    // Existing pads are tried first, so asking for "audio_0" again finds the pad made earlier
    // instead of requesting another. Both calls return a reference of their own; Pad adds one, so
    // the original is dropped.
    if (GstPad* pad = gst_element_get_static_pad(element_, utf8.constData())) {
        Pad result(pad);
        gst_object_unref(pad);
        return result;
    }
    // A template name ("audio_%u") or the name of a pad to be made from one ("audio_0").
    if (GstPad* pad = gst_element_request_pad_simple(element_, utf8.constData())) {
        Pad result(pad);
        gst_object_unref(pad);
        return result;
    }
    throw EMediaError(QStringLiteral("The element \"%1\" has no pad \"%2\".").arg(FactoryName(), name));
}

bool Element::HasProperty(const QString& name) const
{
    return element_ && g_object_class_find_property(G_OBJECT_GET_CLASS(element_), name.toUtf8().constData());
}

namespace {

// The value of a property from its text; raises when the text does not fit the property.
void ValueFromText(GParamSpec* param, const QString& text, const QString& owner, GValue* value)
{
    // On failure the value is unset again before the exception leaves, so callers have to unset it
    // only after success. Deserializing follows the property's type: "128" fits an integer
    // property, "abc" does not.
    g_value_init(value, param->value_type);
    if (!gst_value_deserialize(value, text.toUtf8().constData())) {
        g_value_unset(value);
        throw EMediaError(QStringLiteral("\"%1\" is no value of the property \"%2\" of \"%3\".")
                              .arg(text, QString::fromUtf8(param->name), owner));
    }
}

// A read-only property is reported like an unknown one, as neither can be set. The result belongs
// to the class and is not freed.
GParamSpec* FindProperty(GObjectClass* cls, const QString& name, const QString& owner)
{
    GParamSpec* param = g_object_class_find_property(cls, name.toUtf8().constData());
    if (!param || !(param->flags & G_PARAM_WRITABLE))
        throw EMediaError(QStringLiteral("\"%1\" has no property \"%2\".").arg(owner, name));
    return param;
}

} // namespace

// Const because it changes the shared element, not the handle; other copies of the handle see the
// new value.
void Element::SetProperty(const QString& name, const QString& value) const
{
    if (!element_)
        throw EMediaError(QStringLiteral("No element."));
    GParamSpec* param = FindProperty(G_OBJECT_GET_CLASS(element_), name, FactoryName());
    GValue v = G_VALUE_INIT;
    ValueFromText(param, value, FactoryName(), &v);
    g_object_set_property(G_OBJECT(element_), param->name, &v);
    g_value_unset(&v);
}

namespace {

// Construct-only properties are left out because they can no longer be changed once the element
// exists, and deprecated ones are not offered either.
bool Editable(GParamSpec* param)
{
    const GParamFlags need = GParamFlags(G_PARAM_READABLE | G_PARAM_WRITABLE);
    if ((param->flags & need) != need || (param->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED)))
        return false;
    // The object's name and parent belong to the graph, not to the element's settings.
    return param->owner_type != GST_TYPE_OBJECT;
}

// Describes a property in Qt types, or returns nothing for types outside the listed kinds, such as
// objects and boxed values. That empty result is what keeps such properties out of
// EditableProperties and the value methods.
std::optional<PropertyInfo> InfoOf(GParamSpec* param)
{
    PropertyInfo s;
    s.Name = QString::fromUtf8(g_param_spec_get_name(param));
    s.Nick = QString::fromUtf8(g_param_spec_get_nick(param));
    s.Blurb = QString::fromUtf8(g_param_spec_get_blurb(param));
    using K = PropertyInfo::Kind;
    // The numeric GParamSpec structs have no common base with these fields, but the fields have
    // the same names, so one generic lambda serves them all. Signed and unsigned limits stay in
    // separate QVariant types so that the full 64-bit ranges fit.
    const auto integer = [&](auto* p, K kind) {
        s.Type = kind;
        if (kind == K::Integer) {
            s.Minimum = qlonglong(p->minimum);
            s.Maximum = qlonglong(p->maximum);
            s.Default = qlonglong(p->default_value);
        } else {
            s.Minimum = qulonglong(p->minimum);
            s.Maximum = qulonglong(p->maximum);
            s.Default = qulonglong(p->default_value);
        }
    };
    if (G_IS_PARAM_SPEC_BOOLEAN(param)) {
        s.Type = K::Boolean;
        s.Default = bool(G_PARAM_SPEC_BOOLEAN(param)->default_value);
    } else if (G_IS_PARAM_SPEC_INT(param)) {
        integer(G_PARAM_SPEC_INT(param), K::Integer);
    } else if (G_IS_PARAM_SPEC_LONG(param)) {
        integer(G_PARAM_SPEC_LONG(param), K::Integer);
    } else if (G_IS_PARAM_SPEC_INT64(param)) {
        integer(G_PARAM_SPEC_INT64(param), K::Integer);
    } else if (G_IS_PARAM_SPEC_UINT(param)) {
        integer(G_PARAM_SPEC_UINT(param), K::Unsigned);
    } else if (G_IS_PARAM_SPEC_ULONG(param)) {
        integer(G_PARAM_SPEC_ULONG(param), K::Unsigned);
    } else if (G_IS_PARAM_SPEC_UINT64(param)) {
        integer(G_PARAM_SPEC_UINT64(param), K::Unsigned);
    } else if (G_IS_PARAM_SPEC_FLOAT(param)) {
        const GParamSpecFloat* p = G_PARAM_SPEC_FLOAT(param);
        s.Type = K::Real;
        s.Minimum = double(p->minimum);
        s.Maximum = double(p->maximum);
        s.Default = double(p->default_value);
    } else if (G_IS_PARAM_SPEC_DOUBLE(param)) {
        const GParamSpecDouble* p = G_PARAM_SPEC_DOUBLE(param);
        s.Type = K::Real;
        s.Minimum = p->minimum;
        s.Maximum = p->maximum;
        s.Default = p->default_value;
    } else if (G_IS_PARAM_SPEC_STRING(param)) {
        s.Type = K::Text;
        s.Default = QString::fromUtf8(G_PARAM_SPEC_STRING(param)->default_value);
    } else if (G_IS_PARAM_SPEC_ENUM(param)) {
        const GParamSpecEnum* p = G_PARAM_SPEC_ENUM(param);
        s.Type = K::Choice;
        // Enum values are signed; going through uint keeps them in 32 bits. A value of -1 becomes
        // 4294967295 here, and SetPropertyValue turns it back with gint(uint(n)).
        s.Default = qulonglong(uint(p->default_value));
        for (guint i = 0; i < p->enum_class->n_values; ++i) {
            const GEnumValue& v = p->enum_class->values[i];
            s.Choices.append({qulonglong(uint(v.value)), QString::fromUtf8(v.value_nick), QString::fromUtf8(v.value_name)});
        }
    } else if (G_IS_PARAM_SPEC_FLAGS(param)) {
        const GParamSpecFlags* p = G_PARAM_SPEC_FLAGS(param);
        s.Type = K::Flags;
        s.Default = qulonglong(p->default_value);
        for (guint i = 0; i < p->flags_class->n_values; ++i) {
            const GFlagsValue& v = p->flags_class->values[i];
            s.Choices.append({qulonglong(v.value), QString::fromUtf8(v.value_nick), QString::fromUtf8(v.value_name)});
        }
    } else {
        return std::nullopt;
    }
    return s;
}

// The gate for reading and writing by name: a property that passes has a description, so
// SetPropertyValue may dereference InfoOf without a check. A null element fails here too, before
// the callers use it.
GParamSpec* EditableProperty(GstElement* element, const QString& name, const QString& owner)
{
    GParamSpec* param = element ? g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.toUtf8().constData())
                                : nullptr;
    if (!param || !Editable(param) || !InfoOf(param))
        throw EMediaError(QStringLiteral("\"%1\" has no property \"%2\" that can be changed.").arg(owner, name));
    return param;
}

} // namespace

QList<PropertyInfo> Element::EditableProperties() const
{
    QList<PropertyInfo> infos;
    if (!element_)
        return infos;
    guint count = 0;
    GParamSpec** params = g_object_class_list_properties(G_OBJECT_GET_CLASS(element_), &count);
    for (guint i = 0; i < count; ++i)
        if (Editable(params[i]))
            if (std::optional<PropertyInfo> info = InfoOf(params[i]))
                infos.append(std::move(*info));
    // Only the array is ours to free; the specifications in it belong to the class.
    g_free(params);
    return infos;
}

QVariant Element::PropertyValue(const QString& name) const
{
    GParamSpec* param = EditableProperty(element_, name, FactoryName());
    GValue v = G_VALUE_INIT;
    g_value_init(&v, param->value_type);
    g_object_get_property(G_OBJECT(element_), param->name, &v);
    QVariant out;
    // Concrete enum and flags types derive from G_TYPE_ENUM and G_TYPE_FLAGS, so the switch is on
    // the fundamental type. The QVariant types match those InfoOf uses for Default, which lets the
    // two be compared.
    switch (G_TYPE_FUNDAMENTAL(param->value_type)) {
    case G_TYPE_BOOLEAN: out = bool(g_value_get_boolean(&v)); break;
    case G_TYPE_INT: out = qlonglong(g_value_get_int(&v)); break;
    case G_TYPE_LONG: out = qlonglong(g_value_get_long(&v)); break;
    case G_TYPE_INT64: out = qlonglong(g_value_get_int64(&v)); break;
    case G_TYPE_UINT: out = qulonglong(g_value_get_uint(&v)); break;
    case G_TYPE_ULONG: out = qulonglong(g_value_get_ulong(&v)); break;
    case G_TYPE_UINT64: out = qulonglong(g_value_get_uint64(&v)); break;
    case G_TYPE_FLOAT: out = double(g_value_get_float(&v)); break;
    case G_TYPE_DOUBLE: out = g_value_get_double(&v); break;
    case G_TYPE_STRING: out = QString::fromUtf8(g_value_get_string(&v)); break;
    case G_TYPE_ENUM: out = qulonglong(uint(g_value_get_enum(&v))); break;
    case G_TYPE_FLAGS: out = qulonglong(g_value_get_flags(&v)); break;
    default: break;
    }
    g_value_unset(&v);
    return out;
}

void Element::SetPropertyValue(const QString& name, const QVariant& value) const
{
    const QString owner = FactoryName();
    GParamSpec* param = EditableProperty(element_, name, owner);
    const PropertyInfo info = *InfoOf(param);
    using K = PropertyInfo::Kind;
    // Leaves by exception without unsetting v. That works because the kinds that can refuse store
    // plain numbers in it; a kind that allocates would have to unset it first.
    const auto refuse = [&]() -> void {
        throw EMediaError(QStringLiteral("\"%1\" is no value of the property \"%2\" of \"%3\".")
                              .arg(value.toString(), name, owner));
    };
    GValue v = G_VALUE_INIT;
    g_value_init(&v, param->value_type);
    bool ok = true;
    switch (info.Type) {
    case K::Boolean:
        // The type must be exactly bool: a number such as 1 or the text "true" is refused rather
        // than converted.
        if (value.typeId() != QMetaType::Bool)
            refuse();
        g_value_set_boolean(&v, value.toBool());
        break;
    case K::Integer: {
        const qlonglong n = value.toLongLong(&ok);
        // The range check comes before the narrowing casts below. The limits come from the
        // property's own type, so a value that passes fits in it.
        if (!ok || n < info.Minimum.toLongLong() || n > info.Maximum.toLongLong())
            refuse();
        if (G_TYPE_FUNDAMENTAL(param->value_type) == G_TYPE_INT)
            g_value_set_int(&v, gint(n));
        else if (G_TYPE_FUNDAMENTAL(param->value_type) == G_TYPE_LONG)
            g_value_set_long(&v, glong(n));
        else
            g_value_set_int64(&v, gint64(n));
        break;
    }
    case K::Unsigned: {
        // A negative number is no unsigned value, whatever toULongLong makes of it.
        const QString text = value.toString().trimmed();
        const qulonglong n = value.toULongLong(&ok);
        if (!ok || text.startsWith(u'-') || n < info.Minimum.toULongLong() || n > info.Maximum.toULongLong())
            refuse();
        if (G_TYPE_FUNDAMENTAL(param->value_type) == G_TYPE_UINT)
            g_value_set_uint(&v, guint(n));
        else if (G_TYPE_FUNDAMENTAL(param->value_type) == G_TYPE_ULONG)
            g_value_set_ulong(&v, gulong(n));
        else
            g_value_set_uint64(&v, guint64(n));
        break;
    }
    case K::Real: {
        const double d = value.toDouble(&ok);
        // Written as a negated "inside the range" test so that NaN, for which every comparison is
        // false, is refused as well.
        if (!ok || !(d >= info.Minimum.toDouble() && d <= info.Maximum.toDouble()))
            refuse();
        if (G_TYPE_FUNDAMENTAL(param->value_type) == G_TYPE_FLOAT)
            g_value_set_float(&v, float(d));
        else
            g_value_set_double(&v, d);
        break;
    }
    case K::Text:
        // The value copies the text. A null QVariant is stored as an empty string, not as a null
        // one.
        g_value_set_string(&v, value.toString().toUtf8().constData());
        break;
    case K::Choice: {
        const qulonglong n = value.toULongLong(&ok);
        // Enum values may have gaps, so membership in the list is tested instead of a range.
        if (!ok || std::none_of(info.Choices.begin(), info.Choices.end(), [&](const auto& c) { return c.Value == n; }))
            refuse();
        g_value_set_enum(&v, gint(uint(n)));
        break;
    }
    case K::Flags: {
        const qulonglong n = value.toULongLong(&ok);
        qulonglong known = 0;
        // Any combination of known bits is accepted. With flags 1, 2 and 4 the mask is 7: 5
        // passes, while 8 leaves a bit outside the mask and is refused.
        for (const auto& c : info.Choices)
            known |= c.Value;
        if (!ok || (n & ~known))
            refuse();
        g_value_set_flags(&v, guint(n));
        break;
    }
    }
    g_object_set_property(G_OBJECT(element_), param->name, &v);
    g_value_unset(&v);
}

// ---------------------------------------------------------------------------------------
// Monikers

Moniker::~Moniker() = default;

namespace {

// A checked description: the factory name and the properties as text, in the order written.
struct Description {
    QString Factory;
    QList<QPair<QString, QString>> Properties;
};

// Splits "factory name=value ..." the way a shell splits words, so that values may be
// quoted; checks the factory and its properties without making an element.
Description ParseDescription(const QString& text)
{
    InitMedia();
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (utf8.isEmpty())
        throw EMediaError(QStringLiteral("Empty element description."));
    gchar** argv = nullptr;
    gint argc = 0;
    GError* error = nullptr;
    if (!g_shell_parse_argv(utf8.constData(), &argc, &argv, &error))
        throw EMediaError(QStringLiteral("\"%1\": %2").arg(text, TakeErrorMessage(error, QStringLiteral("no element description"))));
    Description d;
    // A successful parse yields at least one word, so argv[0] exists. The words are copied before
    // the array is freed, as the checks below may throw.
    d.Factory = QString::fromUtf8(argv[0]);
    QStringList words;
    for (gint i = 1; i < argc; ++i)
        words << QString::fromUtf8(argv[i]);
    g_strfreev(argv);

    GstElementFactory* factory = gst_element_factory_find(d.Factory.toUtf8().constData());
    if (!factory)
        throw EMediaError(QStringLiteral("The media element \"%1\" is not installed.").arg(d.Factory));
    // The plug-in may not be loaded yet; its element type exists only once it is.
    GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
    // Loading returns a separate reference to the feature, so the looked-up factory can go whether
    // or not loading succeeded.
    gst_object_unref(factory);
    const GType type = loaded ? gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded)) : G_TYPE_INVALID;
    if (loaded)
        gst_object_unref(loaded);
    if (type == G_TYPE_INVALID)
        throw EMediaError(QStringLiteral("The media element \"%1\" cannot be loaded.").arg(d.Factory));
    // The class reference gives access to the property specifications without an instance. It must
    // outlast the loop, and the catch block releases it when a word is refused.
    auto* cls = static_cast<GObjectClass*>(g_type_class_ref(type));
    try {
        for (const QString& word : words) {
            const int eq = word.indexOf(u'=');
            // Refuses words without "=" and words that start with it. The first "=" splits:
            // "bitrate=128" gives "bitrate" and "128", and "a=b=c" gives "a" and "b=c".
            if (eq <= 0)
                throw EMediaError(QStringLiteral("\"%1\": \"%2\" is no property=value pair.").arg(text, word));
            const QString name = word.left(eq);
            const QString value = word.mid(eq + 1);
            GValue v = G_VALUE_INIT;
            // The converted value is thrown away; this only proves that the text fits. Bind
            // converts it again for the real element.
            ValueFromText(FindProperty(cls, name, d.Factory), value, d.Factory, &v);
            g_value_unset(&v);
            d.Properties.append({name, value});
        }
    } catch (...) {
        g_type_class_unref(cls);
        throw;
    }
    g_type_class_unref(cls);
    return d;
}

class DescriptionMoniker : public Moniker {
public:
    DescriptionMoniker(const QString& text, Description description) : text_(text), description_(std::move(description)) {}

    QString DisplayName() const override { return text_; }

    // Looks the factory up at each call. The long name belongs to the factory, so it is copied
    // before the reference is dropped.
    QString FriendlyName() const override
    {
        GstElementFactory* factory = gst_element_factory_find(description_.Factory.toUtf8().constData());
        if (!factory)
            throw EMediaError(QStringLiteral("The media element \"%1\" is not installed.").arg(description_.Factory));
        const gchar* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
        QString name = QString::fromUtf8(longName);
        gst_object_unref(factory);
        if (name.isEmpty())
            throw EMediaError(QStringLiteral("The media element \"%1\" has no name.").arg(description_.Factory));
        return name;
    }

    // Each call makes a separate element. Properties are set in the order written, so when a name
    // is repeated the last value stays. If setting one throws, the handle releases the unfinished
    // element.
    Element Bind() const override
    {
        Element element = Element::Make(description_.Factory);
        for (const auto& [name, value] : description_.Properties)
            element.SetProperty(name, value);
        return element;
    }

private:
    QString text_;
    Description description_;
};

// Binds like its base but shows the name, caps and default mark it was given, so its friendly name
// needs no factory lookup and does not throw for a missing long name.
class DescriptionDevice : public DescriptionMoniker {
public:
    DescriptionDevice(const QString& text, Description description, QString name, bool isDefault, QString caps)
        : DescriptionMoniker(text, std::move(description)), name_(std::move(name)), isDefault_(isDefault), caps_(std::move(caps))
    {
    }
    QString FriendlyName() const override { return name_; }
    QString DeviceCaps() const override { return caps_; }
    bool IsDefaultDevice() const override { return isDefault_; }

private:
    QString name_;
    bool isDefault_;
    QString caps_;
};

} // namespace

// Parsing happens before the moniker exists, so a bad description fails here and not first at
// Bind. The display name keeps the text exactly as given.
MonikerPtr ParseDisplayName(const QString& displayName)
{
    return std::make_shared<DescriptionMoniker>(displayName, ParseDescription(displayName));
}

MonikerPtr MakeDescriptionDevice(const QString& description, const QString& friendlyName, bool isDefault, const QString& caps)
{
    return std::make_shared<DescriptionDevice>(description, ParseDescription(description), friendlyName, isDefault, caps);
}

// ---------------------------------------------------------------------------------------
// Capture formats

const QList<int>& RateLadder()
{
    static const QList<int> ladder{96000, 88200, 48000, 44100, 32000, 22050, 16000, 11025, 8000};
    return ladder;
}

namespace {

// Limits only ranges and missing fields; a channel count listed explicitly, such as 6, is kept.
constexpr int MaxRangeChannels = 2;
const QList<int> PlainBits{32, 24, 16, 8};

// What one caps field offers: values, or one range.
struct FieldValues {
    std::set<int, std::greater<int>> Values;
    bool HasRange = false;
    int Min = 0;
    int Max = 0;
    int Step = 1;
    bool Missing = false;
};

enum class Dimension { Rate, Channels };

// Calls itself for lists, which may mix single values and ranges. Values of other types add
// nothing.
void CollectIntField(const GValue* value, FieldValues& out)
{
    if (G_VALUE_HOLDS_INT(value)) {
        out.Values.insert(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        if (out.HasRange) {
            // A second range: both become plain values of the fallback stepping below.
            out.Min = std::min(out.Min, gst_value_get_int_range_min(value));
            out.Max = std::max(out.Max, gst_value_get_int_range_max(value));
            // A step of 1 makes ToRange pick from the ladder, since one step size cannot describe
            // two ranges.
            out.Step = 1;
        } else {
            out.HasRange = true;
            out.Min = gst_value_get_int_range_min(value);
            out.Max = gst_value_get_int_range_max(value);
            out.Step = gst_value_get_int_range_step(value);
        }
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            CollectIntField(gst_value_list_get_value(value, i), out);
    }
}

// Bits of an integer sample format whose samples fill their container; 0 for others.
int FormatBits(const gchar* name)
{
    const GstAudioFormat format = gst_audio_format_from_string(name);
    if (format == GST_AUDIO_FORMAT_UNKNOWN)
        return 0;
    const GstAudioFormatInfo* info = gst_audio_format_get_info(format);
    if (!GST_AUDIO_FORMAT_INFO_IS_INTEGER(info) || info->width != info->depth)
        return 0;
    return info->width;
}

void CollectFormats(const GValue* value, std::set<int, std::greater<int>>& bits)
{
    if (G_VALUE_HOLDS_STRING(value)) {
        if (const int b = FormatBits(g_value_get_string(value)))
            bits.insert(b);
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            CollectFormats(gst_value_list_get_value(value, i), bits);
    }
}

// Only a single stepped range with no extra values stays a range; everything else becomes a list.
// A plain rate range of 8000 to 48000 gives 48000, 44100, 32000, 22050, 16000, 11025 and 8000; a
// channel range of 1 to 8 gives 2 and 1.
CaptureRange ToRange(const FieldValues& f, Dimension dim)
{
    CaptureRange r;
    if (f.HasRange && f.Values.empty() && f.Step > 1) {
        r.Minimum = f.Min;
        r.Maximum = f.Max;
        r.Granularity = f.Step;
        return r;
    }
    // Starts from the explicit values, so a fixed rate that is not on the ladder survives next to
    // the ladder rates of a range.
    std::set<int, std::greater<int>> values = f.Values;
    const bool plain = f.HasRange || f.Missing;
    const int lo = f.HasRange ? f.Min : 1;
    const int hi = f.HasRange ? f.Max : INT_MAX;
    if (plain && dim == Dimension::Rate) {
        for (int rate : RateLadder())
            if (rate >= lo && rate <= hi)
                values.insert(rate);
    } else if (plain && dim == Dimension::Channels) {
        for (int c = std::max(lo, 1); c <= std::min(hi, MaxRangeChannels); ++c)
            values.insert(c);
    }
    r.Values = QList<int>(values.begin(), values.end());
    // The set is ordered highest first, so the first value is the maximum. Without values the
    // limits stay 0, and Granularity stays 0 for lists in any case.
    if (!r.Values.isEmpty()) {
        r.Maximum = r.Values.first();
        r.Minimum = r.Values.last();
    }
    return r;
}

} // namespace

// Each dimension is gathered across all structures on its own, so the result does not tell which
// rate goes with which channel count. Structures other than audio/x-raw are skipped; if none
// remain, all three dimensions are empty.
CaptureCaps CaptureCapsFromCaps(const QString& caps)
{
    InitMedia();
    GstCaps* parsed = gst_caps_from_string(caps.toUtf8().constData());
    if (!parsed)
        throw EMediaError(QStringLiteral("\"%1\" describes no media type.").arg(caps));
    FieldValues rates, channels;
    std::set<int, std::greater<int>> bits;
    bool anyFormat = false;
    // ANY caps have no structures, so the loop would find nothing; the flag is read before the
    // caps are released and later treated as every field missing.
    const bool any = gst_caps_is_any(parsed);
    for (guint i = 0; i < gst_caps_get_size(parsed); ++i) {
        const GstStructure* s = gst_caps_get_structure(parsed, i);
        if (!gst_structure_has_name(s, "audio/x-raw"))
            continue;
        if (const GValue* v = gst_structure_get_value(s, "rate"))
            CollectIntField(v, rates);
        else
            rates.Missing = true;
        if (const GValue* v = gst_structure_get_value(s, "channels"))
            CollectIntField(v, channels);
        else
            channels.Missing = true;
        if (const GValue* v = gst_structure_get_value(s, "format"))
            CollectFormats(v, bits);
        else
            anyFormat = true;
    }
    gst_caps_unref(parsed);
    if (any)
        rates.Missing = channels.Missing = anyFormat = true;
    // The sizes join those named by other structures; the set drops duplicates.
    if (anyFormat)
        bits.insert(PlainBits.begin(), PlainBits.end());

    CaptureCaps result;
    result.Rates = ToRange(rates, Dimension::Rate);
    result.Channels = ToRange(channels, Dimension::Channels);
    result.Bits.Values = QList<int>(bits.begin(), bits.end());
    if (!result.Bits.Values.isEmpty()) {
        result.Bits.Maximum = result.Bits.Values.first();
        result.Bits.Minimum = result.Bits.Values.last();
    }
    return result;
}

// Builds text only and needs no started GStreamer. For 44100, 16 and 2 it gives format S16LE, rate
// 44100 and 2 channels; 24 bits means S24LE, packed in three bytes. Other sizes, such as 20, raise
// EMediaError.
QString PcmCaps(int rate, int bits, int channels)
{
    QString format;
    switch (bits) {
    case 8:
        format = QStringLiteral("U8");
        break;
    case 16:
    case 24:
    case 32:
        format = QStringLiteral("S%1LE").arg(bits);
        break;
    default:
        throw EMediaError(QStringLiteral("%1 bits per sample are no PCM format.").arg(bits));
    }
    return QStringLiteral("audio/x-raw, format=(string)%1, layout=(string)interleaved, rate=(int)%2, channels=(int)%3")
        .arg(format)
        .arg(rate)
        .arg(channels);
}

} // namespace platform::media
