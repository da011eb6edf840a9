#pragma once
// The hint window the views show their item hints in: show a text at a screen point, and
// hide. The default shows a tool tip.

#include <QPoint>
#include <QString>

class TViewHintWindow {
public:
    virtual ~TViewHintWindow() = default;
    virtual void ActivateHint(const QPoint& ScreenPos, const QString& Text) = 0;
    virtual void HideHint() = 0;
};

class TToolTipHintWindow : public TViewHintWindow {
public:
    void ActivateHint(const QPoint& ScreenPos, const QString& Text) override;
    void HideHint() override;
};

// The application's hint pauses (ms).
struct TViewHintPauses {
    static constexpr int HintPause = 500;
    static constexpr int HintShortPause = 50;
    static constexpr int HintHidePause = 2500;
};
