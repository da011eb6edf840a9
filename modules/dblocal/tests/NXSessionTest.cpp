/*
 * Checks how search conditions become SQL text with named parameters, how database values and
 * variants convert into each other, and where the session timeout comes from. AppendCondition adds
 * lines that end in AND and keeps the values apart from the text, TrimConditionTail removes the
 * connector left over at the end, and ApplyTo hands the result to a query. The first tests look at
 * these pieces without a database, and the last one runs them together against an album.
 */
#include "AlbumFixture.h"

#include "modules/dblocal/NXSession.h"

TEST(NXSessionTest, ConditionsNameParametersAndCarryTheirValues)
{
    // The bounds are inclusive: 0 to 2 holds three ids, and 0 to -1 in the table below makes an
    // empty array.
    SafeArray ids = SafeArray::Create1(VT_I4, 0, 2);
    ids.Put({0}, Variant(int32_t(3)));
    ids.Put({1}, Variant(int32_t(5)));
    ids.Put({2}, Variant(int32_t(8)));
    // An unassigned value adds no condition, while Null asks for rows without a value, which
    // covers NULL as well as 0 or empty text. Truth values are the exception and match NULL alone.
    // An empty id array also adds nothing, so it does not narrow the result.
    struct Case {
        const char* what;
        Variant value;
        const char* field;
        int kind;
        QStringList lines;
        QList<platform::sql::Value> params;
    } cases[] = {
        {"unassigned", Variant(), "Parent", vkId, {}, {}},
        {"null id", Variant::Null(), "Parent", vkId, {"(Parent IS NULL OR Parent = 0) AND"}, {}},
        {"null ids", Variant::Null(), "ID", vkIdArray, {"(ID IS NULL OR ID = 0) AND"}, {}},
        {"null text", Variant::Null(), "Name", vkText, {"(Name IS NULL OR Name = '') AND"}, {}},
        {"null guid", Variant::Null(), "UUID", vkGuidText, {"(UUID IS NULL OR UUID = '') AND"}, {}},
        {"null truth", Variant::Null(), "Marked", vkBoolean, {"(Marked IS NULL) AND"}, {}},
        {"id", Variant(int32_t(7)), "ID", vkId, {"ID = :c1 AND"}, {7}},
        {"ids", Variant(ids), "ID", vkIdArray, {"ID IN (:c1,:c2,:c3) AND"}, {3, 5, 8}},
        {"no ids", Variant(SafeArray::Create1(VT_I4, 0, -1)), "ID", vkIdArray, {}, {}},
        {"apostrophe", Variant("O'Brien"), "Name", vkText, {"Name = :c1 AND"}, {QStringLiteral("O'Brien")}},
        {"guid", Variant("{AB}"), "UUID", vkGuidText, {"UUID = :c1 AND"}, {QStringLiteral("{AB}")}},
        {"truth", Variant(true), "Flag_Archive", vkBoolean, {"Flag_Archive = :c1 AND"}, {1}},
    };
    for (const Case& c : cases) {
        // Fresh lines for each case, so the parameter names start at :c1 again.
        TSqlLines lines;
        AppendCondition(lines, c.value, QString::fromUtf8(c.field), c.kind);
        EXPECT_EQ(lines.Lines, c.lines) << c.what;
        QList<platform::sql::Value> params;
        for (const auto& p : lines.Params)
            params << p.second;
        EXPECT_EQ(params, c.params) << c.what;
    }
    TSqlLines lines;
    // A negative id must raise an exception and not end up as a condition that finds nothing.
    try {
        AppendCondition(lines, Variant(int32_t(-1)), QStringLiteral("ID"), vkId);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Internal: Negative IDs not allowed."));
    }

    // Three calls leave two parameters: the unassigned value adds none, Null is compared as 0 and
    // the number 3 as 1.
    TSqlLines flags;
    AppendArchiveFlagCondition(flags, Variant());
    AppendArchiveFlagCondition(flags, Variant::Null());
    AppendArchiveFlagCondition(flags, Variant(int32_t(3)));
    ASSERT_EQ(flags.Params.size(), 2);
    EXPECT_EQ(flags.Params[0].second, platform::sql::Value(0));
    EXPECT_EQ(flags.Params[1].second, platform::sql::Value(1));
}

TEST(NXSessionTest, TrimConditionTailDropsDanglingConnectors)
{
    struct Case {
        QStringList in, out;
    } cases[] = {
        {{}, {}},
        {{"SELECT * FROM Folders f WHERE", "f.Parent = :c1 AND"}, {"SELECT * FROM Folders f WHERE", "f.Parent = :c1 "}},
        {{"SELECT * FROM Folders f WHERE"}, {"SELECT * FROM Folders f "}},
        {{"ORDER BY f.Name"}, {"ORDER BY f.Name"}},
    };
    for (const Case& c : cases) {
        // The function works in place, so it gets a copy of the constant case. Only the connector
        // is cut and the blank before it stays. The WHERE of the first line survives when a
        // condition follows it.
        QStringList l = c.in;
        TrimConditionTail(l);
        EXPECT_EQ(l, c.out);
    }
}

TEST(NXSessionTest, FieldValuesBecomeVariants)
{
    EXPECT_TRUE(FieldToVariant(platform::sql::Value()).IsNull());
    // A null string counts as a database NULL, not as empty text.
    EXPECT_TRUE(FieldToVariant(platform::sql::Value(QString())).IsNull());
    EXPECT_EQ(FieldToVariant(platform::sql::Value(QStringLiteral("Reise"))).AsString(), QStringLiteral("Reise"));
    EXPECT_EQ(FieldToVariant(platform::sql::Value(12)).AsString(), QStringLiteral("12"));
    EXPECT_TRUE(VariantToSqlValue(Variant()).IsNull());
    EXPECT_EQ(VariantToSqlValue(Variant(true)), platform::sql::Value(1));
    // Dates are stored as a day number whose fraction is the time of day, so 2.5 passes through
    // unchanged.
    EXPECT_EQ(VariantToSqlValue(Variant::FromDate(2.5)), platform::sql::Value(2.5));
    EXPECT_EQ(VariantToSqlValue(Variant("x")), platform::sql::Value(QStringLiteral("x")));
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F to share
// one.
class NXSessionAlbumTest : public AlbumFixture {};

TEST_F(NXSessionAlbumTest, TimeoutComesFromTheInstallationSettings)
{
    // The setting is in seconds and the result in milliseconds, so 5 gives 5000. Removing first
    // the value and then the whole key covers both ways the setting can be absent, and each falls
    // back to 20000.
    SetTimeout(5);
    EXPECT_EQ(NXSessionTimeoutMs(), 5000);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Databases\\Nexus"), false));
    reg.DeleteValue(QStringLiteral("Timeout"));
    reg.CloseKey();
    EXPECT_EQ(NXSessionTimeoutMs(), 20000);
    reg.DeleteKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Databases\\Nexus"));
    EXPECT_EQ(NXSessionTimeoutMs(), 20000);
}

TEST_F(NXSessionAlbumTest, ConditionsRunAgainstTheAlbum)
{
    const QString file = NewAlbum();
    auto s = Open(file);
    // One folder has parent 0, one NULL and one a real parent, so that the search for Null can be
    // seen to find the first two and skip the third.
    s->Db().Execute(QStringLiteral("INSERT INTO Folders (UUID, Name, Parent) VALUES ('{1}', 'O''Brien', 0), "
                                   "('{2}', 'Reise', NULL), ('{3}', 'Reise', 1)"));
    auto names = [&](const QList<std::tuple<Variant, QString, int>>& conditions) {
        TSqlLines sql;
        sql.Add(QStringLiteral("SELECT f.UUID FROM Folders f WHERE"));
        for (const auto& [value, field, kind] : conditions)
            AppendCondition(sql, value, field, kind);
        // Must come before ORDER BY is added, since only the end of the list is trimmed. With no
        // conditions at all it removes the WHERE, which is why the last check gets every folder.
        TrimConditionTail(sql);
        sql.Add(QStringLiteral("ORDER BY f.ID"));
        platform::sql::Query q(s->Db());
        sql.ApplyTo(q);
        QStringList out;
        for (q.Open(); !q.Eof(); q.Next())
            out << q.AsString(QStringLiteral("UUID"));
        return out;
    };
    EXPECT_EQ(names({{Variant("O'Brien"), "f.Name", vkText}}), QStringList{"{1}"});
    EXPECT_EQ(names({{Variant::Null(), "f.Parent", vkId}}), (QStringList{"{1}", "{2}"}));
    EXPECT_EQ(names({{Variant("Reise"), "f.Name", vkText}, {Variant(int32_t(1)), "f.Parent", vkId}}), QStringList{"{3}"});
    // The whole text is bound as one name, and no folder has it. Pasted into the statement, it
    // would have matched every row.
    EXPECT_EQ(names({{Variant("x' OR '1'='1"), "f.Name", vkText}}), QStringList());
    EXPECT_EQ(names({}), (QStringList{"{1}", "{2}", "{3}"}));
}
