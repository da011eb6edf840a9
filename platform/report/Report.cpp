/*
 * Connects a report template to a script engine and to export filters. SetupScript builds the
 * engine: classes from the registry, page and field functions, the report's objects by name, then
 * the compiled script; Evaluate does so on first use. Memo text goes through Calc, which hands
 * each bracketed part to Evaluate; TranslateExpression rewrites it into script calls and
 * DisplayText formats the result. Field references become indexes into fieldRefs_, which
 * FieldValue resolves when the engine calls back, so fieldRefs_ and translated_ are only good for
 * the engine they were filled for. Export passes the prepared pages to a filter one by one.
 */
#include "platform/report/Report.h"

#include <QDate>
#include <QTime>

#include <cmath>

namespace platform::report {

using script::EScriptError;
using script::ScriptCall;
using script::ScriptEngine;

namespace {

// ASCII letters and the underscore only, so an accented letter ends a word. The setter of the Name
// property uses the same two tests, which keeps accepted names writable in expressions.
bool IsIdentStart(QChar c) { return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsIdentChar(QChar c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }

// The script sees colours, enums and sets as plain integers: a colour value, an index into the
// names, a bit mask. SetupScript adds the enum names as constants so that scripts need not write
// the index.
QString ScriptTypeOf(PropertyKind kind)
{
    switch (kind) {
    case PropertyKind::Boolean: return QStringLiteral("Boolean");
    case PropertyKind::Integer:
    case PropertyKind::Color:
    case PropertyKind::Enum:
    case PropertyKind::Set: return QStringLiteral("Integer");
    case PropertyKind::Float: return QStringLiteral("Double");
    case PropertyKind::String:
    case PropertyKind::Text:
    case PropertyKind::Binary: return QStringLiteral("String");
    }
    return QStringLiteral("Variant");
}

// Dates are shown with four-digit years. A short format such as dd.MM.yy becomes dd.MM.yyyy; one
// that already has yyyy is left alone, since replacing each yy in it would double the year to
// eight letters. The C locale gets the ISO order.
QString DateFormatOf(const QLocale& loc)
{
    if (loc.language() == QLocale::C)
        return QStringLiteral("yyyy-MM-dd");
    QString f = loc.dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// The locale only decides between the 12-hour and the 24-hour clock, by the AM/PM mark in its
// short format. The format itself is fixed, so seconds are shown whatever the locale's short form
// has.
QString TimeFormatOf(const QLocale& loc)
{
    return loc.timeFormat(QLocale::ShortFormat).contains(QLatin1String("AP"), Qt::CaseInsensitive)
               ? QStringLiteral("h:mm:ss AP")
               : QStringLiteral("HH:mm:ss");
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. The exponent is
// rewritten with a capital E, a sign and no leading zeros, so 1.5e-07 becomes 1.5E-7 and 1e+20
// becomes 1E+20. The locale's decimal point goes in last, after the number has been taken apart.
QString FloatText(double value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    QString s = QString::number(value, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString ex = s.mid(e + 1);
        const QChar sign = ex.startsWith(u'-') ? u'-' : u'+';
        if (ex.startsWith(u'-') || ex.startsWith(u'+'))
            ex.remove(0, 1);
        // Stops at one digit, so an exponent of zeros would still leave a 0 behind.
        while (ex.size() > 1 && ex.startsWith(u'0'))
            ex.remove(0, 1);
        s = s.left(e) + u'E' + sign + ex;
    }
    return s.replace(u'.', locale.decimalPoint());
}

} // namespace

// ---------------------------------------------------------------------------------------
// The template

Report::Report(ObjectRegistry* registry)
    : Component(QStringLiteral("TfrxReport")), registry_(registry ? registry : &ObjectRegistry::Global())
{
    Name = QStringLiteral("Report");
}

Report::~Report() = default;

// The copy is made by writing the template to bytes and reading it back, so it holds what the
// template format holds and not the prepared pages or the script engine. It shares the registry,
// and the caller's datasets are passed on by pointer: both reports then use the same dataset
// objects, with the same current row.
std::unique_ptr<Component> Report::Clone() const
{
    auto copy = std::make_unique<Report>(registry_);
    copy->LoadFromBytes(SaveToBytes(), fileName_);
    for (DataSet* set : external_)
        copy->AddDataSet(set);
    return copy;
}

// Null and repeated datasets are ignored. The report keeps the bare pointer, so the dataset has to
// outlive its use here or be taken out with RemoveDataSet first.
void Report::AddDataSet(DataSet* dataSet)
{
    if (dataSet && std::find(external_.begin(), external_.end(), dataSet) == external_.end())
        external_.push_back(dataSet);
}

void Report::RemoveDataSet(DataSet* dataSet) { std::erase(external_, dataSet); }

// The caller's datasets come before those of the template. FindDataSet takes the first match, so
// with equal names the caller's dataset wins.
std::vector<DataSet*> Report::AllDataSets() const
{
    std::vector<DataSet*> all(external_.begin(), external_.end());
    for (const auto& set : DataSets)
        all.push_back(set.get());
    return all;
}

DataSet* Report::FindDataSet(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    // Two full passes rather than one test of both names: a user name on the last dataset still
    // beats a component name on the first.
    const std::vector<DataSet*> all = AllDataSets();
    for (DataSet* set : all)
        if (set->EffectiveUserName().compare(name, Qt::CaseInsensitive) == 0)
            return set;
    for (DataSet* set : all)
        if (set->Name.compare(name, Qt::CaseInsensitive) == 0)
            return set;
    return nullptr;
}

// Searches depth first: a page, then each of its bands followed by that band's views, then the
// next page. Datasets come last, so a view hides a dataset of the same name. The first match is
// returned, and null for an empty or unknown name.
Component* Report::FindObject(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const auto& page : Pages) {
        if (page->Name.compare(name, Qt::CaseInsensitive) == 0)
            return page.get();
        for (const auto& band : page->Bands) {
            if (band->Name.compare(name, Qt::CaseInsensitive) == 0)
                return band.get();
            if (View* view = band->FindObject(name))
                return view;
        }
    }
    for (DataSet* set : AllDataSets())
        if (set->Name.compare(name, Qt::CaseInsensitive) == 0)
            return set;
    return nullptr;
}

void Report::Clear()
{
    Pages.clear();
    DataSets.clear();
    ScriptText.clear();
    OnStartReport.clear();
    DoublePass = false;
    prepared_.Clear();
}

// The name follows the page count, so the page added to two existing ones is Page3. Pages holds
// pointers, so the returned reference survives later growth of the vector and ends when the page
// itself is removed.
ReportPage& Report::AddPage()
{
    auto page = std::make_unique<ReportPage>();
    page->Name = QStringLiteral("Page%1").arg(Pages.size() + 1);
    Pages.push_back(std::move(page));
    return *Pages.back();
}

// ---------------------------------------------------------------------------------------
// Expressions and the script

QString Report::TranslateExpression(const QString& text)
{
    // Memo expressions are evaluated again for row after row, so each text is scanned once. The
    // cached text holds calls such as _frPage and no values, which is why it stays right while the
    // page number and the current row change.
    const auto cached = translated_.constFind(text);
    if (cached != translated_.cend())
        return *cached;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    // A field reference Ident."Field" at i (Ident starting at i); answers its end or -1.
    auto fieldAt = [&](qsizetype at, QString& set, QString& field) -> qsizetype {
        // For Items."Amount" at 0 the word ends at 5, the closing quote is at 13, and the answer
        // is 14 with set Items and field Amount. The output strings are written only on success.
        qsizetype j = at;
        while (j < n && IsIdentChar(text[j]))
            ++j;
        if (j == at || j + 1 >= n || text[j] != u'.' || text[j + 1] != u'"')
            return -1;
        const qsizetype close = text.indexOf(u'"', j + 2);
        if (close < 0)
            return -1;
        set = text.mid(at, j - at);
        field = text.mid(j + 2, close - j - 2);
        return close + 1;
    };
    auto refOf = [&](const QString& setName, const QString& field) {
        // The same dataset and field, in any letter case, get the same index, so the list grows
        // with the distinct fields and not with the texts. The first field becomes _frField(0),
        // the next new one _frField(1). An unknown dataset is refused here, during translation,
        // before the script engine sees the text.
        DataSet* set = FindDataSet(setName);
        if (!set)
            throw EReportError(QStringLiteral("Unknown dataset \"%1\" in \"%2\"").arg(setName, text.left(200)));
        int index = -1;
        for (size_t k = 0; k < fieldRefs_.size(); ++k)
            if (fieldRefs_[k].Set == set && fieldRefs_[k].Field.compare(field, Qt::CaseInsensitive) == 0)
                index = int(k);
        if (index < 0) {
            index = int(fieldRefs_.size());
            fieldRefs_.push_back({set, field});
        }
        return QStringLiteral("_frField(%1)").arg(index);
    };
    // Page# or TotalPages# at i; answers its end or -1.
    auto systemAt = [&](qsizetype at, QString& replacement) -> qsizetype {
        static const struct {
            const char* Name;
            const char* Function;
        } names[] = {{"TotalPages#", "_frTotalPages"}, {"Page#", "_frPage"}};
        for (const auto& v : names) {
            const QLatin1String name(v.Name);
            // The name has to stand alone. In MyPage# the letter before it rules the match out,
            // and so does the digit in Page#1, because Pascal writes character codes as # and a
            // number.
            if (QStringView(text).mid(at).startsWith(name, Qt::CaseInsensitive) &&
                !(at + name.size() < n && text[at + name.size()].isDigit()) && !(at > 0 && IsIdentChar(text[at - 1]))) {
                replacement = QLatin1String(v.Function);
                return at + name.size();
            }
        }
        return -1;
    };
    while (i < n) {
        const QChar c = text[i];
        // String literals are copied untouched, so 'Page# of' keeps its words. A doubled quote is
        // part of the literal: in 'it''s' the scan steps over both and goes on. A literal without
        // an end runs to the end of the text.
        if (c == u'\'') {
            const qsizetype start = i++;
            while (i < n) {
                if (text[i] == u'\'') {
                    if (i + 1 < n && text[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            i = std::min(n, i + 1);
            out += QStringView(text).mid(start, i - start);
            continue;
        }
        if (c == u'{' || (c == u'(' && i + 1 < n && text[i + 1] == u'*') || (c == u'/' && i + 1 < n && text[i + 1] == u'/')) {
            // Comments of the script stay as they are.
            qsizetype end = n;
            if (c == u'{') {
                const qsizetype close = text.indexOf(u'}', i + 1);
                end = close < 0 ? n : close + 1;
            } else if (c == u'(') {
                const qsizetype close = text.indexOf(QLatin1String("*)"), i + 2);
                end = close < 0 ? n : close + 2;
            } else {
                // The line break is not part of the comment here; the main loop copies it next, so
                // the code after it stays on its own line.
                const qsizetype close = text.indexOf(u'\n', i + 2);
                end = close < 0 ? n : close;
            }
            out += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        QString set, field, replacement;
        // The < may also be a comparison. It counts as a bracket only when a whole reference and a
        // > follow directly; otherwise it is copied as an operator and the word after it is looked
        // at in the next round, so 5 <Items."Qty" becomes 5 <_frField(0).
        if (c == u'<' && i + 1 < n) {
            qsizetype end = fieldAt(i + 1, set, field);
            if (end > 0 && end < n && text[end] == u'>') {
                out += refOf(set, field);
                i = end + 1;
                continue;
            }
            end = systemAt(i + 1, replacement);
            if (end > 0 && end < n && text[end] == u'>') {
                out += replacement;
                i = end + 1;
                continue;
            }
        }
        // References without brackets are tried only at the start of a word.
        if (IsIdentStart(c) && !(i > 0 && IsIdentChar(text[i - 1]))) {
            qsizetype end = fieldAt(i, set, field);
            if (end > 0) {
                out += refOf(set, field);
                i = end;
                continue;
            }
            end = systemAt(i, replacement);
            if (end > 0) {
                out += replacement;
                i = end;
                continue;
            }
            // An ordinary word is copied whole, which keeps the loop from starting a match in the
            // middle of it.
            qsizetype j = i;
            while (j < n && IsIdentChar(text[j]))
                ++j;
            out += QStringView(text).mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    // Reached only when every reference was resolved. A text that raised an error is not cached
    // and is translated afresh next time.
    translated_.insert(text, out);
    return out;
}

Variant Report::FieldValue(int index)
{
    // The index arrives as a script argument, and a script can call _frField with a number of its
    // own, so it is checked before use.
    if (index < 0 || size_t(index) >= fieldRefs_.size())
        throw EReportError(QStringLiteral("Invalid field reference"));
    const FieldRef& ref = fieldRefs_[size_t(index)];
    if (!ref.Set->Active())
        throw EReportError(QStringLiteral("Dataset \"%1\" is not open").arg(ref.Set->EffectiveUserName()));
    // Past the last row a field is Null rather than an error, and DisplayText shows Null as empty
    // text.
    if (ref.Set->Eof())
        return Variant::Null();
    return ref.Set->Value(ref.Field);
}

Variant Report::Evaluate(const QString& expression)
{
    // The engine has to exist before the translation: SetupScript empties fieldRefs_, and an index
    // handed out earlier would then point at nothing or at another field.
    if (!script_)
        SetupScript();
    const QString translated = TranslateExpression(expression);
    // Engine errors are reported with the expression as the template has it, cut to 200
    // characters, because the translated text with its _frField calls would mean little to the
    // template's author.
    try {
        return script_->Evaluate(translated);
    } catch (const EScriptError& e) {
        throw EReportError(QStringLiteral("Error in expression \"%1\": %2").arg(expression.left(200), e.Message()));
    }
}

QString Report::Calc(const QString& text)
{
    // Most of the cost is avoided for plain text: no script engine is set up for a memo without a
    // bracket.
    if (!text.contains(u'['))
        return text;
    QString out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != u'[') {
            out += text[i++];
            continue;
        }
        // The matching bracket, outside quotes, nested brackets counted.
        int depth = 0;
        qsizetype j = i;
        QChar quote;
        // Starts on the opening bracket itself, which makes depth 1. In [a[1]] the depth goes 1,
        // 2, 1, 0 and the expression is a[1]. A bracket inside single or double quotes is not
        // counted, so a field name or string may contain one.
        for (; j < n; ++j) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                break;
            }
        }
        if (j >= n) { // no end: the rest is text
            out += QStringView(text).mid(i);
            break;
        }
        // Brackets around nothing but spaces are kept as text, brackets included, since there is
        // no expression to run.
        const QString expression = text.mid(i + 1, j - i - 1);
        if (expression.trimmed().isEmpty())
            out += QStringView(text).mid(i, j - i + 1);
        else
            out += DisplayText(Evaluate(expression));
        i = j + 1;
    }
    return out;
}

// Formats by the type of the value. Numbers of the floating, currency and decimal types share
// FloatText; other types use the variant's own text, and one that has no text form shows as empty
// rather than stopping the report.
QString Report::DisplayText(const Variant& value) const
{
    const Variant v = value.Deref();
    switch (v.VarType()) {
    case VT_EMPTY:
    case VT_NULL: return QString();
    case VT_BOOL: return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: return FloatText(v.AsDouble(), Locale);
    case VT_DATE: {
        // The whole part counts days from 30 December 1899, the fraction is the time of day:
        // 45000.5 is 15 March 2023, 12:00:00. Rounding to whole milliseconds matters because the
        // format cuts off: a product just under a full second would otherwise show one second
        // less.
        const double d = v.AsDate();
        const double day = std::floor(d);
        const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
        const QTime time = QTime(0, 0).addMSecs(int(std::llround((d - day) * 86400000.0)) % 86400000);
        // A fraction without days is a bare time, so 0.75 shows as 18 hours with no date. Exactly
        // 0 falls through and shows as a date.
        if (day == 0 && d != 0)
            return Locale.toString(time, TimeFormatOf(Locale));
        QString s = Locale.toString(date, DateFormatOf(Locale));
        // Midnight is taken as a date without a time, and only the date is shown.
        if (time != QTime(0, 0))
            s += u' ' + Locale.toString(time, TimeFormatOf(Locale));
        return s;
    }
    default:
        try {
            return v.AsString();
        } catch (const EVariantError&) {
            return QString();
        }
    }
}

Variant Report::ScriptObject(Component* component)
{
    // Without an engine there are no script classes to refer to, so the answer is an empty value.
    // A component whose class the engine does not know is handed out as TfrxComponent, which has
    // the Name property only.
    if (!component || !script_)
        return Variant();
    const script::ScriptClass* cls = script_->FindClass(component->ClassName());
    if (!cls)
        cls = script_->FindClass(QStringLiteral("TfrxComponent"));
    return script_->ObjectRef(*cls, component);
}

void Report::SetupScript()
{
    // Every set-up starts with a new engine, so nothing an earlier script declared or changed
    // carries over. The field references and the cached translations must go together, because
    // each cached text contains indexes into that list.
    script_ = std::make_unique<ScriptEngine>();
    script_->SetLimits(ScriptLimits);
    script_->SetLocale(Locale);
    fieldRefs_.clear();
    translated_.clear();
    ScriptEngine& s = *script_;
    ObjectRegistry& registry = *registry_;
    // Published properties of every class, through the registry.
    auto handler = [reg = registry_](ScriptCall& call) -> Variant {
        auto* object = static_cast<Component*>(call.Instance);
        if (!object)
            return Variant();
        const PropertyInfo* p = reg->FindProperty(object->ClassName(), call.Name);
        // An object whose class is not in the registry has no property descriptions; its Name is
        // then read straight from the component, and any other name gives 0.
        if (!p) {
            if (call.Name == u"NAME")
                return Variant(object->Name);
            return Variant(int32_t(0));
        }
        try {
            if (call.CallKind == ScriptCall::Kind::SetProperty) {
                // The script's value is converted and range-checked first, so a refused value
                // leaves the object unchanged.
                p->Set(*object, PropertyValue(*p, call.Args.at(0)));
                return Variant();
            }
            // Conversion errors of variants leave as EReportError, the one kind that callers of
            // the report are told to expect.
            return p->Get(*object);
        } catch (const EReportError&) {
            throw;
        } catch (const EVariantError& e) {
            throw EReportError(e.Message());
        }
    };
    s.AddClass(QStringLiteral("TfrxComponent"), QStringLiteral("TObject"), handler)
        .AddProperty(QStringLiteral("Name"), QStringLiteral("String"), true);
    // The root class was added by hand above and is skipped here. A class registered without an
    // ancestor is placed under it, so that it still has Name.
    for (const ClassInfo* info : registry.Classes()) {
        if (info->ClassName == u"TfrxComponent")
            continue;
        script::ScriptClass& cls =
            s.AddClass(info->ClassName, info->Ancestor.isEmpty() ? QStringLiteral("TfrxComponent") : info->Ancestor, handler);
        for (const PropertyInfo& p : info->Properties) {
            // A dotted name is no script identifier and cannot be declared as a property. Name is
            // already there through TfrxComponent.
            if (p.Name.contains(u'.') || p.Name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                continue;
            cls.AddProperty(p.Name, ScriptTypeOf(p.Kind));
            if (p.Kind == PropertyKind::Enum)
                for (int k = 0; k < p.Names.size(); ++k)
                    s.AddConstant(p.Names[k], Variant(int32_t(k)));
        }
    }
    // These functions are what TranslateExpression writes into expressions. They read the report's
    // fields when called, so the value is that of the page or row in hand. The engine belongs to
    // the report, and the report cannot be copied, so the captured pointer stays good for the
    // engine's life.
    s.AddFunction(QStringLiteral("function _frField(Index: Integer): Variant"),
                  [this](ScriptCall& call) { return FieldValue(call.Args.at(0).AsInteger()); });
    s.AddFunction(QStringLiteral("function _frPage: Integer"), [this](ScriptCall&) { return Variant(int32_t(pageNumber_)); });
    s.AddFunction(QStringLiteral("function _frTotalPages: Integer"),
                  [this](ScriptCall&) { return Variant(int32_t(totalPages_)); });
    // The modules' classes before the objects, which take the class of their name.
    for (ScriptModule* module : registry.ScriptModules())
        module->Register(s, *this);
    // The objects by name.
    s.AddObject(QStringLiteral("Report"), ScriptObject(this));
    for (const auto& page : Pages) {
        if (!page->Name.isEmpty())
            s.AddObject(page->Name, ScriptObject(page.get()));
        for (const auto& band : page->Bands) {
            if (!band->Name.isEmpty())
                s.AddObject(band->Name, ScriptObject(band.get()));
            for (const auto& view : band->Objects)
                if (!view->Name.isEmpty())
                    s.AddObject(view->Name, ScriptObject(view.get()));
        }
    }
    for (DataSet* set : AllDataSets())
        if (!set->Name.isEmpty())
            s.AddObject(set->Name, ScriptObject(set));
    // Compiled last, when the classes, functions and objects that a script may name are in the
    // engine. Its field references are entered in fieldRefs_ before those of the memos. A blank
    // script is skipped.
    if (!ScriptText.trimmed().isEmpty()) {
        try {
            s.Compile(TranslateExpression(ScriptText));
        } catch (const EScriptError& e) {
            throw EReportError(QStringLiteral("Error in the report script: %1").arg(e.Message()));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Export

bool Report::Export(ExportFilter& filter)
{
    // The dialog runs before the report counts as busy, and declining it leaves Terminated and the
    // filter's link to the report untouched.
    if (filter.ShowDialog && !filter.ShowModal())
        return false;
    // Ties the filter to this report for one run. The destructor undoes it on every way out,
    // including an exception from the filter, so the filter keeps no pointer to the report or a
    // page. busy_ is a count because SetPrinting changes it too.
    struct Busy {
        Report& R;
        ExportFilter& F;
        explicit Busy(Report& r, ExportFilter& f) : R(r), F(f)
        {
            ++R.busy_;
            F.report_ = &R;
        }
        ~Busy()
        {
            --R.busy_;
            F.report_ = nullptr;
            F.page_ = nullptr;
            F.pageIndex_ = -1;
        }
    } busy(*this, filter);
    // Cleared after the dialog and before Start, so a cancel left over from an earlier run does
    // not end this one.
    Terminated = false;
    if (!filter.Start())
        return false;
    // Read once, so the start and stop events stay paired even if the setting changes during the
    // run.
    const bool progress = filter.ShowProgress;
    if (progress && OnProgressStart)
        OnProgressStart(ProgressType::Exporting);
    for (int i = 0; i < prepared_.Count(); ++i) {
        const PreparedPage& page = prepared_.Page(i);
        filter.StartPage(page, i);
        // Hidden views are left out in any case; visible ones that are not printable go out only
        // when the filter asks for them.
        for (const auto& view : page.Objects)
            if (view->Visible && (view->Printable || filter.ExportNotPrintable))
                filter.ExportObject(*view);
        filter.FinishPage(page, i);
        if (progress && OnProgress)
            OnProgress(ProgressType::Exporting, i + 1);
        // Tested after OnProgress, whose handler may be what sets Terminated. A cancel during the
        // last page still counts: Finish is not called and the result is false.
        if (Terminated) {
            if (progress && OnProgressStop)
                OnProgressStop(ProgressType::Exporting);
            return false;
        }
    }
    filter.Finish();
    if (progress && OnProgressStop)
        OnProgressStop(ProgressType::Exporting);
    return true;
}

// ---------------------------------------------------------------------------------------
// Registration

void RegisterReportClasses(ObjectRegistry& registry)
{
    {
        // The root class holds the one property that all components share. It is registered first;
        // Register appends, so Classes lists it ahead of the classes that name it as ancestor.
        ClassInfo root;
        root.ClassName = QStringLiteral("TfrxComponent");
        root.Description = QStringLiteral("Component");
        PropertyInfo name;
        name.Name = QStringLiteral("Name");
        name.Kind = PropertyKind::String;
        name.MaxLength = 255;
        name.Get = [](const Component& c) { return Variant(c.Name); };
        name.Set = [](Component& c, const Variant& v) {
            const QString text = v.AsString();
            // An empty name is accepted, and SetupScript leaves such an object out of the script.
            // Otherwise the name must be an identifier: Memo1 passes, 1Memo and My Memo are
            // refused, and the old name stays.
            bool ok = text.isEmpty() || IsIdentStart(text[0]);
            for (QChar ch : text)
                ok = ok && IsIdentChar(ch);
            if (!ok)
                throw EReportError(QStringLiteral("\"%1\" is no valid object name").arg(text.left(80)));
            c.Name = text;
        };
        root.Properties.push_back(name);
        registry.Register(std::move(root));
    }
    {
        ClassInfo report;
        report.ClassName = QStringLiteral("TfrxReport");
        report.Ancestor = QStringLiteral("TfrxComponent");
        report.Description = QStringLiteral("Report");
        report.Kind = ComponentKind::Report;
        PropertyInfo main = MakeProperty<Report>(
            QStringLiteral("MainDataSet"), PropertyKind::String, [](const Report& r) { return Variant(r.MainDataSetName); },
            [](Report& r, const Variant& v) { r.MainDataSetName = v.AsString(); });
        main.MaxLength = 256;
        PropertyInfo start = MakeProperty<Report>(
            QStringLiteral("OnStartReport"), PropertyKind::String, [](const Report& r) { return Variant(r.OnStartReport); },
            [](Report& r, const Variant& v) { r.OnStartReport = v.AsString(); });
        start.MaxLength = 256;
        PropertyInfo twice = MakeProperty<Report>(
            QStringLiteral("DoublePass"), PropertyKind::Boolean, [](const Report& r) { return Variant(r.DoublePass); },
            [](Report& r, const Variant& v) { r.DoublePass = v.AsBoolean(); });
        PropertyInfo script = MakeProperty<Report>(
            QStringLiteral("ScriptText"), PropertyKind::Text, [](const Report& r) { return Variant(r.ScriptText); },
            [](Report& r, const Variant& v) { r.ScriptText = v.AsString(); });
        // Room for 1,048,576 characters, against 256 for the two short names above.
        // PropertyFromText enforces these lengths when a value is read from text.
        script.MaxLength = 1 << 20;
        report.Properties = {main, start, twice, script};
        registry.Register(std::move(report));
    }
    RegisterPageClasses(registry);
    RegisterViewClasses(registry);
    RegisterDataSetClasses(registry);
}

} // namespace platform::report
