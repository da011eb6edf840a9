/*
 * Deletes a window's child widgets before dropping its style sheet and style.
 */
#include "controls/dialogs/OwnSkin.h"

#include <QWidget>

void ReleaseOwnSkin(QWidget* Window)
{
    qDeleteAll(Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    Window->setStyleSheet(QString());
    Window->setStyle(nullptr);
}
