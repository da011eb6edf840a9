/*
 * Checks the exported HTML in a real browser instead of by its markup. The test builds a one-page
 * design from three solid pictures and a text, lets TOVDHTMLProcessor write the site, has headless
 * Chromium take a screenshot and compares single pixels with the expected colours. The design
 * size, the window size and the scale factor must fit together, since page coordinates are used
 * directly as screenshot coordinates.
 */
#include "modules/webalbum/OrvelinaDesign.h"
#include "modules/webalbum/tests/WebTestSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace webtest;

// A browser shows each picture of the page where its box says, and the texts beside them.
TEST(HtmlBrowser, ChromiumShowsThePicturesAtTheirBoxes)
{
    if (!HasTool(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        QRect Box;
        QRgb Color;
        const char* File;
    } pictures[] = {{{20, 30, 120, 80}, qRgb(220, 20, 20), "red.png"},
                    {{300, 60, 90, 140}, qRgb(20, 40, 220), "blue.png"},
                    {{150, 250, 200, 60}, qRgb(20, 180, 40), "green.png"}};
    QByteArray page = "<orvelina-design><page id='start' title='Browser'>"
                      "<text left='20' top='350' width='300' height='30' value='Ansicht im Browser' font-size='16px'/>";
    for (const auto& p : pictures) {
        Solid(64, 64, p.Color).save(dir.filePath(QLatin1String(p.File)));
        // Box is the picture area without its border, so the graphic is 2 pixels larger on each
        // side. The red box at 20,30 with 120 x 80 becomes a graphic at 18,28 with 124 x 84.
        page += "<graphic left='" + QByteArray::number(p.Box.x() - 2) + "' top='" + QByteArray::number(p.Box.y() - 2) +
                "' width='" + QByteArray::number(p.Box.width() + 4) + "' height='" +
                QByteArray::number(p.Box.height() + 4) + "' border-width='2' border-color='black'><layer source='" +
                dir.filePath(QLatin1String(p.File)).toUtf8() + "'/></graphic>";
    }
    page += "</page></orvelina-design>";
    TFixedDesign design(page);
    TOVDHTMLProcessor html;
    html.SetProcessor(&design);
    html.SetPageSize(480, 400);
    ASSERT_EQ(1, html.Run());
    const QString out = dir.filePath(QStringLiteral("site"));
    html.WritePages(out, 95);

    const QString png = dir.filePath(QStringLiteral("shot.png"));
    const TToolResult r = RunTool(
        QStringLiteral("chromium"),
        {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
         "--user-data-dir=" + dir.filePath(QStringLiteral("profile")), "--window-size=480,400",
         "--screenshot=" + png, QUrl::fromLocalFile(out + QLatin1String("/index.html")).toString()},
        {}, 120000);
    // Success is judged by the screenshot file; the exit code and error output are printed only if
    // it is missing.
    ASSERT_TRUE(QFileInfo::exists(png)) << r.ExitCode << r.Err.constData();
    const QImage shot(png);
    ASSERT_EQ(QSize(480, 400), shot.size());
    if (qEnvironmentVariableIsSet("FOTARIUM_KEEP_SHOTS"))
        shot.save(qEnvironmentVariable("FOTARIUM_KEEP_SHOTS") + QLatin1String("/webalbum-chromium.png"));
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.File);
        const QRect b = p.Box;
        // Sampling 3 pixels inside the corners avoids the blurred edge, and the tolerance of 40
        // allows for JPEG colour loss.
        for (const QPoint pt : {b.center(), b.topLeft() + QPoint(3, 3), b.bottomRight() - QPoint(3, 3)})
            EXPECT_TRUE(Near(p.Color, shot.pixel(pt), 40)) << pt.x() << "," << pt.y() << " " << std::hex << shot.pixel(pt);
        // Outside the box the page is white.
        EXPECT_TRUE(Near(qRgb(255, 255, 255), shot.pixel(b.right() + 6, b.center().y()), 10));
    }
}
