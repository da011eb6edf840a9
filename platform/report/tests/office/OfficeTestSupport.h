#pragma once
// The reports the office export tests write, the exports driven through the engine, and
// the package checks every format must pass (unzip -t, zipinfo, xmllint).

#include "platform/report/KorReportExportPDF.h"
#include "platform/report/ReportOfficeExport.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/tests/ReportPdfTestSupport.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace officetest {

using namespace reporttest;

enum class Format { Pptx, Xlsx, Ods, Odt, Rtf, Pdf };

inline QString Extension(Format f)
{
    static const char* const names[] = {"pptx", "xlsx", "ods", "odt", "rtf", "pdf"};
    return QString::fromLatin1(names[int(f)]);
}

// The filter as the report dialog makes it, from the registered list.
inline std::unique_ptr<ExportFilter> MakeFilter(Format f)
{
    if (f == Format::Pdf) {
        auto pdf = std::make_unique<TKorReportExportPDF>();
        pdf->Dpi = 96;
        return pdf;
    }
    RegisterOfficeExportFilters();
    for (const ExportFilterEntry& entry : ExportFilters())
        if (entry.Extension == Extension(f))
            return entry.Make();
    ADD_FAILURE() << "no filter for " << Extension(f).toStdString();
    return nullptr;
}

inline QString ExportReport(Report& report, Format f, const QString& path)
{
    std::unique_ptr<ExportFilter> filter = MakeFilter(f);
    if (!filter)
        return {};
    filter->ShowDialog = false;
    filter->ShowProgress = false;
    filter->FileName = path;
    EXPECT_TRUE(report.Export(*filter)) << path.toStdString();
    return path;
}

inline MemoView& AddText(Band& band, const QString& name, double l, double t, double w, double h, const QString& text)
{
    MemoView& m = AddMemo(band, name, l, t, w, h, text);
    m.Font.Name = QStringLiteral("Arial");
    m.Font.Size = 12;
    return m;
}

// The three-page fixture of the PDF tests with a whole and a decimal number beside the
// right-aligned memo on each page.
inline std::unique_ptr<Report> GridReport()
{
    auto report = FixtureReport();
    Band& band = *report->Pages[0]->Bands[0];
    AddText(band, QStringLiteral("Whole"), 500, 400, 100, 30, QStringLiteral("1234"));
    AddText(band, QStringLiteral("Decimal"), 640, 400, 100, 30, QStringLiteral("3,5"));
    report->PrepareReport();
    return report;
}

// One A4 page: the five shape kinds, a diagonal, a line, a strike-out memo, a memo turned
// by 90 degrees, a memo that is not printed, and a 200 x 100 picture (green 25-pixel edges around red) not stretched
// and centred in a 150 x 150 view at (500, 700).
inline std::unique_ptr<Report> ShapesReport()
{
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 0;
    Band& band = AddBand(page, BandType::ReportTitle, QStringLiteral("Title"), 0, 1100);
    const ShapeKind kinds[] = {ShapeKind::Rectangle, ShapeKind::RoundRectangle, ShapeKind::Ellipse,
                               ShapeKind::Triangle,  ShapeKind::Diamond,        ShapeKind::Diagonal1};
    int i = 0;
    for (ShapeKind kind : kinds) {
        auto shape = std::make_unique<ShapeView>();
        shape->Name = QStringLiteral("Shape%1").arg(i);
        shape->Shape = kind;
        shape->Left = 60 + (i % 3) * 240;
        shape->Top = 60 + (i / 3) * 200;
        shape->Width = 180;
        shape->Height = 140;
        shape->FillColor = i % 2 ? 0x000080FF : 0x00C08000; // Windows colours
        shape->Frame.FrameColor = 0x00000000;
        shape->Frame.Width = 3;
        band.Objects.push_back(std::move(shape));
        ++i;
    }
    auto line = std::make_unique<LineView>();
    line->Name = QStringLiteral("Line");
    line->Left = 60;
    line->Top = 450;
    line->Width = 660;
    line->Height = 0;
    line->Frame.Width = 4;
    band.Objects.push_back(std::move(line));
    MemoView& strike = AddText(band, QStringLiteral("Strike"), 60, 500, 300, 40, QStringLiteral("Durchgestrichen"));
    strike.Font.Style = fsStrikeOut;
    strike.Font.Size = 20;
    MemoView& turned = AddText(band, QStringLiteral("Turned"), 60, 600, 60, 300, QStringLiteral("Gedreht"));
    turned.Rotation = 90;
    turned.Font.Size = 20;

    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 25 || x >= 175)
                image.setPixel(x, y, qRgb(0, 200, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    MemoView& screen = AddText(band, QStringLiteral("Screen"), 400, 950, 300, 40, QStringLiteral("Nur am Schirm"));
    screen.Printable = false;
    auto picture = std::make_unique<PictureView>();
    picture->Name = QStringLiteral("Cut");
    picture->Left = 500;
    picture->Top = 700;
    picture->Width = 150;
    picture->Height = 150;
    picture->Stretched = false;
    picture->Center = true;
    picture->SetPictureData(png);
    band.Objects.push_back(std::move(picture));
    report->PrepareReport();
    return report;
}

// unzip -t, entry names that stay inside the package, and every XML part well-formed.
inline void CheckPackage(const QString& path)
{
    const ToolResult unzip = RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    EXPECT_EQ(unzip.ExitCode, 0) << unzip.Out.toStdString() << unzip.Err.toStdString();
    const ToolResult names = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), path});
    ASSERT_EQ(names.ExitCode, 0) << names.Err.toStdString();
    QTemporaryDir parts;
    QStringList xmlFiles;
    platform::zip::ZipReader zip(path);
    for (const QString& name : names.Out.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(name.startsWith(u'/') || name.split(u'/').contains(QStringLiteral(".."))) << name.toStdString();
        if (name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"))) {
            const QString file = parts.filePath(QString::number(xmlFiles.size()) + QStringLiteral(".xml"));
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(zip.Read(name));
            xmlFiles << file;
        }
    }
    ASSERT_FALSE(xmlFiles.isEmpty());
    const ToolResult lint = RunTool(QStringLiteral("xmllint"), QStringList{QStringLiteral("--noout")} + xmlFiles);
    EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
}

inline QString Part(const QString& package, const QString& name)
{
    return QString::fromUtf8(platform::zip::ZipReader(package).Read(name));
}

// Runs a Python script with Debian's interpreter (which has openpyxl and odfpy) and reads
// the JSON it prints.
inline QJsonObject RunPython(const QString& script, const QStringList& args)
{
    const ToolResult r = RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QJsonDocument::fromJson(r.Out.toUtf8()).object();
}

} // namespace officetest
