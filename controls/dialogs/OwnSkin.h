#pragma once
// A window's own copy of a skin, kept as a member. The window's destructor calls
// ReleaseOwnSkin first: the skin's style must not go while widgets still use it (with a
// style sheet the widgets hold it wrapped, beyond the skin's own reset).

#include "controls/skin/SkinData.h"

#include <memory>

class QWidget;

// Deletes the window's widgets and gives the window back the application's style.
void ReleaseOwnSkin(QWidget* Window);
