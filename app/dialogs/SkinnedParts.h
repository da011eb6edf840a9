#pragma once
// Creating the skinned controls of the picture tool dialogs: named, skinned, parented.

#include "controls/skin/NewSkinedControls.h"

#include <QString>

template <class T, class... Args>
T* SkinnedPart(QWidget* Parent, const char* Name, TspSkinData* Skin, Args&&... Extra)
{
    auto* control = new T(std::forward<Args>(Extra)..., Parent);
    control->setObjectName(QLatin1String(Name));
    if (Skin)
        control->SetSkinData(Skin);
    return control;
}

// A speed button shows its full caption.
inline TXspSkinSpeedButton* SkinnedSpeedButton(QWidget* Parent, const char* Name, TspSkinData* Skin,
                                               const QString& Caption)
{
    auto* b = SkinnedPart<TXspSkinSpeedButton>(Parent, Name, Skin);
    b->setText(Caption);
    b->SetFullCaption(Caption);
    b->setToolTip(Caption);
    return b;
}

// The graphics engine's interpolation modes the method boxes choose: pixel repeat,
// high-quality bilinear, high-quality bicubic.
inline int32_t InterpolationForMethod(int Item)
{
    switch (Item) {
    case 1: return 6;
    case 2: return 7;
    default: return 5;
    }
}
