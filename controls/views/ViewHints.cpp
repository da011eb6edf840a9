/*
 * Shows hints through Qt's single application-wide tool tip.
 */
#include "controls/views/ViewHints.h"

#include <QToolTip>

void TToolTipHintWindow::ActivateHint(const QPoint& ScreenPos, const QString& Text)
{
    QString text = Text;
    // A lone CR stays.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QToolTip::showText(ScreenPos, text);
}

void TToolTipHintWindow::HideHint()
{
    // This hides another widget's tip too.
    QToolTip::hideText();
}
