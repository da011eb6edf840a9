/*
 * Checks the item tree with its reader and writer through memory streams: bytes are parsed into
 * trees, trees are edited and written back, and xmllint judges written bytes from outside. Read
 * and Write are the common path, and both handle the declaration before the root. Table tests run
 * the same checks over many inputs and put the case name in the trace.
 */
#include "modules/photobook/design/KorXML.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<TKorXMLItem> Read(const QByteArray& bytes)
{
    auto root = TKorXMLItem::Create();
    TMemoryStream s;
    s.WriteBuffer(bytes.constData(), bytes.size());
    // Writing leaves the position at the end; without going back to 0 the reader would find no
    // data.
    s.SetPosition(0);
    TKorXMLReader r(s);
    r.ReadHeader();
    r.ReadRootItem(*root);
    return root;
}

QByteArray Write(const TKorXMLItem& item)
{
    TMemoryStream s;
    TKorXMLWriter w(s);
    w.WriteHeader();
    w.WriteRootItem(item);
    return s.Memory();
}

// Answers false as well when xmllint cannot be started, so the tests need it installed. The folder
// is deleted with dir on return, which is why the process is awaited first.
bool XmllintAccepts(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    // Closing flushes the bytes, which the other process could otherwise miss.
    f.close();
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const char* const Header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

} // namespace

TEST(KorXML, ReadsTheShapesOfElementsAlike)
{
    // Each body stands for the same tree, an a with one childless b, so one set of checks fits
    // all. Text and comments leave no item behind.
    const struct {
        const char* Name;
        const char* Body;
    } cases[] = {
        {"self-closing without attributes", "<a><b/></a>"},
        {"self-closing with attributes", "<a><b x=\"1\"/></a>"},
        {"start and end tag", "<a><b x=\"1\"></b></a>"},
        {"end tag in another case", "<a><b x=\"1\"></B></A>"},
        {"comment between elements", "<a><!-- a > b -- c ---> still --><b x=\"1\"/></a>"},
        {"character data between tags", "<a>lost<b x=\"1\"/>text</a>"},
        {"missing end tag at the end", "<a><b x=\"1\"/>"},
        {"line breaks inside the tag", "<a\n><b\tx=\"1\"\r\n/></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto root = Read(QByteArray(Header) + c.Body);
        EXPECT_EQ(root->GetName(), QStringLiteral("a"));
        ASSERT_EQ(root->GetCount(), 1);
        const TKorXMLItem* b = root->GetItems(0);
        EXPECT_EQ(b->GetName(), QStringLiteral("b"));
        EXPECT_EQ(b->GetCount(), 0);
        EXPECT_EQ(b->IndexOf(root.get()), -1);
        EXPECT_EQ(b->GetParent(), root.get());
        // Compared as std::string, since == on two char pointers would compare addresses. Asking
        // for X where the input has x shows that names ignore case.
        if (std::string(c.Name) != "self-closing without attributes")
            EXPECT_EQ(b->GetProp(QStringLiteral("X")), QStringLiteral("1"));
    }
}

TEST(KorXML, MalformedInputFailsWithInvalidFileFormat)
{
    // A missing end tag at the end of the data is accepted in the test above, but data that ends
    // inside a tag is not. The unclosed tags of the last case therefore fail by their depth alone,
    // one more than MaxDepth.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"no declaration", "<a/>"},
        {"end tag of another element", QByteArray(Header) + "<a><b></c></a>"},
        {"< inside a tag", QByteArray(Header) + "<a <b/>"},
        {"end of data inside a tag", QByteArray(Header) + "<a><b x=\"1"},
        {"end tag for the document's element", QByteArray(Header) + "</a>"},
        {"too deep", QByteArray(Header) + QByteArray("<a>").repeated(TKorXMLReader::MaxDepth + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(testsupport::ErrorOf([&] { Read(c.Bytes); }), QStringLiteral("Invalid file format"));
    }
}

TEST(KorXML, AttributesKeepTheirPlaceAndTheirText)
{
    auto item = TKorXMLItem::Create(QStringLiteral("item"));
    item->SetProp(QStringLiteral("first"), QStringLiteral("1"));
    item->SetProp(QStringLiteral("Title"), QStringLiteral("old"));
    item->SetProp(QStringLiteral("last"), QStringLiteral("3"));
    // The attribute is found without regard to case, keeps its second place and takes the new
    // spelling TITLE.
    item->SetProp(QStringLiteral("TITLE"), QStringLiteral("new"));
    EXPECT_EQ(item->Text, QStringLiteral("first=\"1\" TITLE=\"new\" last=\"3\""));
    // Names match only at the start of an attribute.
    item->SetProp(QStringLiteral("st"), QStringLiteral("x"));
    // A plain search for st=" would hit inside first="1", so this shows that setting st left first
    // alone.
    EXPECT_EQ(item->GetProp(QStringLiteral("first")), QStringLiteral("1"));
    EXPECT_EQ(item->GetProp(QStringLiteral("st")), QStringLiteral("x"));
    EXPECT_EQ(item->GetProp(QStringLiteral("missing")), QString());
    // GetProp answers an empty string for a missing attribute, so PropExists is what tells it from
    // an empty one.
    EXPECT_FALSE(item->PropExists(QStringLiteral("missing")));
    EXPECT_TRUE(item->PropExists(QStringLiteral("Last")));

    const QString tricky = QStringLiteral("a \"quoted\" <tag> & line\nbreak\r\tend");
    item->SetProp(QStringLiteral("v"), tricky);
    // Line breaks and tabs are written as references because an XML parser turns them into blanks
    // when they stand raw in an attribute.
    EXPECT_TRUE(item->Text.contains(QLatin1String("&#34;quoted&#34; &#60;tag&#62; &#38; line&#10;break&#13;&#9;end")));
    EXPECT_EQ(item->GetProp(QStringLiteral("v")), tricky);
}

TEST(KorXML, UnescapesReferencesAndEntities)
{
    // References and known names are decoded; an unknown name, a lone & and a reference without
    // its semicolon stay as they are. &#128512; lies beyond 16 bits and becomes two QChars.
    const struct {
        const char* Raw;
        QString Value;
    } cases[] = {
        {"Tom &amp; Jerry", QStringLiteral("Tom & Jerry")},
        {"&lt;&gt;&apos;&quot;", QStringLiteral("<>'\"")},
        {"&#321;&#243;d&#378;", QStringLiteral("Łódź")},
        {"&#x141;&#xF3;", QStringLiteral("Łó")},
        {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&unknown; &", QStringLiteral("&unknown; &")},
        {"no end &#65", QStringLiteral("no end &#65")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Raw);
        EXPECT_EQ(TKorXMLItem::Unescape(QString::fromLatin1(c.Raw)), c.Value);
    }
    // Closed by a semicolon but not a number, so it throws and is not kept as text.
    EXPECT_THROW(TKorXMLItem::Unescape(QStringLiteral("&#12a;")), EConvertError);
}

// Written documents are ISO-8859-1 that every XML reader takes, and nothing is lost.
TEST(KorXML, TitlesRoundTripThroughWriterReaderAndXmllint)
{
    const QString titles[] = {QStringLiteral("Tom & Jerry"), QStringLiteral("Łódź"), QStringLiteral("Grüße <\"x\">"),
                              QString::fromUtf8("\xF0\x9F\x98\x80 Emoji"), QStringLiteral("Zeile\nZwei")};
    auto root = TKorXMLItem::Create(QStringLiteral("pressentation"));
    for (const QString& t : titles)
        root->Add()->SetName(QStringLiteral("item")), root->GetItems(root->GetCount() - 1)->SetProp(QStringLiteral("title"), t);
    const QByteArray bytes = Write(*root);
    EXPECT_TRUE(bytes.startsWith(Header));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(bytes.contains("Tom &#38; Jerry"));
    // ISO-8859-1 has ó, which may be a reference or the byte F3, but not Ł, which needs its
    // reference. The literal is split after F3 because the d would be read as a further hex digit.
    EXPECT_TRUE(bytes.contains("&#321;&#243;d&#378;") || bytes.contains("&#321;\xF3" "d&#378;"));
    EXPECT_TRUE(XmllintAccepts(bytes)) << bytes.constData();
    auto back = Read(bytes);
    ASSERT_EQ(back->GetCount(), int(std::size(titles)));
    for (int i = 0; i < back->GetCount(); ++i)
        EXPECT_EQ(back->GetItems(i)->GetProp(QStringLiteral("title")), titles[i]);
    EXPECT_EQ(Write(*back), bytes);
}

TEST(KorXML, TreeOperations)
{
    auto root = TKorXMLItem::Create(QStringLiteral("root"));
    TKorXMLItem* a = root->Add();
    a->SetName(QStringLiteral("A"));
    // FindItem adds an item when none matches, hence the count of 2; Find only looks and answers
    // -1.
    TKorXMLItem* b = root->FindItem(QStringLiteral("b"));
    EXPECT_EQ(root->GetCount(), 2);
    EXPECT_EQ(root->FindItem(QStringLiteral("a")), a);
    EXPECT_EQ(root->Find(QStringLiteral("B")), 1);
    EXPECT_EQ(root->Find(QStringLiteral("c")), -1);
    EXPECT_EQ(b->Root(), root.get());

    // Re-adding an own child moves it to the end; inserting puts it in place.
    root->AddItem(root->ItemPtr(0));
    // The children went from a, b to b, a, and InsertItem below restores a, b. The count shows
    // that a move leaves no second entry.
    EXPECT_EQ(root->GetItems(1), a);
    EXPECT_EQ(root->GetCount(), 2);
    root->InsertItem(0, root->ItemPtr(1));
    EXPECT_EQ(root->GetItems(0), a);

    // Moving between parents.
    auto other = TKorXMLItem::Create(QStringLiteral("other"));
    other->AddItem(root->ItemPtr(1));
    EXPECT_EQ(root->GetCount(), 1);
    EXPECT_EQ(other->GetItems(0)->GetParent(), other.get());

    auto copy = TKorXMLItem::Create();
    root->Text = QStringLiteral(" x=\"1\"");
    a->Add()->SetName(QStringLiteral("deep"));
    copy->Assign(root.get());
    EXPECT_EQ(KorXMLToText(*copy, false), KorXMLToText(*root, false));
    EXPECT_EQ(KorXMLToText(*copy, false), QStringLiteral("<root x=\"1\"><A><deep/></A></root>"));

    // Trees of any depth are written and freed without recursion.
    auto deep = TKorXMLItem::Create(QStringLiteral("d"));
    // Moves down with every Add, so the items nest 200000 deep and do not lie side by side.
    TKorXMLItem* at = deep.get();
    for (int i = 0; i < 200000; ++i)
        at = at->Add();
    EXPECT_GT(KorXMLToText(*deep, false).size(), 200000);
    deep.reset();
    root->Clear();
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(root->IndexOf(a), -1);
}

TEST(KorXML, ReadsTagsLongerThanTheBufferAndUtf8Declarations)
{
    const QByteArray longValue(100000, 'v');
    auto root = Read(QByteArray(Header) + "<a x=\"" + longValue + "\"/>");
    EXPECT_EQ(root->GetProp(QStringLiteral("x")).size(), longValue.size());
    // The declaration decides the decoding: the seven bytes of the value give four letters, where
    // ISO-8859-1 would give seven characters.
    auto utf8 = Read("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"Łódź\"/>");
    EXPECT_EQ(utf8->GetProp(QStringLiteral("t")), QStringLiteral("Łódź"));
}
