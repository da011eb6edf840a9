/*
 * Converts the thumbnail shape to and from text, switches a skinned tool bar between its small and
 * big look, and blinks a tool button. No state is kept here: the look lives in the skin names,
 * image lists and widths of the controls, so the switch can be repeated in either direction.
 */
#include "app/ui/ToolBarLooks.h"

#include "controls/skin/NewSkinedControls.h"
#include "platform/rtl/SysUtils.h"

#include <QThread>

void MakeAspectRatio(int Horizontal, int Vertical, TAspectRatio& Ratio)
{
    Ratio.Width = uint32_t(Horizontal);
    Ratio.Height = uint32_t(Vertical);
}

QString AspectRatioToText(const TAspectRatio& Ratio)
{
    return QString::number(Ratio.Width) + u':' + QString::number(Ratio.Height);
}

bool TextToAspectRatio(const QString& Text, TAspectRatio& Ratio)
{
    const int colon = int(Text.indexOf(u':'));
    if (colon >= 0) {
        try {
            // Both parts are converted before Ratio is written: "16:9" gives 16 and 9, while
            // "16:x" raises and ends in the default below.
            const int horizontal = StrToInt(Text.left(colon));
            const int vertical = StrToInt(Text.mid(colon + 1));
            MakeAspectRatio(horizontal, vertical, Ratio);
            return true;
        } catch (const EConvertError&) {
        }
    }
    Ratio = DefaultAspectRatio;
    return false;
}

void SetToolBarLargeButtons(TXspSkinToolBar* ToolBar, bool Big, TXImageList* SmallImages, TXImageList* BigImages)
{
    if (!ToolBar)
        return;
    // Must be paired with EndUpdate on each way out, so the handler below ends the update before
    // it raises again.
    ToolBar->BeginUpdate();
    try {
        SetSkinDataName(ToolBar, Big ? QStringLiteral("bigtoolpanel") : QStringLiteral("toolpanel"));
        ToolBar->Images = Big ? BigImages : SmallImages;
        ToolBar->SetSkinData(ToolBar->SkinData());
        ToolBar->updateGeometry();
        // Read after the new skin name and images are set, as it sizes the buttons that have no
        // width of their own.
        const int h = ToolBar->contentsRect().height();
        for (QObject* child : ToolBar->children()) {
            auto* button = qobject_cast<TXspSkinSpeedButton*>(child);
            if (!button)
                continue;
            // A button showing an icon of the look's lists shows it in the look's size.
            if (button->ImageIndex >= 0 && button->ButtonImages &&
                (button->ButtonImages == SmallImages || button->ButtonImages == BigImages))
                button->ButtonImages = Big ? BigImages : SmallImages;
            const int defaultWidth = button->property(DefaultWidthProperty).toInt();
            // A big width of 0 falls back to the small one. With both 0 and h at 30, a plain
            // button becomes 30 wide and a menu button 42.
            int w = Big ? button->DefaultWidthBig : defaultWidth;
            if (w == 0)
                w = defaultWidth;
            const QString name = SkinDataNameOf(button);
            // The big names hold the small ones, so one test serves both directions.
            if (name.contains(QLatin1String("toolmenutrackbutton"))) {
                SetSkinDataName(button, Big ? QStringLiteral("bigtoolmenutrackbutton") : QStringLiteral("toolmenutrackbutton"));
                button->setFixedWidth(w > 0 ? w : h + 12);
            } else if (name.contains(QLatin1String("toolmenubutton"))) {
                SetSkinDataName(button, Big ? QStringLiteral("bigtoolmenubutton") : QStringLiteral("toolmenubutton"));
                button->setFixedWidth(w > 0 ? w : h + 12);
            } else if (name.contains(QLatin1String("toolbutton"))) {
                SetSkinDataName(button, Big ? QStringLiteral("bigtoolbutton") : QStringLiteral("toolbutton"));
                button->setFixedWidth(w > 0 ? w : h);
            }
        }
    } catch (...) {
        ToolBar->EndUpdate();
        throw;
    }
    ToolBar->EndUpdate();
}

void BlinkSpeedButton(TXspSkinSpeedButton* Button, const std::function<void()>& Pause)
{
    if (!Button)
        return;
    // Six changes end where they began, but a raising Pause can stop after an odd number, so the
    // state is put back explicitly.
    const bool down = Button->isDown();
    try {
        for (int i = 0; i < 6; ++i) {
            Button->setDown(!Button->isDown());
            // Paints at once, since the default sleep blocks the thread for three seconds in all
            // and no paint event would be handled meanwhile.
            Button->repaint();
            if (Pause)
                Pause();
            else
                QThread::msleep(500);
        }
    } catch (...) {
        Button->setDown(down);
        throw;
    }
    Button->setDown(down);
    Button->repaint();
}
