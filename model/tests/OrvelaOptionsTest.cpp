/*
 * Checks three option objects by driving them through their public calls and comparing what they
 * hold and write afterwards: a filter of name/value pairs and id lists, a sort order with a text
 * form, and a search description with an XML form. The sort tests hook OnChange on a fresh object
 * and compare the number of notices as well as the text. The search tests either inspect the
 * written XML through XmlDocument or read it into a second object and compare the two. Tests share
 * no objects, so they can run in any order; the small helpers turn lists and day counts into
 * comparable values. Expected failures are matched by message through ErrorOf or by exception
 * type.
 */
#include "model/OrvelaOptions.h"
#include "model/tests/support/ListHelpers.h"
#include "platform/testing/TestSupport.h"
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <vector>

using testsupport::ErrorOf;
using platform::xml::EXmlError;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Copies the items in index order, so one EXPECT_EQ can compare a whole list, its length and its
// order. The list is only read through the pointer, which must not be null and must stay alive
// during the call.
QStringList Strings(IOrvelaStringList* l)
{
    QStringList out;
    for (int i = 0; i < l->GetCount(); ++i)
        out.append(l->GetItem(i));
    return out;
}

// A TDateTime counts days from 30 December 1899, so 31 December 1899 is 1.0. The local date is
// used and the result is whole, because no time of day is added.
TDateTime Today()
{
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// mm/dd/yyyy of a day count
QString DayText(TDateTime day)
{
    // The cast cuts off the time of day: 1.75 becomes 1 and gives 12/31/1899. In Qt's format
    // string MM is the month, while mm would print minutes.
    return QDate(1899, 12, 30).addDays(qint64(day)).toString(QStringLiteral("MM/dd/yyyy"));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Filter

TEST(OrvelaFilter, PropertiesUnassignedRemovesNullIsAValue)
{
    auto f = TOrvelaFilter::Create();
    f->SetProperty(QStringLiteral("Folder"), Variant::Null());
    // A Null is stored like any other value, so this pair is one of the two counted below.
    EXPECT_TRUE(f->GetProperty(QStringLiteral("Folder")).IsNull());
    EXPECT_TRUE(f->GetProperty(QStringLiteral("folder")).IsEmpty()); // names are exact
    f->SetProperty(QStringLiteral("Title"), Variant(QStringLiteral("Sea")));
    EXPECT_EQ(f->GetPropertyCount(), 2);
    // Setting a name that is already there replaces its value, so the count stays at 2.
    f->SetProperty(QStringLiteral("Folder"), Variant(12));
    EXPECT_EQ(f->GetProperty(QStringLiteral("Folder")), Variant(12));
    EXPECT_EQ(f->GetPropertyCount(), 2);
    // An unassigned Variant takes the pair out, which brings the count from 2 to 1. Title then
    // moves up to index 0, where it is looked up below.
    f->SetProperty(QStringLiteral("Folder"), Variant());
    EXPECT_EQ(f->GetPropertyCount(), 1);
    EXPECT_TRUE(f->GetProperty(QStringLiteral("Folder")).IsEmpty());
    // Removing a name that is not there is accepted and must not add an empty pair.
    f->SetProperty(QStringLiteral("Absent"), Variant());
    EXPECT_EQ(f->GetPropertyCount(), 1);

    Variant name = Variant(1), value = Variant(2);
    f->GetPropertyByIndex(0, name, value);
    EXPECT_EQ(name, Variant(QStringLiteral("Title")));
    EXPECT_EQ(value, Variant(QStringLiteral("Sea")));
    EXPECT_EQ(ErrorOf([&] { f->GetPropertyByIndex(1, name, value); }), QStringLiteral("List index out of bounds (1)"));
    // Both variables still held "Title" and "Sea" from the successful call. Finding them empty
    // shows that the failing call resets its outputs and does not leave the previous pair in them.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(value.IsEmpty());
}

TEST(OrvelaFilter, AssignCopiesPairsListsOptionsAndState)
{
    auto source = TOrvelaFilter::Create();
    // B goes in before A, so the index checks on the copy can tell insertion order from
    // alphabetical order.
    source->SetProperty(QStringLiteral("B"), Variant(2));
    source->SetProperty(QStringLiteral("A"), Variant::Null());
    // Added as 7 and 3 but expected as 3 and 7, because the id list keeps itself sorted.
    source->GetIdentifiers()->Add(7);
    source->GetIdentifiers()->Add(3);
    source->GetTagIds()->Add(5);
    source->SetOptions(1);
    source->SetState(fsSearchResult);

    auto target = TOrvelaFilter::Create();
    // The target starts with a property and a folder id that the source lacks. Both must be gone
    // afterwards, since Assign replaces the contents and does not merge them.
    target->SetProperty(QStringLiteral("Old"), Variant(1));
    target->GetFolderIds()->Add(9);
    target->Assign(source.Get());
    ASSERT_EQ(target->GetPropertyCount(), 2);
    Variant name, value;
    target->GetPropertyByIndex(0, name, value);
    EXPECT_EQ(name, Variant(QStringLiteral("B")));
    target->GetPropertyByIndex(1, name, value);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(Items(target->GetIdentifiers().Get()), (std::vector<int>{3, 7}));
    EXPECT_EQ(Items(target->GetTagIds().Get()), (std::vector<int>{5}));
    EXPECT_EQ(target->GetFolderIds()->GetCount(), 0);
    EXPECT_EQ(target->GetOptions(), 1);
    EXPECT_EQ(target->GetState(), fsSearchResult);
    // The getters hand out the filter's own lists.
    EXPECT_EQ(target->GetIdentifiers().Get(), target->GetIdentifiers().Get());

    // Assigning a filter to itself must keep its contents. An Assign that cleared the target
    // before reading the source would end up with nothing here.
    target->Assign(target.Get());
    EXPECT_EQ(target->GetPropertyCount(), 2);
    EXPECT_EQ(Items(target->GetIdentifiers().Get()), (std::vector<int>{3, 7}));

    target->Clear();
    EXPECT_EQ(target->GetPropertyCount(), 0);
    EXPECT_EQ(target->GetIdentifiers()->GetCount(), 0);
    EXPECT_EQ(target->GetTagIds()->GetCount(), 0);
    EXPECT_EQ(target->GetOptions(), 0);
    EXPECT_EQ(target->GetState(), 0);
}

// ---------------------------------------------------------------------------------------
// Sort options

TEST(OrvelaSortOptions, TextFormRoundTrip)
{
    auto s = TOrvelaSortOptions::Create();
    int changes = 0;
    // The handler is attached before the first change, so SetOptions and the two Add calls give
    // one notice each, 3 in total.
    s->OnChange = [&](TObject*) { ++changes; };
    s->SetOptions(1);
    s->Add(QStringLiteral("Date"), 1);
    s->Add(QStringLiteral("Title"), 0);
    EXPECT_EQ(changes, 3);
    // The text starts with the options number, followed by a field name and a descending flag for
    // each entry, all separated by semicolons.
    EXPECT_EQ(s->GetAsText(), QStringLiteral("1;Date;1;Title;0"));

    auto back = TOrvelaSortOptions::Create();
    int backChanges = 0;
    back->OnChange = [&](TObject*) { ++backChanges; };
    back->SetAsText(QStringLiteral("1;Date;1;Title;0"));
    // Reading a text sends a single notice, although this one sets the options and adds two
    // fields.
    EXPECT_EQ(backChanges, 1);
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(back->GetField(0), QStringLiteral("Date"));
    EXPECT_EQ(back->GetDescending(0), 1);
    EXPECT_EQ(back->GetField(1), QStringLiteral("Title"));
    EXPECT_EQ(back->GetDescending(1), 0);
    EXPECT_EQ(back->GetOptions(), 1);
}

TEST(OrvelaSortOptions, TextFormCornerCases)
{
    // One input text with the complete state expected after reading it. The loop gives each object
    // an old field and options 4 first, so a row also shows what happens to earlier contents.
    struct Case {
        const char* text;
        QString error;         // empty: none
        int options;
        QStringList fields;
        std::vector<int> descending;
        int changes;
        const char* textAfter; // GetAsText after SetAsText
    };
    // The conversion message with the rejected piece of text in place of %1. For ";Date;1" that
    // piece is the empty string in front of the first semicolon.
    const QString notInt = QStringLiteral("'%1' is not a valid integer value");
    // A field without a flag is dropped, so "0;Date;1;Title" keeps only Date. A flag of 2 reads as
    // descending 1, yet the text form still gives back the 2. Empty text clears the object without
    // a notice. A bad number also sends no notice and keeps what was read before it:
    // "0;Date;1;Title;y" leaves Date in place, while "0;Date;1.5" leaves no field, because a field
    // is added only once its flag has been converted.
    const Case cases[] = {
        {"", {}, 0, {}, {}, 0, "0"},
        {"0;Date", {}, 0, {}, {}, 1, "0"},
        {"32768", {}, 32768, {}, {}, 1, "32768"},
        {"1;Date;1;Title;0", {}, 1, {"Date", "Title"}, {1, 0}, 1, "1;Date;1;Title;0"},
        {"0;Date;2", {}, 0, {"Date"}, {1}, 1, "0;Date;2"},
        {"0;Date;1;Title", {}, 0, {"Date"}, {1}, 1, "0;Date;1"},
        {"0;Date;1;Date;0", {}, 0, {"Date", "Date"}, {1, 0}, 1, "0;Date;1;Date;0"},
        {"0;;0", {}, 0, {""}, {0}, 1, "0;;0"},
        {"x;Date;1", notInt.arg(QStringLiteral("x")), 0, {}, {}, 0, "0"},
        {";Date;1", notInt.arg(QString()), 0, {}, {}, 0, "0"},
        {"0;Date;1;Title;y", notInt.arg(QStringLiteral("y")), 0, {"Date"}, {1}, 0, "0;Date;1"},
        {"0;Date;1.5", notInt.arg(QStringLiteral("1.5")), 0, {}, {}, 0, "0"},
    };
    for (const Case& c : cases) {
        auto s = TOrvelaSortOptions::Create();
        s->Add(QStringLiteral("Old"), 1);
        s->SetOptions(4);
        int changes = 0;
        // Attached after the setup calls, so the counter sees only what SetAsText reports.
        s->OnChange = [&](TObject*) { ++changes; };
        // A read that succeeds gives an empty message, which equals the default string in the rows
        // without an error.
        EXPECT_EQ(ErrorOf([&] { s->SetAsText(QString::fromLatin1(c.text)); }), c.error) << c.text;
        EXPECT_EQ(s->GetOptions(), c.options) << c.text;
        // This has to stop the test on a mismatch, because the loop below uses the object's count
        // to index the expected lists.
        ASSERT_EQ(s->GetCount(), c.fields.size()) << c.text;
        for (int i = 0; i < s->GetCount(); ++i) {
            EXPECT_EQ(s->GetField(i), c.fields[i]) << c.text;
            EXPECT_EQ(s->GetDescending(i), c.descending[size_t(i)]) << c.text;
        }
        EXPECT_EQ(changes, c.changes) << c.text;
        EXPECT_EQ(s->GetAsText(), QString::fromLatin1(c.textAfter)) << c.text;
    }
}

TEST(OrvelaSortOptions, DescendingOnlyForExactlyOne)
{
    auto s = TOrvelaSortOptions::Create();
    // Add and SetDescending take only 1 as descending. This differs from SetAsText, where a flag
    // of 2 counts as descending.
    s->Add(QStringLiteral("Date"), 2);
    EXPECT_EQ(s->GetDescending(0), 0);
    s->SetDescending(0, 1);
    EXPECT_EQ(s->GetDescending(0), 1);
    s->SetDescending(0, 2);
    EXPECT_EQ(s->GetDescending(0), 0);
    s->SetDescending(0, 255);
    // The text form shows the flag as it is held, so the 0 here means that 255 was turned into 0
    // on setting and not just on reading.
    EXPECT_EQ(s->GetAsText(), QStringLiteral("0;Date;0"));
}

TEST(OrvelaSortOptions, AssignClearDeleteAndIndexErrors)
{
    auto source = TOrvelaSortOptions::Create();
    source->SetAsText(QStringLiteral("1;Date;7;Title;0"));
    auto s = TOrvelaSortOptions::Create();
    int changes = 0;
    s->OnChange = [&](TObject*) { ++changes; };
    s->Assign(source.Get());
    EXPECT_EQ(changes, 1);
    // The source was read with a flag of 7, but the copy writes 1: Assign passes on whether a
    // field is descending, not the number itself.
    EXPECT_EQ(s->GetAsText(), QStringLiteral("1;Date;1;Title;0"));
    s->Assign(s.Get());
    EXPECT_EQ(s->GetAsText(), QStringLiteral("1;Date;1;Title;0"));
    changes = 0;
    // Assigning null acts as a reset: the fields go, the options return to 0 and one notice is
    // sent.
    s->Assign(nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s->GetAsText(), QStringLiteral("0"));

    s->SetAsText(QStringLiteral("0;Date;1;Title;0"));
    // Starts the count again so that the notice from SetAsText is left out; SetField and Delete
    // then account for one each.
    changes = 0;
    s->SetField(1, QStringLiteral("Keywords"));
    s->Delete(0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(s->GetAsText(), QStringLiteral("0;Keywords;0"));
    // Delete(0) moved Keywords from index 1 to index 0, so 1 is now the first index past the end.
    EXPECT_EQ(ErrorOf([&] { s->GetField(1); }), QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(ErrorOf([&] { s->SetField(-1, QString()); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(ErrorOf([&] { s->GetDescending(3); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(ErrorOf([&] { s->SetDescending(3, 1); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(ErrorOf([&] { s->Delete(1); }), QStringLiteral("List index out of bounds (1)"));
    changes = 0;
    s->Clear();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s->GetCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Search options

TEST(OrvelaSearchOptions, NewOptionsWriteTheDefaults)
{
    auto o = TOrvelaSearchOptions::Create();
    const QString xml = o->GetAsXML();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"))) << qPrintable(xml);
    // Looks for a line feed without a carriage return before it, so each line must end in CR LF.
    EXPECT_FALSE(xml.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));

    const XmlDocument doc = XmlDocument::ParseText(xml);
    const XmlElement root = doc.Root();
    EXPECT_EQ(root.Name(), QStringLiteral("SearchOption"));
    // An empty name is still written as an attribute and not left out.
    EXPECT_TRUE(root.HasAttribute(QStringLiteral("Name")));
    EXPECT_EQ(root.Attribute(QStringLiteral("Name")), QString());
    EXPECT_EQ(root.Attribute(QStringLiteral("SearchCriteria")), QStringLiteral("0"));
    QStringList names;
    for (const XmlElement& e : root.Children())
        names.append(e.Name());
    // The order of the elements is part of the format. Tags appears even when it is empty and
    // carries TagsAll, whereas lists such as Folders produce an element only once they have items.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Tags"), QStringLiteral("FileSize"), QStringLiteral("Dimensions"),
                                  QStringLiteral("Orientation"), QStringLiteral("Date"), QStringLiteral("Options")}));
    const XmlElement tags = root.FirstChild(QStringLiteral("Tags"));
    EXPECT_EQ(tags.Text(), QString());
    EXPECT_EQ(tags.Attribute(QStringLiteral("TagsAll")), QStringLiteral("0"));
    const XmlElement size = root.FirstChild(QStringLiteral("FileSize"));
    EXPECT_EQ(size.Attribute(QStringLiteral("From")), QStringLiteral("0"));
    EXPECT_EQ(size.Attribute(QStringLiteral("To")), QStringLiteral("10240000"));
    const XmlElement dims = root.FirstChild(QStringLiteral("Dimensions"));
    EXPECT_EQ(dims.Attribute(QStringLiteral("FromX")), QStringLiteral("0"));
    EXPECT_EQ(dims.Attribute(QStringLiteral("ToX")), QStringLiteral("10000"));
    EXPECT_EQ(dims.Attribute(QStringLiteral("FromY")), QStringLiteral("0"));
    EXPECT_EQ(dims.Attribute(QStringLiteral("ToY")), QStringLiteral("10000"));
    EXPECT_EQ(root.FirstChild(QStringLiteral("Orientation")).Text(), QStringLiteral("17"));
    const XmlElement date = root.FirstChild(QStringLiteral("Date"));
    const TDateTime today = Today();
    // The date may roll over between the two calls only at midnight; accept either day.
    const QString to = date.Attribute(QStringLiteral("To"));
    EXPECT_TRUE(to == DayText(today) || to == DayText(today - 1)) << qPrintable(to);
    const QString from = date.Attribute(QStringLiteral("From"));
    // The default range starts one day before it ends, so a change of day during the test moves
    // both dates back together.
    EXPECT_TRUE(from == DayText(today - 1) || from == DayText(today - 2)) << qPrintable(from);
    const XmlElement options = root.FirstChild(QStringLiteral("Options"));
    EXPECT_EQ(options.Attribute(QStringLiteral("FindAll")), QStringLiteral("0"));
    EXPECT_EQ(options.Attribute(QStringLiteral("CaseSensitive")), QStringLiteral("0"));
}

TEST(OrvelaSearchOptions, XmlRoundTripKeepsEverything)
{
    const QString name = QStringLiteral("Äpfel's \"beste\" Łódź\r\nzweite\tZeile 中文");
    // Covers what the format has to protect in one name: both kinds of quotes, a line break, a
    // tab, Latin-1 letters, and letters that Latin-1 lacks.
    auto o = TOrvelaSearchOptions::CreateWithId(42);
    o->SetName(name);
    o->SetSearchCriteria(scFolders | scTags | scDate | scSearchItems);
    // Added out of order and with a negative id; the list sorts them, so the XML holds -2,3,5.
    for (int v : {5, 3, -2})
        o->GetFolders()->Add(v);
    o->GetTags()->Add(8);
    o->SetTagsAll(WordTrue);
    o->GetRoutes()->Add(1);
    // The largest 32-bit signed integer, to show that ids at the limit survive the trip through
    // text.
    o->GetProjects()->Add(2147483647);
    o->GetFormats()->Add(QStringLiteral("{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}"));
    o->GetFormats()->Add(QStringLiteral("{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}"));
    o->SetFileSize({1024, 2048000});
    o->SetDimensionX({10, 20});
    o->SetDimensionY({30, 40});
    o->SetOrientation(orPortrait);
    // 31 May 2007 14:05 and midnight of 30 May 2007.
    const TDateTime may30 = double(QDate(1899, 12, 30).daysTo(QDate(2007, 5, 30)));
    // From is 845 minutes into 31 May, a fraction of about 0.5868, so it is written with a time.
    // To is a whole number and is written as a date alone. From lies after To on purpose of the
    // data: the pair is stored as given and not put in order.
    o->SetDate({may30 + 1 + (14 * 60 + 5) / 1440.0, may30});
    o->GetProperties()->Add(QStringLiteral("Title"));
    o->GetProperties()->Add(QStringLiteral("Keywords"));
    // The apostrophes and the percent sign matter because the written text gives both a special
    // meaning: apostrophes are doubled and a line break becomes a percent code.
    for (const char* w : {"Meer", "O'Brien", "50%", "''", "Strand"})
        o->GetSearchWords()->Add(QString::fromUtf8(w));
    o->SetFindAll(WordTrue);
    o->SetCaseSensitive(WordTrue);

    const QString xml = o->GetAsXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("From=\"05/31/2007 14:05:00\""))) << qPrintable(xml);
    EXPECT_TRUE(xml.contains(QStringLiteral("To=\"05/30/2007\""))) << qPrintable(xml);
    // The line break in the name is written as a code. An XML parser turns a raw line break inside
    // an attribute into a space, so it would not come back.
    EXPECT_TRUE(xml.contains(QStringLiteral("%crlf"))) << qPrintable(xml);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Folders>-2,3,5</Folders>"))) << qPrintable(xml);
    for (QChar c : xml)
        ASSERT_LE(c.unicode(), 0xFF) << "characters beyond Latin-1 must be references";

    auto back = TOrvelaSearchOptions::CreateWithId(7);
    back->SetAsXML(xml);
    EXPECT_EQ(back->GetId(), 7); // the id is never read or written
    EXPECT_EQ(back->GetName(), name);
    EXPECT_EQ(back->GetSearchCriteria(), o->GetSearchCriteria());
    EXPECT_EQ(Items(back->GetFolders().Get()), (std::vector<int>{-2, 3, 5}));
    EXPECT_EQ(Items(back->GetTags().Get()), (std::vector<int>{8}));
    EXPECT_EQ(back->GetTagsAll(), WordTrue);
    EXPECT_EQ(Items(back->GetRoutes().Get()), (std::vector<int>{1}));
    EXPECT_EQ(Items(back->GetProjects().Get()), (std::vector<int>{2147483647}));
    EXPECT_EQ(Strings(back->GetFormats().Get()), Strings(o->GetFormats().Get()));
    EXPECT_EQ(back->GetFileSize().From, 1024);
    EXPECT_EQ(back->GetFileSize().To, 2048000);
    EXPECT_EQ(back->GetDimensionX().FromX, 10);
    EXPECT_EQ(back->GetDimensionX().ToX, 20);
    EXPECT_EQ(back->GetDimensionY().FromY, 30);
    EXPECT_EQ(back->GetDimensionY().ToY, 40);
    EXPECT_EQ(back->GetOrientation(), orPortrait);
    // The time passes through text and is rebuilt as a fraction of a day, so a tiny rounding
    // difference is allowed; 1e-9 days is less than a tenth of a millisecond. To has no fraction
    // and must match exactly.
    EXPECT_NEAR(back->GetDate().From, o->GetDate().From, 1e-9);
    EXPECT_EQ(back->GetDate().To, may30);
    EXPECT_EQ(Strings(back->GetProperties().Get()), Strings(o->GetProperties().Get()));
    EXPECT_EQ(Strings(back->GetSearchWords().Get()), Strings(o->GetSearchWords().Get()));
    EXPECT_EQ(back->GetFindAll(), WordTrue);
    EXPECT_EQ(back->GetCaseSensitive(), WordTrue);
    // Writing the object that was read must give the identical text, which also covers anything in
    // the XML that has no check of its own above.
    EXPECT_EQ(back->GetAsXML(), xml);
}

TEST(OrvelaSearchOptions, XmlIsWellFormedLatin1ForXmlLint)
{
    auto o = TOrvelaSearchOptions::Create();
    o->SetName(QStringLiteral("Äpfel 'n' Birnen € Łódź"));
    o->GetSearchWords()->Add(QStringLiteral("<b>&amp;"));
    const QString xml = o->GetAsXML();
    // GTEST_SKIP leaves the test body at once, so nothing below runs on a machine without the
    // tool.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("search.xml"));
    {
        // The inner block closes the file, and so flushes it, before xmllint opens it by name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes must match the ISO-8859-1 declaration. Nothing is lost in toLatin1 because
        // characters such as € and Ł are already written as character references.
        f.write(xml.toLatin1());
    }
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    // This is also false when the process cannot be started, so the exit code is read only after a
    // completed run.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
    // xmllint re-encoded to UTF-8 must show the same name.
    QProcess dump;
    dump.start(QStringLiteral("xmllint"), {QStringLiteral("--encode"), QStringLiteral("UTF-8"),
                                           QStringLiteral("--xpath"), QStringLiteral("string(/SearchOption/@Name)"), file});
    ASSERT_TRUE(dump.waitForFinished(30000));
    // The apostrophes are still doubled here because the doubling belongs to the stored form and
    // not to XML; an XML reader sees it as plain text, and SetAsXML undoes it. The trim removes
    // the line end that xmllint prints.
    EXPECT_EQ(QString::fromUtf8(dump.readAllStandardOutput()).trimmed(), QStringLiteral("Äpfel ''n'' Birnen € Łódź"));
}

TEST(OrvelaSearchOptions, MissingValuesReadAsTheTypeDefault)
{
    auto o = TOrvelaSearchOptions::Create();
    o->SetAsXML(QStringLiteral("<SearchOption Name=\"x\"><Tags>4,2</Tags></SearchOption>"));
    EXPECT_EQ(o->GetName(), QStringLiteral("x"));
    EXPECT_EQ(Items(o->GetTags().Get()), (std::vector<int>{2, 4}));
    // A missing element gives 0, not the 10240000 that a new object starts with. Reading therefore
    // replaces the defaults even for values that the document does not mention.
    EXPECT_EQ(o->GetFileSize().From, 0);
    EXPECT_EQ(o->GetFileSize().To, 0);
    EXPECT_EQ(o->GetDimensionX().ToX, 0);
    EXPECT_EQ(o->GetOrientation(), 0);
    EXPECT_EQ(o->GetDate().From, 0.0);
    EXPECT_EQ(o->GetDate().To, 0.0);
    EXPECT_EQ(o->GetTagsAll(), WordFalse);
    EXPECT_EQ(o->GetFindAll(), WordFalse);

    // Whitespace of a reformatted document does not matter.
    o->SetAsXML(QStringLiteral("<?xml version=\"1.0\"?>\n<SearchOption>\n  <Orientation>\n    16\n  </Orientation>\n"
                               "  <Folders> 1,2 </Folders>\n</SearchOption>\n"));
    EXPECT_EQ(o->GetOrientation(), 16);
    EXPECT_EQ(Items(o->GetFolders().Get()), (std::vector<int>{1, 2}));
}

TEST(OrvelaSearchOptions, SearchWordWithCommaComesBackAsTwo)
{
    auto o = TOrvelaSearchOptions::Create();
    o->GetSearchWords()->Add(QStringLiteral("Sonne,Mond"));
    auto back = TOrvelaSearchOptions::Create();
    // Words are stored in one comma-separated text and a comma inside a word is not marked, so one
    // word goes in and two come out.
    back->SetAsXML(o->GetAsXML());
    EXPECT_EQ(Strings(back->GetSearchWords().Get()), (QStringList{QStringLiteral("Sonne"), QStringLiteral("Mond")}));
}

TEST(OrvelaSearchOptions, ReadErrorsKeepWhatWasReadBefore)
{
    // One document that cannot be read, with the kind of exception it raises and the state it
    // leaves behind.
    struct Case {
        const char* xml;
        bool xmlError; // else a conversion error
        const char* nameAfter;
        bool sizesRead; // the failure comes after FileSize and Orientation
    };
    // The name is read first, so it survives each conversion error. A bad folder list or criteria
    // value stops the read before the sizes, a bad date after them. Dates are month first, so
    // "31/05/2007" fails on month 31, and "25:00:00" fails on the hour. In "1,,2" the empty item
    // is an error and is not skipped. In the last two rows the text is not well-formed XML, and
    // the name is empty because the object was cleared before parsing.
    const Case cases[] = {
        {"<SearchOption Name=\"n\"><Folders>1,x</Folders></SearchOption>", false, "n", false},
        {"<SearchOption Name=\"n\"><Folders>1,,2</Folders></SearchOption>", false, "n", false},
        {"<SearchOption Name=\"n\" SearchCriteria=\"1.5\"/>", false, "n", false},
        {"<SearchOption Name=\"n\"><Date From=\"31/05/2007\"/></SearchOption>", false, "n", true},
        {"<SearchOption Name=\"n\"><Date From=\"05/31/2007 25:00:00\"/></SearchOption>", false, "n", true},
        {"<SearchOption Name=\"n\">", true, "", false},
        {"", true, "", false},
    };
    for (const Case& c : cases) {
        auto o = TOrvelaSearchOptions::Create();
        o->SetName(QStringLiteral("before"));
        // Neither the zero of a missing value nor the default of 10240000, so old contents that
        // were left in place would show up in the checks.
        o->SetFileSize({5, 6});
        bool xmlError = false, convertError = false;
        try {
            o->SetAsXML(QString::fromLatin1(c.xml));
        } catch (const EXmlError&) {
            xmlError = true;
        } catch (const EConvertError&) {
            convertError = true;
        }
        EXPECT_EQ(xmlError, c.xmlError) << c.xml;
        // Together with the check above, this requires exactly one of the two exceptions; a read
        // that raises nothing fails here.
        EXPECT_EQ(convertError, !c.xmlError) << c.xml;
        EXPECT_EQ(o->GetName(), QString::fromLatin1(c.nameAfter)) << c.xml;
        // Read already: the type's default; not read yet: the defaults of Clear.
        EXPECT_EQ(o->GetFileSize().To, c.sizesRead ? 0 : 10240000) << c.xml;
        EXPECT_EQ(o->GetOrientation(), c.sizesRead ? 0 : orAny) << c.xml;
    }
}

TEST(OrvelaSearchOptions, DateTimesInTheirStoredForm)
{
    struct Case {
        QDateTime when;
        const char* text;
    };
    // Midnight is written without a time, while one second past it brings the full time back. The
    // 1899 row is day 0 with only a fraction, and 29 February 2000 tests a leap day.
    const Case cases[] = {
        {QDateTime(QDate(2007, 5, 31), QTime(14, 5)), "05/31/2007 14:05:00"},
        {QDateTime(QDate(2007, 5, 30), QTime(0, 0)), "05/30/2007"},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1)), "12/30/1899 00:00:01"},
        {QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59)), "02/29/2000 23:59:59"},
    };
    for (const Case& c : cases) {
        // Whole days plus the time as a fraction of the 86400000 milliseconds in a day. For 31 May
        // 2007 14:05 that is 39233 + 50700000 / 86400000, about 39233.5868.
        const TDateTime value = double(QDate(1899, 12, 30).daysTo(c.when.date()))
            + c.when.time().msecsSinceStartOfDay() / 86400000.0;
        auto o = TOrvelaSearchOptions::Create();
        o->SetDate({value, value});
        const XmlDocument doc = XmlDocument::ParseText(o->GetAsXML());
        EXPECT_EQ(doc.Root().FirstChild(QStringLiteral("Date")).Attribute(QStringLiteral("From")),
                  QString::fromLatin1(c.text));
        auto back = TOrvelaSearchOptions::Create();
        back->SetAsXML(o->GetAsXML());
        // The text holds whole seconds, so the value read back may differ by up to half a second.
        EXPECT_NEAR(back->GetDate().From, value, 0.5 / 86400) << c.text;
    }
}

TEST(OrvelaSearchOptions, ClearKeepsIdAndRestoresDefaults)
{
    auto o = TOrvelaSearchOptions::CreateWithId(9);
    o->SetName(QStringLiteral("n"));
    o->GetFolders()->Add(1);
    o->GetSearchWords()->Add(QStringLiteral("w"));
    o->SetOrientation(1);
    o->Clear();
    EXPECT_EQ(o->GetId(), 9);
    EXPECT_EQ(o->GetName(), QString());
    EXPECT_EQ(o->GetFolders()->GetCount(), 0);
    EXPECT_EQ(o->GetSearchWords()->GetCount(), 0);
    EXPECT_EQ(o->GetOrientation(), orAny);
    const TDateTime today = Today();
    // The current day is taken after Clear has run, so the stored date may be one day behind it if
    // midnight falls in between.
    EXPECT_GE(o->GetDate().To, today - 1);
    EXPECT_LE(o->GetDate().To, today);
    EXPECT_EQ(o->GetDate().To - o->GetDate().From, 1.0);
    // The default end date is a whole day, with no time of day in it.
    EXPECT_EQ(o->GetDate().To, std::trunc(o->GetDate().To));
    // The lists keep their kinds: ids sorted, formats unsorted with duplicates.
    o->GetTags()->Add(3);
    o->GetTags()->Add(1);
    o->GetTags()->Add(3);
    // The second 3 is dropped without an error, and the 1 moves to the front.
    EXPECT_EQ(Items(o->GetTags().Get()), (std::vector<int>{1, 3}));
    o->GetFormats()->Add(QStringLiteral("b"));
    o->GetFormats()->Add(QStringLiteral("a"));
    o->GetFormats()->Add(QStringLiteral("B"));
    EXPECT_EQ(o->GetFormats()->GetCount(), 3);
    // The lookup ignores case: "A" finds "a", which sits at index 1 because the order of adding,
    // b, a, B, is kept.
    EXPECT_EQ(o->GetFormats()->IndexOf(QStringLiteral("A")), 1);
}
