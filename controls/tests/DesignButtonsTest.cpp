// Buttons in every built-in design, offscreen, measured in their rendered pixels: an
// enabled button's caption stands out from its background, a disabled one's much less,
// on a dialog as on a tool bar. With FOTARIUM_SCREENSHOT_DIR set, each design's buttons
// are saved there as a picture.

#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinLoader.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

namespace {

double Luminance(QRgb Colour)
{
    auto channel = [](int Value) {
        const double c = Value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(Colour)) + 0.7152 * channel(qGreen(Colour)) + 0.0722 * channel(qBlue(Colour));
}

double Contrast(QRgb A, QRgb B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of a caption against its background in a button as its window renders it:
// the background is the commonest colour of the middle band, the caption the colour that
// differs most.
double CaptionContrast(QWidget* Button)
{
    QWidget* window = Button->window();
    const QImage image = window->grab(QRect(Button->mapTo(window, QPoint()), Button->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    const int top = image.height() / 4, bottom = image.height() * 3 / 4;
    for (int y = top; y < bottom; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    double best = 1;
    for (const auto& [colour, n] : counts)
        best = std::max(best, Contrast(colour, background));
    return best;
}

} // namespace

TEST(DesignButtons, DisabledButtonsLookDisabledInEveryDesign)
{
    const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    TSkinImageLists lists{};
    TSkinNameList names;
    ListBuiltInSkins(names);
    ASSERT_FALSE(names.Objects.isEmpty());
    QList<int> designs{-1};
    designs << names.Objects;
    for (int index : designs) {
        TspSkinData data;
        LoadSkin(SkinKindBuiltIn, index, QString(), lists, &data);
        SCOPED_TRACE(data.SkinName().toStdString());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* row = new QHBoxLayout;
        layout->addLayout(row);
        auto* bar = new TXspSkinToolBar;
        bar->SetSkinData(&data);
        layout->addWidget(bar);
        std::map<std::pair<bool, bool>, QWidget*> buttons; // (on the tool bar, enabled)
        for (const bool enabled : {true, false}) {
            auto* b = new TXspSkinButton(&window);
            b->setText(enabled ? QStringLiteral("Speichern") : QStringLiteral("Löschen"));
            b->SetSkinData(&data);
            b->setFixedWidth(90);
            row->addWidget(b);
            b->setEnabled(enabled);
            buttons[{false, enabled}] = b;
            auto* tool = new TXspSkinSpeedButton;
            tool->SetFullCaption(enabled ? QStringLiteral("Speichern") : QStringLiteral("Löschen"));
            tool->SetSkinData(&data);
            tool->setFixedWidth(90);
            bar->AddControl(tool);
            tool->setEnabled(enabled);
            buttons[{true, enabled}] = tool;
        }
        data.Bind(&window);
        window.show();
        QApplication::processEvents();
        for (const bool onBar : {false, true}) {
            const double on = CaptionContrast(buttons[{onBar, true}]);
            const double off = CaptionContrast(buttons[{onBar, false}]);
            EXPECT_GE(on, 4.5) << (onBar ? "tool bar" : "dialog") << ": an enabled caption is easy to read";
            EXPECT_LT(off, on / 1.8) << (onBar ? "tool bar" : "dialog") << ": a disabled one is paler";
            EXPECT_GE(off, 1.4) << (onBar ? "tool bar" : "dialog") << ": but still there";
        }
        if (!out.isEmpty())
            EXPECT_TRUE(window.grab().save(QDir(out).filePath(QStringLiteral("design-%1.png").arg(data.SkinName()))));
    }
}
