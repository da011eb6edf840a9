/*
 * Checks how Guid values turn into text and back, and how they compare. The literal is parsed at
 * compile time, while Parse handles text at run time and yields a result that tests false when the
 * text is malformed.
 */
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <QSet>
#include <unordered_set>

TEST(Guid, ParseAndFormat)
{
    constexpr Guid g = "{6f32738b-084c-4392-ad20-8986a9a0c292}"_guid;
    EXPECT_EQ(g.ToString(), QStringLiteral("{6F32738B-084C-4392-AD20-8986A9A0C292}"));
    // Surrounding spaces and missing braces are accepted, but the braces come as a pair and the
    // dashes are required.
    EXPECT_EQ(Guid::Parse(QStringLiteral(" 6F32738B-084C-4392-AD20-8986A9A0C292 ")), g);
    EXPECT_EQ(Guid::Parse(g.ToString()), g);
    for (const char* bad : {"", "{6F32738B-084C-4392-AD20-8986A9A0C29}", "{6F32738B-084C-4392-AD20-8986A9A0C29Z}",
                            "6F32738B084C4392AD208986A9A0C292", "{6F32738B-084C-4392-AD20-8986A9A0C292",
                            "(6F32738B-084C-4392-AD20-8986A9A0C292)"})
        EXPECT_FALSE(Guid::Parse(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(GUID_NULL.IsNull());
    EXPECT_EQ(GUID_NULL.ToString(), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

TEST(Guid, CompareAndHash)
{
    const Guid a = "{00000001-0000-0000-C000-000000000046}"_guid;
    const Guid b = "{00000001-0000-0000-C000-000000000047}"_guid;
    EXPECT_NE(a, b);
    // Only the last byte differs, 46 against 47, so the order must reach the end of Data4.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    QSet<Guid> qset{a, b, a};
    EXPECT_EQ(qset.size(), 2);
    std::unordered_set<Guid> set;
    for (int i = 0; i < 100; ++i)
        set.insert(Guid::Create());
    EXPECT_EQ(set.size(), 100u);
    const Guid v4 = Guid::Create();
    // The top four bits of Data3 carry the version, the top two of Data4[0] the variant.
    EXPECT_EQ(v4.Data3 >> 12, 4);
    EXPECT_EQ(v4.Data4[0] & 0xC0, 0x80);
    EXPECT_EQ(Guid::Parse(v4.ToString()), v4);
}
