/*
 * Holds the filter, the sort order and the search criteria, and turns the last two into stored
 * text and back. The helpers at the top define that text: each writer has a reader that undoes it,
 * and the readers raise EConvertError on malformed numbers and dates. Sort options become one line
 * split by semicolons, search options an XML document whose lists are joined by commas. The filter
 * has no text form and is copied through Assign. The id and string lists are created once with
 * their owner and then only emptied and refilled, so a list handed out stays connected to it.
 */
#include "app/core/OrvelaOptions.h"

#include "platform/xml/XmlDom.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

// ---------------------------------------------------------------------------------------
// Stored value texts: locale-independent, as every settings text of the system keeps them.

const QDate kDayZero(1899, 12, 30);

[[noreturn]] void RaiseNotInteger(const QString& text)
{
    throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid integer value"), {text}));
}

// Decimal (or "$"/"0x" hexadecimal) 32-bit integer, leading blanks allowed, as the class
// library reads integers.
int StrToInt(const QString& text)
{
    // The accepted form is blanks, one optional sign, one optional hexadecimal prefix, then digits
    // up to the very end; a trailing blank raises.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches the empty text as well as a sign or prefix with nothing behind it, such as "-" or
    // "$".
    if (i >= text.size())
        RaiseNotInteger(text);
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        // isDigit also accepts digits of other scripts, hence the limit to codes below 128.
        // Letters count only in base 16, in either case: "b" is at index 1 and gives 11. -1 marks
        // a character that does not belong.
        const int d = text.at(i).isDigit() && text.at(i).unicode() < 128 ? text.at(i).unicode() - '0'
            : base == 16 && QStringLiteral("abcdef").contains(text.at(i).toLower())
            ? 10 + int(QStringLiteral("abcdef").indexOf(text.at(i).toLower()))
            : -1;
        if (d < 0)
            RaiseNotInteger(text);
        value = value * base + d;
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and the 64-bit arithmetic cannot overflow, however long the text is.
        if (value > int64_t(std::numeric_limits<uint32_t>::max()))
            RaiseNotInteger(text);
    }
    if (negative)
        value = -value;
    // Only decimal texts must fit the signed range: "4294967295" raises here, while "$FFFFFFFF"
    // goes on as a bit pattern. The sign is applied before the test, so "-2147483648" passes.
    if (base == 10 && (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()))
        RaiseNotInteger(text);
    // Keeps the low 32 bits and reads them as signed: "$FFFFFFFF" becomes -1.
    return int32_t(uint32_t(uint64_t(value)));
}

// CR LF as "%crlf", TAB as "%tab", apostrophes and double quotes doubled.
QString EscapeText(const QString& text)
{
    // Only the pair CR LF is replaced; a lone CR or LF stays as it is.
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("%crlf"));
    s.replace(QLatin1Char('\t'), QLatin1String("%tab"));
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return s;
}

QString UnescapeText(const QString& text)
{
    // Each replacement runs left to right and does not read its own output again: four apostrophes
    // become two, which is what EscapeText had made four of.
    QString s = text;
    s.replace(QLatin1String("%crlf"), QLatin1String("\r\n"));
    s.replace(QLatin1String("%tab"), QLatin1String("\t"));
    s.replace(QLatin1String("''"), QLatin1String("'"));
    s.replace(QLatin1String("\"\""), QLatin1String("\""));
    return s;
}

QString IntToText(int value)
{
    return QString::number(value);
}

QString BoolToText(WordBool value)
{
    // ReadBool takes any nonzero number as true, so files holding another number than 1 still read
    // as set.
    return IsTrue(value) ? QStringLiteral("1") : QStringLiteral("0");
}

// "mm/dd/yyyy", followed by " hh:nn:ss" unless the time of day is exactly 00:00:00.
QString DateTimeToText(TDateTime value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The whole part counts days from 1899-12-30 and the fraction is the time of day without its
    // sign. 1.25 gives 12/31/1899 06:00:00, and -1.25 gives 12/29/1899 06:00:00.
    double dayPart = std::trunc(value);
    long long ms = std::llround(std::fabs(value - dayPart) * 86400000.0);
    // Rounding to milliseconds can fill up the day: the fraction of 2.9999999999 becomes 86400000,
    // which is carried as day 3 at midnight. Negative values carry away from zero, to day -3.
    // Without this the hour would come out as 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        dayPart += value < 0 ? -1 : 1;
    }
    const QDate date = kDayZero.addDays(qint64(dayPart));
    const long long secs = ms / 1000;
    QString text = QStringLiteral("%1/%2/%3")
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(date.year(), 4, 10, QLatin1Char('0'));
    // Tests whole seconds, so a time 500 ms after midnight is written as a date alone.
    if (secs != 0)
        text += QStringLiteral(" %1:%2:%3")
                    .arg(int(secs / 3600), 2, 10, QLatin1Char('0'))
                    .arg(int(secs / 60 % 60), 2, 10, QLatin1Char('0'))
                    .arg(int(secs % 60), 2, 10, QLatin1Char('0'));
    return text;
}

[[noreturn]] void RaiseNotDateTime(const QString& text)
{
    throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid date and time"), {text}));
}

// The inverse of DateTimeToText: month/day/year, optionally a blank and hours:minutes with
// optional seconds; "NaN", "INF" and "-INF" in any case.
TDateTime TextToDateTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (t.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (t.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        return -std::numeric_limits<double>::infinity();
    // Skipping empty parts lets several blanks stand between date and time; a third part, such as
    // an AM or PM mark, raises.
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        RaiseNotDateTime(text);
    auto number = [&](const QString& s) {
        bool ok = false;
        const int v = s.toInt(&ok);
        // toInt would accept a sign, so the first character has to be a digit: "+5" and "-5" both
        // raise.
        if (!ok || s.isEmpty() || !s.at(0).isDigit())
            RaiseNotDateTime(text);
        return v;
    };
    const QStringList d = parts[0].split(QLatin1Char('/'));
    if (d.size() != 3)
        RaiseNotDateTime(text);
    // The text is ordered month, day, year, but QDate wants year, month, day. "02/30/2024" has
    // three good numbers and is refused by isValid. A short year is taken literally: "24" is the
    // year 24.
    const QDate date(number(d[2]), number(d[0]), number(d[1]));
    if (!date.isValid())
        RaiseNotDateTime(text);
    double result = double(kDayZero.daysTo(date));
    if (parts.size() == 2) {
        const QStringList tm = parts[1].split(QLatin1Char(':'));
        if (tm.size() < 2 || tm.size() > 3)
            RaiseNotDateTime(text);
        const int h = number(tm[0]);
        const int m = number(tm[1]);
        const int s = tm.size() == 3 ? number(tm[2]) : 0;
        // Signs were refused by number, so only the upper limits need a test; "24:00" raises.
        if (h > 23 || m > 59 || s > 59)
            RaiseNotDateTime(text);
        // For "06:00" this is 21600 / 86400 = 0.25, so "12/31/1899 06:00" gives 1.25 and
        // "12/29/1899 06:00" gives -1.25.
        const double dayFraction = (h * 3600 + m * 60 + s) / 86400.0;
        // Before 1899-12-30 the fraction counts away from zero, as the day part does.
        result = result < 0 ? result - dayFraction : result + dayFraction;
    }
    return result;
}

// Local time in the same day count: the days since 1899-12-30 plus the elapsed part of today, so
// noon adds 0.5.
TDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(kDayZero.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// Stored text read as an integer; empty text gives 0.
int ReadInt(const QString& text)
{
    // Only a text of length 0 takes the default; a single blank reaches StrToInt and raises.
    return text.isEmpty() ? 0 : StrToInt(text);
}

WordBool ReadBool(const QString& text)
{
    return ToWordBool(ReadInt(text) != 0);
}

TDateTime ReadDateTime(const QString& text)
{
    // The default 0.0 is the day zero itself, 1899-12-30 at midnight.
    return text.isEmpty() ? 0.0 : TextToDateTime(text);
}

// The parts between commas; an empty text has none.
QStringList SplitList(const QString& text)
{
    // Splitting an empty text would give one empty part, on which ReadIntList would raise. Empty
    // parts inside a text are kept: "1,,2" has three, which raises for integers and adds an empty
    // string to a string list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

QString JoinInts(IOrvelaIntList* list)
{
    QStringList parts;
    for (int i = 0; i < list->GetCount(); ++i)
        parts.append(IntToText(list->GetItem(i)));
    return parts.join(QLatin1Char(','));
}

QString JoinStrings(IOrvelaStringList* list)
{
    QStringList parts;
    for (int i = 0; i < list->GetCount(); ++i)
        parts.append(list->GetItem(i));
    return parts.join(QLatin1Char(','));
}

void ReadIntList(const XmlElement& e, IOrvelaIntList* list)
{
    // Emptied before the text is read, so a missing or empty element leaves no old items. An
    // invalid number raises with the items before it already added.
    list->Clear();
    for (const QString& part : SplitList(UnescapeText(e.Text().trimmed())))
        list->Add(StrToInt(part));
}

void ReadStringList(const XmlElement& e, IOrvelaStringList* list)
{
    list->Clear();
    // Trimmed before unescaping, so layout blanks around the text go while a TAB stored as "%tab"
    // at either end survives.
    for (const QString& part : SplitList(UnescapeText(e.Text().trimmed())))
        list->Add(part);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOrvelaFilter

TOrvelaFilter::TOrvelaFilter()
    : identifiers_(TOrvelaIntList::Create(true)),
      folders_(TOrvelaIntList::Create(true)),
      tags_(TOrvelaIntList::Create(true)),
      routes_(TOrvelaIntList::Create(true)),
      projects_(TOrvelaIntList::Create(true))
{
}

ComPtr<TOrvelaFilter> TOrvelaFilter::Create()
{
    return ComPtr<TOrvelaFilter>(new TOrvelaFilter());
}

Variant TOrvelaFilter::GetProperty(const QString& Name)
{
    return properties_.GetValue(Variant(Name));
}

void TOrvelaFilter::SetProperty(const QString& Name, const Variant& Value)
{
    properties_.SetValue(Variant(Name), Value);
}

// Like the four getters below, this hands out the list itself and not a copy: a caller that adds
// to it changes the filter, which is why the lists have no setters.
ComPtr<IOrvelaIntList> TOrvelaFilter::GetIdentifiers()
{
    return identifiers_;
}

ComPtr<IOrvelaIntList> TOrvelaFilter::GetFolderIds()
{
    return folders_;
}

ComPtr<IOrvelaIntList> TOrvelaFilter::GetTagIds()
{
    return tags_;
}

ComPtr<IOrvelaIntList> TOrvelaFilter::GetRouteIds()
{
    return routes_;
}

ComPtr<IOrvelaIntList> TOrvelaFilter::GetProjectIds()
{
    return projects_;
}

int TOrvelaFilter::GetOptions()
{
    return options_;
}

void TOrvelaFilter::SetOptions(int Value)
{
    options_ = Value;
}

uint8_t TOrvelaFilter::GetState()
{
    return state_;
}

void TOrvelaFilter::SetState(uint8_t Value)
{
    state_ = Value;
}

// Empties the lists in place instead of creating new ones, so callers holding one from a getter
// still see this filter's contents.
void TOrvelaFilter::Clear()
{
    properties_.Clear();
    identifiers_->Clear();
    folders_->Clear();
    tags_->Clear();
    routes_->Clear();
    projects_->Clear();
    options_ = 0;
    state_ = 0;
}

void TOrvelaFilter::Assign(IOrvelaFilter* Source)
{
    if (!Source) {
        Clear();
        return;
    }
    // Read everything first: Source may be this filter.
    std::vector<std::pair<Variant, Variant>> pairs;
    const int n = Source->GetPropertyCount();
    for (int i = 0; i < n; ++i) {
        Variant name, value;
        Source->GetPropertyByIndex(i, name, value);
        pairs.emplace_back(std::move(name), std::move(value));
    }
    const ComPtr<IOrvelaIntList> lists[] = {Source->GetIdentifiers(), Source->GetFolderIds(), Source->GetTagIds(),
                                            Source->GetRouteIds(), Source->GetProjectIds()};
    std::vector<ComPtr<TOrvelaIntList>> copies;
    // The getters may return live lists, and with Source being this filter the Clear below would
    // empty them. The contents are therefore copied into separate lists first.
    for (const ComPtr<IOrvelaIntList>& l : lists) {
        ComPtr<TOrvelaIntList> copy = TOrvelaIntList::Create(false);
        copy->Assign(l.Get());
        copies.push_back(copy);
    }
    const int options = Source->GetOptions();
    const uint8_t state = Source->GetState();

    Clear();
    // An empty Variant as name becomes the empty string, so AsString is called only on names that
    // hold something.
    for (const auto& [name, value] : pairs)
        SetProperty(name.IsEmpty() ? QString() : name.AsString(), value);
    // Matched with copies by position, so the order must be that of the lists array above. A
    // further list has to go to the same place in both, and the count of 5 has to grow with it.
    TOrvelaIntList* own[] = {identifiers_.Get(), folders_.Get(), tags_.Get(), routes_.Get(), projects_.Get()};
    for (size_t i = 0; i < 5; ++i)
        own[i]->AddList(copies[i].Get());
    // Set after Clear, which resets both to 0.
    options_ = options;
    state_ = state;
}

int TOrvelaFilter::GetPropertyCount()
{
    return properties_.GetCount();
}

void TOrvelaFilter::GetPropertyByIndex(int Index, Variant& Name, Variant& Value)
{
    // Both results are emptied first, so nothing from the caller's previous call can remain in
    // them.
    Name.Clear();
    Value.Clear();
    properties_.GetPair(Index, Name, Value);
}

// ---------------------------------------------------------------------------------------
// TOrvelaSortOptions

ComPtr<TOrvelaSortOptions> TOrvelaSortOptions::Create()
{
    return ComPtr<TOrvelaSortOptions>(new TOrvelaSortOptions());
}

// Valid indexes run from 0 to count - 1. The methods taking an index call this before the cast to
// size_t, where a negative index would turn into a huge one.
void TOrvelaSortOptions::CheckIndex(int index) const
{
    if (index < 0 || index >= int(fields_.size()))
        RaiseListError(SListIndexError, index);
}

// Called after the change is stored, so a handler reads the new state. The setters do not compare
// with the old value: writing the same one again notifies too.
void TOrvelaSortOptions::DoChange()
{
    if (OnChange)
        OnChange(this);
}

int TOrvelaSortOptions::GetCount()
{
    return int(fields_.size());
}

QString TOrvelaSortOptions::GetField(int Index)
{
    CheckIndex(Index);
    return fields_[size_t(Index)].Name;
}

void TOrvelaSortOptions::SetField(int Index, const QString& Name)
{
    CheckIndex(Index);
    fields_[size_t(Index)].Name = Name;
    DoChange();
}

ByteBool TOrvelaSortOptions::GetDescending(int Index)
{
    CheckIndex(Index);
    // Flags read by SetAsText are kept as the number found, for example 2; callers see only 0 or
    // 1.
    return fields_[size_t(Index)].Flag != 0 ? 1 : 0;
}

void TOrvelaSortOptions::SetDescending(int Index, ByteBool Value)
{
    CheckIndex(Index);
    // Only the value 1 means descending, here as in Add and Assign; another nonzero byte is stored
    // as 0.
    fields_[size_t(Index)].Flag = Value == 1 ? 1 : 0;
    DoChange();
}

int TOrvelaSortOptions::GetOptions()
{
    return options_;
}

void TOrvelaSortOptions::SetOptions(int Value)
{
    options_ = Value;
    DoChange();
}

// The options number comes first, then name and flag for each field: options 2 with Name ascending
// and Date descending gives "2;Name;0;Date;1". The order of the fields is kept.
QString TOrvelaSortOptions::GetAsText()
{
    QString text = IntToText(options_);
    for (const Field& f : fields_)
        text += QLatin1Char(';') + f.Name + QLatin1Char(';') + IntToText(f.Flag);
    return text;
}

void TOrvelaSortOptions::SetAsText(const QString& Text)
{
    fields_.clear();
    options_ = 0;
    if (Text.isEmpty())
        return;
    const QStringList parts = Text.split(QLatin1Char(';'));
    // A non-empty text has at least one part, so parts[0] exists. In "2;Name;0;Date;1" it is the
    // options number, and the pairs start at parts 1 and 3.
    options_ = StrToInt(parts[0]);
    // Pairs of name and flag; a last name without its flag is ignored.
    for (qsizetype i = 1; i + 1 < parts.size(); i += 2)
        fields_.push_back({parts[i], StrToInt(parts[i + 1])});
    DoChange();
}

void TOrvelaSortOptions::Add(const QString& Name, ByteBool Descending)
{
    fields_.push_back({Name, Descending == 1 ? 1 : 0});
    DoChange();
}

void TOrvelaSortOptions::Delete(int Index)
{
    CheckIndex(Index);
    fields_.erase(fields_.begin() + Index);
    DoChange();
}

void TOrvelaSortOptions::Clear()
{
    fields_.clear();
    options_ = 0;
    DoChange();
}

void TOrvelaSortOptions::Assign(IOrvelaSortOptions* Source)
{
    // Read first: Source may be this object.
    std::vector<Field> fields;
    int options = 0;
    if (Source) {
        // Reads through the interface, so any implementation can be the source. A null source
        // skips this and leaves no fields and options 0.
        const int n = Source->GetCount();
        for (int i = 0; i < n; ++i)
            fields.push_back({Source->GetField(i), Source->GetDescending(i) == 1 ? 1 : 0});
        options = Source->GetOptions();
    }
    fields_ = std::move(fields);
    options_ = options;
    // One notification for the whole copy, so a handler does not see a half-filled list.
    DoChange();
}

// ---------------------------------------------------------------------------------------
// TOrvelaSearchOptions

TOrvelaSearchOptions::TOrvelaSearchOptions() : TOrvelaSearchOptions(0) {}

// The lists must exist before the body runs, since Clear calls into each of them. The id is fixed
// here: neither Clear nor SetAsXML changes it, and the constructor without an argument uses 0.
TOrvelaSearchOptions::TOrvelaSearchOptions(int Id)
    : id_(Id),
      folders_(TOrvelaIntList::Create(true)),
      tags_(TOrvelaIntList::Create(true)),
      routes_(TOrvelaIntList::Create(true)),
      projects_(TOrvelaIntList::Create(true)),
      formats_(TOrvelaStringList::Create(false, true)),
      properties_(TOrvelaStringList::Create(false, true)),
      searchWords_(TOrvelaStringList::Create(false, true))
{
    Clear();
}

ComPtr<TOrvelaSearchOptions> TOrvelaSearchOptions::Create()
{
    return ComPtr<TOrvelaSearchOptions>(new TOrvelaSearchOptions());
}

ComPtr<TOrvelaSearchOptions> TOrvelaSearchOptions::CreateWithId(int Id)
{
    return ComPtr<TOrvelaSearchOptions>(new TOrvelaSearchOptions(Id));
}

int TOrvelaSearchOptions::GetId() { return id_; }
QString TOrvelaSearchOptions::GetName() { return name_; }
void TOrvelaSearchOptions::SetName(const QString& Value) { name_ = Value; }
int TOrvelaSearchOptions::GetSearchCriteria() { return searchCriteria_; }
void TOrvelaSearchOptions::SetSearchCriteria(int Value) { searchCriteria_ = Value; }
// The lists are handed out themselves, so callers edit them in place and no setter is needed.
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetFolders() { return folders_; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetTags() { return tags_; }
WordBool TOrvelaSearchOptions::GetTagsAll() { return tagsAll_; }
void TOrvelaSearchOptions::SetTagsAll(WordBool Value) { tagsAll_ = Value; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetRoutes() { return routes_; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetProjects() { return projects_; }
ComPtr<IOrvelaStringList> TOrvelaSearchOptions::GetFormats() { return formats_; }
// Ranges go out by value, unlike the lists: a caller that alters one must pass it back through the
// setter.
TOrvelaFileSizeRange TOrvelaSearchOptions::GetFileSize() { return fileSize_; }
void TOrvelaSearchOptions::SetFileSize(TOrvelaFileSizeRange Value) { fileSize_ = Value; }
TOrvelaDimensionX TOrvelaSearchOptions::GetDimensionX() { return dimensionX_; }
void TOrvelaSearchOptions::SetDimensionX(TOrvelaDimensionX Value) { dimensionX_ = Value; }
TOrvelaDimensionY TOrvelaSearchOptions::GetDimensionY() { return dimensionY_; }
void TOrvelaSearchOptions::SetDimensionY(TOrvelaDimensionY Value) { dimensionY_ = Value; }
int TOrvelaSearchOptions::GetOrientation() { return orientation_; }
void TOrvelaSearchOptions::SetOrientation(int Value) { orientation_ = Value; }
TOrvelaDateRange TOrvelaSearchOptions::GetDate() { return date_; }
void TOrvelaSearchOptions::SetDate(TOrvelaDateRange Value) { date_ = Value; }
ComPtr<IOrvelaStringList> TOrvelaSearchOptions::GetProperties() { return properties_; }
ComPtr<IOrvelaStringList> TOrvelaSearchOptions::GetSearchWords() { return searchWords_; }
WordBool TOrvelaSearchOptions::GetFindAll() { return findAll_; }
void TOrvelaSearchOptions::SetFindAll(WordBool Value) { findAll_ = Value; }
WordBool TOrvelaSearchOptions::GetCaseSensitive() { return caseSensitive_; }
void TOrvelaSearchOptions::SetCaseSensitive(WordBool Value) { caseSensitive_ = Value; }

void TOrvelaSearchOptions::Clear()
{
    name_.clear();
    searchCriteria_ = 0;
    folders_->Clear();
    tags_->Clear();
    routes_->Clear();
    projects_->Clear();
    formats_->Clear();
    properties_->Clear();
    searchWords_->Clear();
    tagsAll_ = WordFalse;
    fileSize_ = {0, 10240000};
    dimensionX_ = {0, 10000};
    dimensionY_ = {0, 10000};
    orientation_ = orAny;
    // Read once, so both bounds come from the same moment even around midnight. 45000.75 gives
    // 44999 to 45000, that is yesterday and today, each at 00:00.
    const TDateTime now = Now();
    date_ = {std::trunc(now - 1), std::trunc(now)};
    findAll_ = WordFalse;
    caseSensitive_ = WordFalse;
}

// Writes what SetAsXML reads by element and attribute name, so a renamed item has to change in
// both, while the order of the elements does not matter for reading. The id is not written.
QString TOrvelaSearchOptions::GetAsXML()
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("SearchOption"));
    XmlElement root = doc.Root();
    root.SetAttribute(QStringLiteral("Name"), EscapeText(name_));
    root.SetAttribute(QStringLiteral("SearchCriteria"), IntToText(searchCriteria_));
    // List items are escaped like the name, so that they read back exactly.
    auto optionalList = [&](const QString& element, const QString& joined) {
        if (!joined.isEmpty())
            root.AppendChild(element, EscapeText(joined));
    };
    optionalList(QStringLiteral("Folders"), JoinInts(folders_.Get()));
    // Written even without any tags, because the element also carries TagsAll. Joined integers
    // hold only digits, minus signs and commas, so there is nothing to escape.
    root.AppendChild(QStringLiteral("Tags"), JoinInts(tags_.Get()))
        .SetAttribute(QStringLiteral("TagsAll"), BoolToText(tagsAll_));
    optionalList(QStringLiteral("Routes"), JoinInts(routes_.Get()));
    optionalList(QStringLiteral("Projects"), JoinInts(projects_.Get()));
    optionalList(QStringLiteral("Formats"), JoinStrings(formats_.Get()));
    XmlElement fileSize = root.AppendChild(QStringLiteral("FileSize"));
    fileSize.SetAttribute(QStringLiteral("From"), IntToText(fileSize_.From));
    fileSize.SetAttribute(QStringLiteral("To"), IntToText(fileSize_.To));
    XmlElement dimensions = root.AppendChild(QStringLiteral("Dimensions"));
    dimensions.SetAttribute(QStringLiteral("FromX"), IntToText(dimensionX_.FromX));
    dimensions.SetAttribute(QStringLiteral("ToX"), IntToText(dimensionX_.ToX));
    dimensions.SetAttribute(QStringLiteral("FromY"), IntToText(dimensionY_.FromY));
    dimensions.SetAttribute(QStringLiteral("ToY"), IntToText(dimensionY_.ToY));
    root.AppendChild(QStringLiteral("Orientation"), IntToText(orientation_));
    XmlElement date = root.AppendChild(QStringLiteral("Date"));
    date.SetAttribute(QStringLiteral("From"), DateTimeToText(date_.From));
    date.SetAttribute(QStringLiteral("To"), DateTimeToText(date_.To));
    // Decided by count and not by the joined text: a list of one empty string still writes its
    // element here, while Formats would be left out.
    if (properties_->GetCount() > 0)
        root.AppendChild(QStringLiteral("Properties"), EscapeText(JoinStrings(properties_.Get())));
    if (searchWords_->GetCount() > 0)
        root.AppendChild(QStringLiteral("SearchWords"), EscapeText(JoinStrings(searchWords_.Get())));
    XmlElement options = root.AppendChild(QStringLiteral("Options"));
    options.SetAttribute(QStringLiteral("FindAll"), BoolToText(findAll_));
    options.SetAttribute(QStringLiteral("CaseSensitive"), BoolToText(caseSensitive_));

    XmlWriteOptions how;
    how.Encoding = "ISO-8859-1";
    how.Indent = true;
    how.CrLf = true;
    return doc.SaveToText(how);
}

void TOrvelaSearchOptions::SetAsXML(const QString& Text)
{
    // Runs before parsing, so a text that cannot be parsed leaves the defaults behind. An invalid
    // value further down raises with the fields before it already set.
    Clear();
    const XmlDocument doc = XmlDocument::ParseText(Text, QStringLiteral("Search options"));
    const XmlElement root = doc.Root();
    // A missing element or attribute reads as empty: the type's default, not Clear's.
    auto child = [&](const char* name) { return root.FirstChild(QString::fromLatin1(name)); };
    auto attr = [](const XmlElement& e, const char* name) { return e.Attribute(QString::fromLatin1(name)); };

    name_ = UnescapeText(attr(root, "Name"));
    searchCriteria_ = ReadInt(attr(root, "SearchCriteria"));
    ReadIntList(child("Folders"), folders_.Get());
    ReadIntList(child("Tags"), tags_.Get());
    tagsAll_ = ReadBool(attr(child("Tags"), "TagsAll"));
    ReadIntList(child("Routes"), routes_.Get());
    ReadIntList(child("Projects"), projects_.Get());
    ReadStringList(child("Formats"), formats_.Get());
    // Without a FileSize element both bounds become 0, not the 0 to 10240000 that Clear has set;
    // the dimensions behave alike.
    fileSize_.From = ReadInt(attr(child("FileSize"), "From"));
    fileSize_.To = ReadInt(attr(child("FileSize"), "To"));
    dimensionX_.FromX = ReadInt(attr(child("Dimensions"), "FromX"));
    dimensionX_.ToX = ReadInt(attr(child("Dimensions"), "ToX"));
    dimensionY_.FromY = ReadInt(attr(child("Dimensions"), "FromY"));
    dimensionY_.ToY = ReadInt(attr(child("Dimensions"), "ToY"));
    // Trimmed because StrToInt refuses trailing blanks and line ends, which an element's text may
    // carry from its layout.
    orientation_ = ReadInt(child("Orientation").Text().trimmed());
    // A missing date reads as 0.0, which is 1899-12-30, and not as yesterday or today.
    date_.From = ReadDateTime(attr(child("Date"), "From"));
    date_.To = ReadDateTime(attr(child("Date"), "To"));
    ReadStringList(child("Properties"), properties_.Get());
    ReadStringList(child("SearchWords"), searchWords_.Get());
    findAll_ = ReadBool(attr(child("Options"), "FindAll"));
    caseSensitive_ = ReadBool(attr(child("Options"), "CaseSensitive"));
}
