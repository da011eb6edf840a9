/*
 * Holds the state of a filter, of sort options and of search criteria, and turns the last two into
 * text and back. The helpers at the top convert single values and comma lists, so the writing and
 * reading sides share one notation. Filter and search criteria hand out their inner lists for
 * direct editing, whereas sort options keep their fields private and report changes through
 * OnChange. Search criteria get their defaults from Clear, which runs on construction and again
 * before an XML text is read. Where an object can be assigned from another, the source is read
 * completely before the target changes.
 */
#include "model/OrvelaOptions.h"

#include "common/base/XValueText.h"
#include "platform/xml/XmlDom.h"

#include <QTime>
#include <cmath>
#include <limits>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

// ---------------------------------------------------------------------------------------
// Stored value texts: locale-independent, as every settings text of the system keeps them.
// Numbers, truth values, date-times and texts go through ValueToText/TextToValueOrDefault;
// only the list parts and the sort text are read by StrToInt, which refuses empty parts.

QString IntToText(int value)
{
    return ValueToText(Variant(int32_t(value)), vxInteger);
}

QString BoolToText(WordBool value)
{
    return ValueToText(Variant(IsTrue(value)), vxBoolDigit);
}

QString DateTimeToText(TDateTime value)
{
    return ValueToText(Variant::FromDate(value), vxDateTime);
}

// Counterpart of ValueToText with vxString, which GetAsXML applies to the name and to most lists.
QString TextOf(const QString& stored)
{
    return TextToValueOrDefault(Variant(stored), vxString).AsString();
}

// Stored text read by its type; an empty or missing text gives the type's default.
int ReadInt(const QString& text)
{
    return TextToValueOrDefault(Variant(text), vxInteger).AsInteger();
}

WordBool ReadBool(const QString& text)
{
    return ToWordBool(TextToValueOrDefault(Variant(text), vxBoolDigit).AsBoolean());
}

TDateTime ReadDateTime(const QString& text)
{
    return TextToValueOrDefault(Variant(text), vxDateTime).AsDate();
}

// The parts between commas; an empty text has none.
QStringList SplitList(const QString& text)
{
    // QString::split answers one empty part for an empty text, which would put an empty string
    // into a string list and give StrToInt a part it refuses. Empty parts inside a text do stay:
    // "a,,b" has three parts.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

// The ids 3, 7 and 12 give "3,7,12". An empty list gives an empty text, by which GetAsXML decides
// to leave an element out.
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

// Replaces the contents of the list and keeps the list object. An empty text, as a missing element
// has, leaves the list empty.
void ReadIntList(const XmlElement& e, IOrvelaIntList* list)
{
    list->Clear();
    // Trimming comes before decoding, so white space around the element text is dropped, but white
    // space that results from decoding is kept.
    for (const QString& part : SplitList(TextOf(e.Text().trimmed())))
        list->Add(StrToInt(part));
}

void ReadStringList(const XmlElement& e, IOrvelaStringList* list)
{
    list->Clear();
    // Single parts are not trimmed: " a, b " gives "a" and " b".
    for (const QString& part : SplitList(TextOf(e.Text().trimmed())))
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

// The destructor is protected, so a filter cannot live on the stack; Create hands it out already
// held by a ComPtr.
ComPtr<TOrvelaFilter> TOrvelaFilter::Create()
{
    return ComPtr<TOrvelaFilter>(new TOrvelaFilter());
}

Variant TOrvelaFilter::GetProperty(const QString& Name)
{
    // The lookup list takes variants as keys, so the name is wrapped here and in SetProperty.
    return properties_.GetValue(Variant(Name));
}

void TOrvelaFilter::SetProperty(const QString& Name, const Variant& Value)
{
    properties_.SetValue(Variant(Name), Value);
}

// Hands out the filter's own list, not a copy: what a caller adds or removes changes the filter at
// once, without a setter. The same holds for the other four id lists.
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

// The lists are emptied in place and not replaced, so a list that a caller fetched earlier remains
// part of this filter.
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
        // Without a source the result is an empty filter with options and state 0.
        Clear();
        return;
    }
    // Read everything first: Source may be this filter.
    std::vector<std::pair<Variant, Variant>> pairs;
    const int n = Source->GetPropertyCount();
    for (int i = 0; i < n; ++i) {
        // Declared inside the loop, so each pair starts with fresh variants after the previous
        // ones were moved away.
        Variant name, value;
        Source->GetPropertyByIndex(i, name, value);
        pairs.emplace_back(std::move(name), std::move(value));
    }
    // The order here must match that of the array own below, since the copies are paired with the
    // own lists by index alone.
    const ComPtr<IOrvelaIntList> lists[] = {Source->GetIdentifiers(), Source->GetFolderIds(), Source->GetTagIds(),
                                            Source->GetRouteIds(), Source->GetProjectIds()};
    std::vector<ComPtr<TOrvelaIntList>> copies;
    for (const ComPtr<IOrvelaIntList>& l : lists) {
        // Real copies are needed, not just pointers: if Source is this filter, the fetched lists
        // are its own and Clear would empty them before they are read.
        ComPtr<TOrvelaIntList> copy = TOrvelaIntList::Create(false);
        copy->Assign(l.Get());
        copies.push_back(copy);
    }
    const int options = Source->GetOptions();
    const uint8_t state = Source->GetState();

    // From here on Source is no longer used, so it does no harm if Clear has just emptied it.
    Clear();
    // A name may come back as an empty variant; it is stored under the empty string instead of
    // being converted.
    for (const auto& [name, value] : pairs)
        SetProperty(name.IsEmpty() ? QString() : name.AsString(), value);
    TOrvelaIntList* own[] = {identifiers_.Get(), folders_.Get(), tags_.Get(), routes_.Get(), projects_.Get()};
    // The bound 5 is the length of both arrays. Another id list would have to be added to lists,
    // to own, to this bound and to Clear.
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
    // Emptied first, so that no old value of the caller's variants can pass for a result if
    // GetPair leaves them as they are.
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

// Valid are 0 to the count less one: with two fields, -1 and 2 are errors. Callers index the
// vector directly afterwards, so they rely on RaiseListError not returning.
void TOrvelaSortOptions::CheckIndex(int index) const
{
    if (index < 0 || index >= int(fields_.size()))
        RaiseListError(SListIndexError, index);
}

// Runs the handler within the changing call, after the new state is stored, so the handler can
// read it back. A handler that itself changes this object is entered again.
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
    // Reported even if the name is the same as before; the setters do not compare.
    DoChange();
}

ByteBool TOrvelaSortOptions::GetDescending(int Index)
{
    CheckIndex(Index);
    // A flag read from a text keeps its number, so "0;Date;5" stores 5. The answer is brought to
    // exactly 1 or 0, because Assign compares it with 1.
    return fields_[size_t(Index)].Flag != 0 ? 1 : 0;
}

void TOrvelaSortOptions::SetDescending(int Index, ByteBool Value)
{
    CheckIndex(Index);
    // Just the value 1 means descending; other values are stored as 0. Add follows the same rule.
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

QString TOrvelaSortOptions::GetAsText()
{
    // Without fields the text is the option number alone, such as "0".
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
    // The text is not empty here, so there is at least one part and parts[0] exists.
    // "1;Date;1;Title;0" gives five parts: options 1, then Date with flag 1 at index 1 and Title
    // with flag 0 at index 3.
    const QStringList parts = Text.split(QLatin1Char(';'));
    options_ = StrToInt(parts[0]);
    // Pairs of name and flag; a last name without its flag is ignored.
    for (qsizetype i = 1; i + 1 < parts.size(); i += 2)
        fields_.push_back({parts[i], StrToInt(parts[i + 1])});
    // One notification for the whole text, not one for each field.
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
    // The fields behind it move down by one, so indexes a caller holds for them are no longer
    // right.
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
    // A null Source leaves the local values empty and 0, so the object ends up as after Clear, and
    // the change is reported as well.
    if (Source) {
        // Flags pass through GetDescending and arrive as 1 or 0; a source flag of 5 is copied as
        // 1.
        const int n = Source->GetCount();
        for (int i = 0; i < n; ++i)
            fields.push_back({Source->GetField(i), Source->GetDescending(i) == 1 ? 1 : 0});
        options = Source->GetOptions();
    }
    fields_ = std::move(fields);
    options_ = options;
    DoChange();
}

// ---------------------------------------------------------------------------------------
// TOrvelaSearchOptions

TOrvelaSearchOptions::TOrvelaSearchOptions() : TOrvelaSearchOptions(0) {}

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
    // Comes after the initializers because Clear empties the lists and so needs them to exist. It
    // also sets the ranges and dates that have no initial value in the class.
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

// The id is fixed at construction: it has no setter, Clear leaves it alone and the XML text does
// not contain it.
int TOrvelaSearchOptions::GetId() { return id_; }
QString TOrvelaSearchOptions::GetName() { return name_; }
void TOrvelaSearchOptions::SetName(const QString& Value) { name_ = Value; }
int TOrvelaSearchOptions::GetSearchCriteria() { return searchCriteria_; }
void TOrvelaSearchOptions::SetSearchCriteria(int Value) { searchCriteria_ = Value; }
// As with the filter, the list getters answer the object's own lists, so criteria are edited
// through them and need no setter.
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetFolders() { return folders_; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetTags() { return tags_; }
WordBool TOrvelaSearchOptions::GetTagsAll() { return tagsAll_; }
void TOrvelaSearchOptions::SetTagsAll(WordBool Value) { tagsAll_ = Value; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetRoutes() { return routes_; }
ComPtr<IOrvelaIntList> TOrvelaSearchOptions::GetProjects() { return projects_; }
ComPtr<IOrvelaStringList> TOrvelaSearchOptions::GetFormats() { return formats_; }
TOrvelaFileSizeRange TOrvelaSearchOptions::GetFileSize() { return fileSize_; }
// Ranges are stored as given; a From above its To is neither swapped nor refused, here and in the
// dimension and date setters.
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

// Sets the defaults of a new search. The lists are emptied in place, so lists fetched earlier stay
// connected.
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
    // Read once, so that both bounds come from the same moment even around midnight.
    const TDateTime now = LocalNow();
    // A TDateTime counts days, with the time as the fraction, so truncating gives the start of a
    // day. At 45000.75 the range is 44999 to 45000: from the start of yesterday to the start of
    // today.
    date_ = {std::trunc(now - 1), std::trunc(now)};
    findAll_ = WordFalse;
    caseSensitive_ = WordFalse;
}

// Writes the criteria under the element and attribute names that SetAsXML looks up. A new
// criterion has to be added to both, and to Clear for its default.
QString TOrvelaSearchOptions::GetAsXML()
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("SearchOption"));
    XmlElement root = doc.Root();
    root.SetAttribute(QStringLiteral("Name"), ValueToText(Variant(name_), vxString));
    root.SetAttribute(QStringLiteral("SearchCriteria"), IntToText(searchCriteria_));
    // List items are escaped like the name, so that they read back exactly.
    auto optionalList = [&](const QString& element, const QString& joined) {
        // A list without content gets no element; reading a missing element gives an empty list
        // again.
        if (!joined.isEmpty())
            root.AppendChild(element, ValueToText(Variant(joined), vxString));
    };
    optionalList(QStringLiteral("Folders"), JoinInts(folders_.Get()));
    // Written even without any tags, because the element also carries the TagsAll attribute.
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
    // The bounds are stored as fixed dates. A default range saved today still means these two days
    // when it is loaded later.
    date.SetAttribute(QStringLiteral("From"), DateTimeToText(date_.From));
    date.SetAttribute(QStringLiteral("To"), DateTimeToText(date_.To));
    // Here the item count decides whether the element is written, not the joined text as in
    // optionalList.
    if (properties_->GetCount() > 0)
        root.AppendChild(QStringLiteral("Properties"), ValueToText(Variant(JoinStrings(properties_.Get())), vxString));
    if (searchWords_->GetCount() > 0)
        root.AppendChild(QStringLiteral("SearchWords"), ValueToText(Variant(JoinStrings(searchWords_.Get())), vxString));
    XmlElement options = root.AppendChild(QStringLiteral("Options"));
    options.SetAttribute(QStringLiteral("FindAll"), BoolToText(findAll_));
    options.SetAttribute(QStringLiteral("CaseSensitive"), BoolToText(caseSensitive_));

    XmlWriteOptions how;
    how.Encoding = "ISO-8859-1";
    // Indenting and line ends may add white space to the document; SetAsXML trims the element
    // texts it reads.
    how.Indent = true;
    how.CrLf = true;
    return doc.SaveToText(how);
}

void TOrvelaSearchOptions::SetAsXML(const QString& Text)
{
    // Starts from the defaults, so nothing of the former criteria remains, even if parsing the
    // text throws.
    Clear();
    const XmlDocument doc = XmlDocument::ParseText(Text, QStringLiteral("Search options"));
    const XmlElement root = doc.Root();
    // A missing element or attribute reads as empty: the type's default, not Clear's.
    auto child = [&](const char* name) { return root.FirstChild(QString::fromLatin1(name)); };
    auto attr = [](const XmlElement& e, const char* name) { return e.Attribute(QString::fromLatin1(name)); };

    name_ = TextOf(attr(root, "Name"));
    searchCriteria_ = ReadInt(attr(root, "SearchCriteria"));
    // Children are looked up by name, so their order in the text does not matter; of several with
    // the same name the first is read.
    ReadIntList(child("Folders"), folders_.Get());
    ReadIntList(child("Tags"), tags_.Get());
    tagsAll_ = ReadBool(attr(child("Tags"), "TagsAll"));
    ReadIntList(child("Routes"), routes_.Get());
    ReadIntList(child("Projects"), projects_.Get());
    ReadStringList(child("Formats"), formats_.Get());
    // Without a FileSize element both bounds become 0, not the 0 to 10240000 that Clear has just
    // set. Dimensions behaves the same way.
    fileSize_.From = ReadInt(attr(child("FileSize"), "From"));
    fileSize_.To = ReadInt(attr(child("FileSize"), "To"));
    dimensionX_.FromX = ReadInt(attr(child("Dimensions"), "FromX"));
    dimensionX_.ToX = ReadInt(attr(child("Dimensions"), "ToX"));
    dimensionY_.FromY = ReadInt(attr(child("Dimensions"), "FromY"));
    dimensionY_.ToY = ReadInt(attr(child("Dimensions"), "ToY"));
    // Orientation is element text and is trimmed before conversion; the numbers kept in attributes
    // are converted as they stand.
    orientation_ = ReadInt(child("Orientation").Text().trimmed());
    date_.From = ReadDateTime(attr(child("Date"), "From"));
    date_.To = ReadDateTime(attr(child("Date"), "To"));
    ReadStringList(child("Properties"), properties_.Get());
    ReadStringList(child("SearchWords"), searchWords_.Get());
    findAll_ = ReadBool(attr(child("Options"), "FindAll"));
    caseSensitive_ = ReadBool(attr(child("Options"), "CaseSensitive"));
}
