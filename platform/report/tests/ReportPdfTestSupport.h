#pragma once
// The three-page A4 fixture report of the output tests and the tools that judge its files
// (pdfinfo, pdftotext, pdfimages, pdftoppm, qpdf, tiffinfo, ImageMagick).

#include "platform/report/tests/ReportTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace reporttest {

struct ToolResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

inline ToolResult RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return r;
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QByteArray SolidPicture(int width, int height, QColor color, const char* format, QImage::Format pixels = QImage::Format_RGB32)
{
    QImage image(width, height, pixels);
    if (pixels == QImage::Format_Indexed8) {
        image.setColorTable({color.rgb()});
        image.fill(0);
    } else {
        image.fill(color);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// The fixture: three A4 pages without margins, one master band per page, each with
//   a top-aligned title "Seite N" (Arial 14) at (40, 40),
//   a bottom-aligned memo "Unten" in a box 50 pt high at (40, 200) (400 x 66.67 px),
//   a centred memo "Łódź Ελλάδα" at (40, 320), right-aligned "Rechts" at (40, 400),
//   a framed rectangle shape and a picture view with a red 600 x 600 JPEG.
inline std::unique_ptr<Report> FixtureReport()
{
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 0;
    Band& band = AddBand(page, BandType::MasterData, QStringLiteral("Data"), 0, 1100);
    band.RowCount = 3;
    MemoView& title = AddMemo(band, QStringLiteral("Title"), 40, 40, 600, 30, QStringLiteral("Seite [Page#]"));
    title.Font.Name = QStringLiteral("Arial");
    title.Font.Size = 14;
    MemoView& bottom = AddMemo(band, QStringLiteral("Bottom"), 40, 200, 400, 50 / 0.75, QStringLiteral("Unten"));
    bottom.Font.Name = QStringLiteral("Arial");
    bottom.Font.Size = 18;
    bottom.VertAlign = VAlign::Bottom;
    MemoView& unicode = AddMemo(band, QStringLiteral("Unicode"), 40, 320, 400, 40, QStringLiteral("Łódź Ελλάδα"));
    unicode.Font.Name = QStringLiteral("Arial");
    unicode.Font.Size = 12;
    unicode.VertAlign = VAlign::Center;
    unicode.HorzAlign = HAlign::Center;
    MemoView& right = AddMemo(band, QStringLiteral("Right"), 40, 400, 400, 30, QStringLiteral("Rechts"));
    right.Font.Name = QStringLiteral("Arial");
    right.HorzAlign = HAlign::Right;
    right.Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    auto shape = std::make_unique<ShapeView>();
    shape->Name = QStringLiteral("Box");
    shape->Left = 40;
    shape->Top = 500;
    shape->Width = 200;
    shape->Height = 100;
    shape->FillColor = 0x00FFCC00; // a Windows colour: blue-green
    band.Objects.push_back(std::move(shape));
    auto picture = std::make_unique<PictureView>();
    picture->Name = QStringLiteral("Picture");
    picture->Left = 400;
    picture->Top = 500;
    picture->Width = 96;
    picture->Height = 192;
    picture->Center = true;
    picture->SetPictureData(SolidPicture(600, 600, Qt::red, "JPEG"));
    band.Objects.push_back(std::move(picture));
    return report;
}

struct WordBox {
    QString Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    int Page = 0; // 1-based
};

// The words of pdftotext -bbox output, with their page.
inline std::vector<WordBox> Words(const QString& pdf)
{
    std::vector<WordBox> words;
    const ToolResult r = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    int page = 0;
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (const QString& line : r.Out.split(u'\n')) {
        if (line.contains(QLatin1String("<page ")))
            ++page;
        const auto m = word.match(line);
        if (m.hasMatch())
            words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), page});
    }
    return words;
}

inline const WordBox* FindWord(const std::vector<WordBox>& words, const QString& text, int page = 1)
{
    for (const WordBox& w : words)
        if (w.Text == text && w.Page == page)
            return &w;
    return nullptr;
}

} // namespace reporttest
