#pragma once
// What both slideshow settings dialogs share: the transition preview panel (an animated
// GIF of the module per effect, a still picture for random), the key filter of the display
// time and the skinned controls' construction.

#include "controls/skin/NewSkinedControls.h"

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QMovie>

#include <cstdint>
#include <memory>

// The resource of a transition's preview: "BLEND00" (still) to "BLEND11"; bit 7 of the
// code is ignored, codes above 11 show the still picture.
QString BlendResourceName(uint8_t Code);

class TBlendPreview : public QFrame {
    Q_OBJECT
public:
    explicit TBlendPreview(QWidget* Parent = nullptr);
    ~TBlendPreview() override;

    // Loads the preview of the transition; read once per change.
    void ShowTransition(uint8_t Code);
    void Clear();
    uint8_t Code() const { return code_; }
    // The animation playing, or none for the still picture.
    QMovie* Movie() const { return movie_.get(); }
    const QImage& Still() const { return still_; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    uint8_t code_ = 0;
    QByteArray data_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QMovie> movie_;
    QImage still_;
};

// Lets only digits, Backspace, Enter and Delete through to the editor of Combo.
void AllowOnlyDigits(QComboBox* Combo);

// The display time's list.
QStringList IntervalEntries();

// A skinned control made, named and bound to the skin.
template <class T>
T* NamedControl(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    if constexpr (std::is_base_of_v<TXSkinClient, T>)
        Widget->SetSkinData(Skin);
    return Widget;
}
