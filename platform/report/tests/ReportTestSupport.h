/*
 * Lets report tests run without a database: datasets walk over rows held in vectors, and small
 * builders put bands and memos on pages. Open, First and Next share one cursor, and master values
 * narrow the rows on which that cursor stops. Fields must be filled before master values are set,
 * because the names are turned into column indexes at that moment. The registry creates empty
 * datasets by class name, while FillItems loads rows into datasets the test already holds. The
 * schema check stands apart and hands a temporary file to an external xmllint process.
 */
#pragma once
// Datasets of rows in memory for the engine's tests, and a registry that knows them as
// template classes ("TTestTable", "TTestQuery").

#include "platform/report/Report.h"
#include "platform/rtl/BuildInfo.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

#include <ostream>

// Readable texts in the failures of tests.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace reporttest {

using namespace platform::report;

// Rows in memory; a master link keeps the rows whose fields equal the master's values.
template <class Base>
class MemoryRows : public Base {
public:
    explicit MemoryRows(const QString& className) : Base(className) {}

    QStringList Fields;
    std::vector<std::vector<Variant>> Rows;
    // Counts the calls of Open, so a test can tell how often the engine opened the dataset.
    int Opens = 0;

    void Open() override
    {
        ++Opens;
        active_ = true;
        First();
    }
    void Close() override { active_ = false; }
    bool Active() const override { return active_; }
    void First() override
    {
        // Starting before the first row lets Next do the filtering, so First also skips leading
        // rows that don't match the master.
        pos_ = -1;
        Next();
    }
    void Next() override
    {
        ++pos_;
        while (pos_ < int(Rows.size()) && !Matches(Rows[size_t(pos_)]))
            ++pos_;
    }
    bool Eof() const override { return !active_ || pos_ >= int(Rows.size()); }
    int FieldCount() const override { return int(Fields.size()); }
    QString FieldName(int index) const override { return Fields.at(index); }
    Variant Value(const QString& field) const override
    {
        const int i = IndexOf(field);
        // An unknown field throws even past the end, where a known field gives Null.
        if (i < 0)
            throw EReportError(QStringLiteral("Field \"%1\" not found").arg(field));
        // Each row needs a value for every entry in Fields, since the column index is used on the
        // row unchecked.
        return Eof() ? Variant::Null() : Rows[size_t(pos_)][size_t(i)];
    }
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>& values) override
    {
        // Replaces the earlier filter as a whole. Names that aren't in Fields are dropped and so
        // don't filter, and an open dataset goes back to its first matching row.
        master_.clear();
        for (const auto& [field, value] : values)
            if (IndexOf(field) >= 0)
                master_.emplace_back(IndexOf(field), value);
        if (active_)
            First();
    }
    // Copies the rows, the cursor and the master filter. A derived class must override this, or
    // its clone would lose the derived part.
    std::unique_ptr<Component> Clone() const override { return std::make_unique<MemoryRows>(*this); }

protected:
    int IndexOf(const QString& field) const
    {
        for (int i = 0; i < Fields.size(); ++i)
            if (Fields[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    bool Matches(const std::vector<Variant>& row) const
    {
        // Values are compared as text, so variants of different types match when their texts are
        // equal. With no master values every row matches.
        for (const auto& [i, value] : master_)
            if (!(row[size_t(i)].AsString() == value.AsString()))
                return false;
        return true;
    }

    bool active_ = false;
    int pos_ = 0;
    // Pairs of column index and wanted value.
    std::vector<std::pair<int, Variant>> master_;
};

class TestTable : public MemoryRows<CustomTable> {
public:
    TestTable() : MemoryRows<CustomTable>(QStringLiteral("TTestTable")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<TestTable>(*this); }
};

class TestQuery : public MemoryRows<CustomQuery> {
public:
    TestQuery() : MemoryRows<CustomQuery>(QStringLiteral("TTestQuery")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<TestQuery>(*this); }
    std::vector<QueryParam> OpenedWith;
    void Open() override
    {
        // Keeps the parameters as they were at this opening, so later changes to Params don't
        // alter what a test inspects.
        OpenedWith = Params;
        MemoryRows<CustomQuery>::Open();
    }
};

// A registry with the engine's classes and the two test datasets.
inline std::unique_ptr<ObjectRegistry> TestRegistry()
{
    auto registry = std::make_unique<ObjectRegistry>();
    ClassInfo table;
    table.ClassName = QStringLiteral("TTestTable");
    table.Ancestor = QStringLiteral("TfrxCustomTable");
    table.Kind = ComponentKind::DataSet;
    table.Create = [] { return std::make_unique<TestTable>(); };
    registry->Register(table);
    ClassInfo query;
    query.ClassName = QStringLiteral("TTestQuery");
    query.Ancestor = QStringLiteral("TfrxCustomQuery");
    query.Kind = ComponentKind::DataSet;
    query.Create = [] { return std::make_unique<TestQuery>(); };
    registry->Register(query);
    return registry;
}

// Items(ItemId, Title, Type) and Pictures(PictureId, ItemId, FileName): Count items, every
// third with two pictures.
inline void FillItems(TestTable& items, TestTable& pictures, int count)
{
    items.Name = QStringLiteral("Items");
    items.Fields = {QStringLiteral("ItemId"), QStringLiteral("Title"), QStringLiteral("Type")};
    pictures.Name = QStringLiteral("Pictures");
    pictures.Fields = {QStringLiteral("PictureId"), QStringLiteral("ItemId"), QStringLiteral("FileName")};
    // Picture ids run on across the items. With a count of 4, item 0 gets pictures 100 and 101,
    // item 3 gets 102 and 103, and items 1 and 2 get none.
    int picture = 100;
    for (int i = 0; i < count; ++i) {
        items.Rows.push_back({Variant(int32_t(i)), Variant(QStringLiteral("Item %1").arg(i)), Variant(int32_t(i % 3 == 0 ? 4 : 3))});
        for (int k = 0; k < (i % 3 == 0 ? 2 : 0); ++k, ++picture)
            pictures.Rows.push_back(
                {Variant(int32_t(picture)), Variant(int32_t(i)), Variant(QStringLiteral("p%1.jpg").arg(picture))});
    }
}

// A memo on a band.
inline MemoView& AddMemo(Band& band, const QString& name, double left, double top, double width, double height,
                         const QString& text)
{
    auto memo = std::make_unique<MemoView>();
    memo->Name = name;
    memo->Left = left;
    memo->Top = top;
    memo->Width = width;
    memo->Height = height;
    memo->Text = text;
    memo->Font.Name = QStringLiteral("DejaVu Sans");
    band.Objects.push_back(std::move(memo));
    // The band owns the memo; the reference stays good for as long as the band keeps the object.
    return static_cast<MemoView&>(*band.Objects.back());
}

// The page takes ownership of the band, and the returned reference lets the caller go on to add
// objects.
inline Band& AddBand(ReportPage& page, BandType type, const QString& name, double top, double height)
{
    auto band = std::make_unique<Band>(type);
    band->Name = name;
    band->Top = top;
    band->Height = height;
    page.Bands.push_back(std::move(band));
    return *page.Bands.back();
}

// xmllint's verdict on a template against the engine's schema: empty when valid.
inline QString SchemaErrors(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.fr3"));
    QFile f(file);
    // A short write counts as a failure too, so xmllint doesn't judge a truncated template.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write");
    // Closing flushes the buffered bytes to disk before the other process reads them.
    f.close();
    QProcess p;
    p.start(QStringLiteral("xmllint"),
            {QStringLiteral("--noout"), QStringLiteral("--schema"),
             platform::buildinfo::SourceDir() + QStringLiteral("/platform/report/report.xsd"), file});
    // Also false when the program could not be started, so a missing xmllint gives an error text
    // and not an empty, valid verdict.
    if (!p.waitForFinished(30000))
        return QStringLiteral("xmllint did not run");
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAllStandardError());
}

} // namespace reporttest
