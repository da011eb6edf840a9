/*
 * Checks how errors travel to the user: RunOrvelaOperation runs a body, shows the text of what it
 * throws through the client or, without one, through the fallback, and then throws EAbort so that
 * outer levels stay quiet. Further tests pin the texts for invalid names, the numbering that makes
 * a name unique, and the interface identifiers and constants that other code relies on.
 */
#include "model/OrvelaErrors.h"
#include "model/OrvelaIntf.h"
#include "model/tests/support/FakeHost.h"
#include "platform/com/ComObject.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>
#include <stdexcept>

using testsupport::ErrorOf;

TEST(OrvelaErrors, ShownOnceThenTheSilentAbort)
{
    ComPtr<TFakeClient> client(new TFakeClient());
    // One thrown error and the texts the client should have shown for it, in order; an empty list
    // means that nothing may be shown.
    struct Case {
        const char* what;
        std::function<void()> body;
        QStringList shown;
    };
    const Case cases[] = {
        {"own error", [] { throw Exception(QString::fromLatin1(SAlbumReadOnly)); },
         {QStringLiteral("Photoalbum is read-only.")}},
        {"standard error", [] { throw std::runtime_error("disk full"); }, {QStringLiteral("disk full")}},
        {"silent abort passes", [] { throw EAbort(); }, {}},
        // An operation that calls another one sees its silent abort and shows nothing more.
        {"nested", [&] { RunOrvelaOperation(client.Get(), [] { throw Exception(QStringLiteral("inner")); }); },
         {QStringLiteral("inner")}},
    };
    // The cases share one client, so its list of shown texts is emptied before each.
    for (const Case& c : cases) {
        client->Shown.clear();
        bool aborted = false;
        try {
            RunOrvelaOperation(client.Get(), c.body);
        } catch (const EAbort& e) {
            // The flag catches a body whose error was swallowed, because then no handler would run
            // at all. The abort carries no text, as the message has already been shown.
            aborted = true;
            EXPECT_TRUE(e.Message().isEmpty());
        }
        EXPECT_TRUE(aborted) << c.what;
        EXPECT_EQ(client->Shown, c.shown) << c.what;
    }
    // Without an error the body's result comes back unchanged.
    EXPECT_EQ(RunOrvelaOperation(client.Get(), [] { return 5; }), 5);
}

TEST(OrvelaErrors, WithoutClientTheFallbackShows)
{
    QStringList shown;
    // The fallback is global and this one refers to a local list, so it has to be taken out again
    // before the test returns.
    SetErrorFallback([&](const QString& text) { shown.append(text); });
    EXPECT_THROW(RunOrvelaOperation(nullptr, [] { throw Exception(QStringLiteral("no client")); }), EAbort);
    SetErrorFallback(nullptr);
    EXPECT_EQ(shown, QStringList{QStringLiteral("no client")});
}

TEST(OrvelaErrors, NameTexts)
{
    // The messages show the name in upper case, whatever the caller's spelling.
    EXPECT_EQ(ErrorOf([] { RaiseInvalidAttributeName(QStringLiteral("Keywords")); }),
              QStringLiteral("Invalid attribute name: KEYWORDS"));
    EXPECT_EQ(ErrorOf([] { RaiseInvalidOptionName(QStringLiteral("privateUse")); }),
              QStringLiteral("Invalid option name: PRIVATEUSE"));
    EXPECT_EQ(NormalizeName(QStringLiteral("name")), NormalizeName(QStringLiteral("Name")));
}

TEST(OrvelaErrors, UniqueNames)
{
    const QStringList siblings = {QStringLiteral("Trip"), QStringLiteral("Trip (2)"), QStringLiteral("Other (2)")};
    auto taken = [&](const QString& n) { return siblings.contains(n); };
    // "Trip" and "Trip (2)" are taken, so counting goes on to 3. "Other" is free and stays as it
    // is, even though "Other (2)" exists.
    EXPECT_EQ(MakeUniqueName(QStringLiteral("Trip"), taken), QStringLiteral("Trip (3)"));
    EXPECT_EQ(MakeUniqueName(QStringLiteral("Other"), taken), QStringLiteral("Other"));
    // An existing number is not counted up: the whole name is the base, and "Trip (2)" gets a
    // suffix of its own.
    EXPECT_EQ(MakeUniqueName(QStringLiteral("Trip (2)"), taken), QStringLiteral("Trip (2) (2)"));
    // An empty name comes back at once; with a check that calls every name taken, a search for a
    // free one would never end.
    EXPECT_EQ(MakeUniqueName(QString(), [](const QString&) { return true; }), QString());
}

TEST(OrvelaIntf, InterfaceIdentifiersAreDistinct)
{
    // A new interface has to be added to this list by hand to be covered.
    const Guid ids[] = {
        IOrvelaDbModule::IID, IOrvelaDatabase::IID, IOrvelaPictures::IID, IOrvelaPicture::IID,
        IOrvelaFolders::IID, IOrvelaFolder::IID, IOrvelaTags::IID, IOrvelaTag::IID, IOrvelaRoutes::IID,
        IOrvelaRoute::IID, IOrvelaWaypoints::IID, IOrvelaProjects::IID, IOrvelaProject::IID, IOrvelaMaps::IID,
        IOrvelaMap::IID, IOrvelaMedia::IID, IOrvelaMedium::IID, IOrvelaCompositions::IID, IOrvelaComposition::IID,
        IOrvelaCompositionItem::IID, IOrvelaSavedSearches::IID, IOrvelaServer::IID, IOrvelaAlbums::IID,
        IOrvelaAlbum::IID, IOrvelaTrustee::IID, IOrvelaTrustees::IID, IOrvelaUser::IID, IOrvelaUsers::IID,
        IOrvelaUserGroup::IID, IOrvelaUserGroups::IID, IOrvelaFilter::IID, IOrvelaSortOptions::IID,
        IOrvelaSearchOptions::IID, IOrvelaClient::IID, IOrvelaUndo::IID, IOrvelaIntList::IID,
        IOrvelaFloatList::IID, IOrvelaStringList::IID, IOrvelaDateTimeList::IID,
    };
    // The set drops equal identifiers, so a copied one makes its size fall short of the array's.
    QSet<QString> seen;
    for (const Guid& g : ids)
        seen.insert(g.ToString());
    EXPECT_EQ(seen.size(), qsizetype(std::size(ids)));
    EXPECT_EQ(IOrvelaDatabase::IID.ToString(), QStringLiteral("{5F3737D6-2BA7-49AA-A214-B0D09982D715}"));
    EXPECT_EQ(IOrvelaIntList::IID.ToString(), QStringLiteral("{C4529A0F-39CB-46E7-82A1-345D3C56E044}"));
    EXPECT_EQ(dbcLocalAlbum, 0x170);
    // True is -1, all 16 bits set, as COM defines it; comparing a WordBool with 1 would fail.
    EXPECT_EQ(WordTrue, int16_t(-1));
}
