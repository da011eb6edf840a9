/*
 * Drives the XML binding at two levels: XmlDocument and XmlElement handles directly, then the
 * interface nodes and collections over the same DOM. Documents are built or parsed in memory and
 * checked through look-ups, serialised text and node object identity. The last test shares one
 * document between threads, and its results are compared only after all of them have joined.
 */
#include "platform/xml/XmlBinding.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

using platform::xml::EXmlError;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

// Runs the call and hands back the message of the Exception it raised. An empty string means that
// nothing was thrown, so comparing with an expected text also proves the throw.
QString ErrorOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

// A default namespace declared on the root reaches every element added below it, and
// look-ups stay within the parent's namespace.
TEST(XmlBinding, DefaultNamespaceIsInherited)
{
    XmlDocument Doc;
    XmlElement Root = Doc.CreateRoot(QStringLiteral("Map"), QStringLiteral("urn:maps"));
    XmlElement Child = Root.AppendChild(QStringLiteral("Part"));
    // Head is added after Part but must stand before it; the FirstChild and NextSibling checks
    // below depend on that order.
    XmlElement First = Root.InsertChildBefore(QStringLiteral("Head"), Child);
    Child.AppendChild(QStringLiteral("Leaf"));
    EXPECT_EQ(Child.NamespaceUri(), QStringLiteral("urn:maps"));
    EXPECT_EQ(Root.FirstChild().Name(), QStringLiteral("Head"));
    EXPECT_EQ(First.NextSibling(), Child);

    XmlWriteOptions NoDeclaredEncoding;
    NoDeclaredEncoding.DeclareEncoding = false;
    NoDeclaredEncoding.Indent = false;
    Child.SetAttribute(QStringLiteral("Name"), QStringLiteral("Stra\u00dfe"));
    const QByteArray Bytes = Doc.Save(NoDeclaredEncoding);
    // The bytes are UTF-8 although the declaration names no encoding: ß is C3 9F. The literal is
    // split after \x9f because the following e is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(Bytes, QByteArray("<?xml version=\"1.0\"?>\n<Map xmlns=\"urn:maps\"><Head/><Part Name=\"Stra\xc3\x9f"
                                "e\"><Leaf/></Part></Map>\n"));
    // A single element's text leaves out the inherited xmlns and holds ß as one character, where
    // the saved document holds two bytes.
    EXPECT_EQ(Child.Xml(false), QStringLiteral("<Part Name=\"Stra\u00dfe\"><Leaf/></Part>"));

    // Three children share the local name Part. The first redeclares the default namespace and
    // drops out; the third uses a prefix bound to urn:maps and counts, as the URI decides and not
    // the prefix. That leaves n=2 and n=3.
    const XmlDocument Mixed = XmlDocument::ParseText(QStringLiteral(
        "<Map xmlns=\"urn:maps\"><Part xmlns=\"urn:other\" n=\"1\"/><Part n=\"2\"/><x:Part xmlns:x=\"urn:maps\" n=\"3\"/></Map>"));
    const QList<XmlElement> Parts = Mixed.Root().ChildrenInOwnNamespace(QStringLiteral("Part"));
    ASSERT_EQ(Parts.size(), 2);
    EXPECT_EQ(Parts[0].Attribute(QStringLiteral("n")), QStringLiteral("2"));
    EXPECT_EQ(Parts[1].Attribute(QStringLiteral("n")), QStringLiteral("3"));
    EXPECT_EQ(Mixed.Root().FirstChildInOwnNamespace(QStringLiteral("Part")), Parts[0]);
}

// Once elements carry slots, removed ones stay readable until the document ends.
TEST(XmlBinding, RemovedSlottedElementsStayValid)
{
    XmlDocument Doc = XmlDocument::Create(QStringLiteral("Root"));
    XmlElement A = Doc.Root().AppendChild(QStringLiteral("A"));
    XmlElement B = A.AppendChild(QStringLiteral("B"));
    B.SetAttribute(QStringLiteral("v"), QStringLiteral("kept"));
    int Marker = 0;
    B.SetSlot(&Marker);
    // Taken before the removal, since the check is that the counter changes, not what value it
    // has.
    const quint64 Before = Doc.Root().ChildrenGeneration();
    XmlElement Removed = A;
    Removed.Remove();
    EXPECT_NE(Doc.Root().ChildrenGeneration(), Before);
    EXPECT_EQ(B.Attribute(QStringLiteral("v")), QStringLiteral("kept"));
    EXPECT_EQ(B.Slot(), &Marker);
    EXPECT_TRUE(Doc.Root().Children().isEmpty());
    // A second root replaces the first, and B, which hung below the old tree, must still answer
    // its name.
    Doc.CreateRoot(QStringLiteral("Other"));
    EXPECT_EQ(B.Name(), QStringLiteral("B"));
    EXPECT_EQ(Doc.Root().AttributeOrAdd(QStringLiteral("x")), QString());
    EXPECT_TRUE(Doc.Root().HasAttribute(QStringLiteral("x")));
    // B is no child of the new root, so it cannot mark an insertion point there.
    EXPECT_THROW(Doc.Root().InsertChildBefore(QStringLiteral("C"), B), EXmlError);
}

// The generic node operations: automatic creation, Null for empty values, lists, and
// the one reference count of a document.
TEST(XmlBinding, GenericNodesAndLists)
{
    const ComPtr<IXMLDocument> Doc = LoadXMLData(QStringLiteral("<Root a=\"\"><Item>1</Item><Other/><Item/></Root>"));
    const ComPtr<IXMLNode> Root = Doc->GetDocumentElement();
    // Asking twice must give the same node object, not two wrappers of one element.
    EXPECT_EQ(Root.Get(), Doc->GetDocumentElement().Get());
    EXPECT_TRUE(Root->GetAttribute(QStringLiteral("a")).IsNull());
    EXPECT_TRUE(Root->GetAttribute(QStringLiteral("missing")).IsNull());
    EXPECT_FALSE(Root->HasAttribute(QStringLiteral("missing")));
    EXPECT_EQ(Root->GetChildNode(QStringLiteral("Item"))->GetNodeValue().AsString(), QStringLiteral("1"));
    // Looking up an absent child creates it at the end of the parent under the default options.
    // New is therefore the last child, and its value is Null as it has no text.
    const ComPtr<IXMLNode> Added = Root->GetChildNode(QStringLiteral("New"));
    EXPECT_EQ(Root->GetDOMElement().Children().last(), Added->GetDOMElement());
    EXPECT_TRUE(Added->GetNodeValue().IsNull());
    Root->SetAttribute(QStringLiteral("b"), Variant(int64_t(-12)));
    EXPECT_EQ(Root->GetDOMElement().Attribute(QStringLiteral("b")), QStringLiteral("-12"));
    // Assigning Null takes the attribute away instead of storing an empty one.
    Root->SetAttribute(QStringLiteral("b"), Variant::Null());
    EXPECT_FALSE(Root->HasAttribute(QStringLiteral("b")));

    // These options replace the default ones, so the look-up that created New above now raises for
    // Absent.
    Doc->SetOptions(doNodeAutoIndent);
    EXPECT_EQ(ErrorOf([&] { Root->GetChildNode(QStringLiteral("Absent")); }), QStringLiteral("Node 'Absent' not found"));

    auto* Parent = static_cast<TXMLPlainNode*>(Root.Get());
    TXMLNodeCollectionImpl<IXMLNodeCollection> Items(Parent, QStringLiteral("Item"), XMLNodeClassOf<TXMLPlainNode>);
    EXPECT_EQ(Items.GetCount(), 2);
    EXPECT_EQ(Items.GetNode(0).Get(), Root->GetChildNode(QStringLiteral("Item")).Get());
    EXPECT_EQ(ErrorOf([&] { Items.GetNode(2); }), QStringLiteral("List index out of bounds (2)"));
    Root->GetDOMElement().AppendChild(QStringLiteral("Item")); // a DOM edit the list sees
    EXPECT_EQ(Items.GetCount(), 3);
    // New is a child of the root but not an Item, so the list reports -1 and removes nothing.
    EXPECT_EQ(Items.Remove(Added.Get()), -1);
    Items.Delete(0);
    EXPECT_EQ(Items.GetCount(), 2);
    Items.Clear();
    EXPECT_EQ(Items.GetCount(), 0);
    // The root held Item, Other, Item, New and the appended Item. Delete took one Item and Clear
    // the other two, so 5 - 3 = 2 remain.
    EXPECT_EQ(Root->GetDOMElement().Children().size(), 2); // Other and New
}

// Threads that share a document may look up the same absent children and attributes at
// once: each is added once, every thread gets the one node object of each element, and
// lists and serialisation running beside them see a whole document.
TEST(XmlBinding, ConcurrentLookUpsAddEachNodeOnce)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 12;
    const auto Name = [](const char* Prefix, int i) { return QString::fromLatin1(Prefix) + QString::number(i); };
    // Each round parses a fresh document, because the names are absent only once; repeating gives
    // the threads many chances to collide.
    for (int Round = 0; Round < 200; ++Round) {
        const ComPtr<IXMLDocument> Doc = LoadXMLData(QStringLiteral("<Root><Item/><Item/></Root>"));
        auto* Root = static_cast<TXMLPlainNode*>(Doc->GetDocumentElement().Get());
        TXMLNodeCollectionImpl<IXMLNodeCollection> Items(Root, QStringLiteral("Item"), XMLNodeClassOf<TXMLPlainNode>);
        // Holds the threads until all four have arrived, so that their first look-ups fall
        // together.
        std::latch Start(kThreads);
        // Each thread writes only its own element of Seen and Errors, so neither needs a lock; the
        // main thread reads them after the joins.
        std::vector<std::vector<TXMLNode*>> Seen(kThreads);
        std::vector<QString> Errors(kThreads);
        std::vector<std::thread> Threads;
        for (int t = 0; t < kThreads; ++t)
            Threads.emplace_back([&, t] {
                Start.arrive_and_wait();
                // An exception leaving a thread function would end the process, so it is kept as
                // text and asserted later.
                try {
                    for (int i = 0; i < kNames; ++i) {
                        TXMLNode* Child = Root->ChildNode(Name("C", i));
                        Seen[size_t(t)].push_back(Child);
                        Seen[size_t(t)].push_back(Child->ChildNode(QStringLiteral("Leaf")));
                        if (!Child->AttributeNodeValue(Name("a", i)).IsNull())
                            Errors[size_t(t)] = QStringLiteral("a value where none was");
                        Root->AttributeNodeValue(Name("r", i));
                        // The children added meanwhile are named C and not Item, so the count
                        // stays 2 and the index alternates between 0 and 1.
                        Seen[size_t(t)].push_back(Items.Node(i % Items.Count()));
                        if (t == 0)
                            Doc->GetXML();
                    }
                } catch (const Exception& E) {
                    Errors[size_t(t)] = E.Message();
                }
            });
        // The joins come before any ASSERT, which returns from the test at once; destroying a
        // thread still joinable would terminate the program.
        for (std::thread& T : Threads)
            T.join();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(Errors[size_t(t)], QString()) << "round " << Round;
            // Three pointers per name, 36 per thread, must agree in value and order, which shows
            // that no thread got a node object of its own.
            ASSERT_EQ(Seen[size_t(t)], Seen[0]) << "round " << Round;
        }
        const QList<XmlElement> Children = Root->Element().Children();
        ASSERT_EQ(Children.size(), 2 + kNames) << "round " << Round;
        ASSERT_EQ(Root->Element().AttributeNames().size(), kNames) << "round " << Round;
        for (int i = 0; i < kNames; ++i) {
            // Every thread asks for C0 before C1 and so on, so the additions follow the numbers
            // behind the two Items: C0 is at index 2, C11 at 13.
            const XmlElement Child = Children[2 + i];
            ASSERT_EQ(Child.Name(), Name("C", i)) << "round " << Round;
            ASSERT_EQ(Child.Children().size(), 1) << "round " << Round;
            ASSERT_EQ(Child.AttributeNames(), QStringList{Name("a", i)}) << "round " << Round;
        }
    }
}
