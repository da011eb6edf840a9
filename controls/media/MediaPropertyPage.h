#pragma once
// The settings page of one media element: a row per property the element lets change
// (its nick as the label, its description and range as the tip), edited in a box of the
// property's kind and range. OK and Apply set the values that changed; Cancel leaves the
// element as it was since the last Apply.

#include "platform/media/MediaElements.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QWidget;

class TMediaPropertyPage : public QDialog {
public:
    // Raises EMediaError when the element has no property to change.
    TMediaPropertyPage(platform::media::Element Element, const QString& Caption, QWidget* Parent = nullptr);

    // The editor of a property (its object name is the property's name); null for none.
    QWidget* Editor(const QString& Name) const;
    // Sets what changed; false with the reason shown on the page when the element refused.
    bool Apply();

    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    struct TRow {
        platform::media::PropertyInfo Info;
        QWidget* Editor = nullptr;
        QVariant Shown; // the value the editor was filled with
    };
    static QWidget* MakeEditor(const platform::media::PropertyInfo& Info, QWidget* Parent);
    static void Show(const TRow& Row);
    static QVariant Edited(const TRow& Row, bool& Ok);

    platform::media::Element element_;
    QList<TRow> rows_;
    QLabel* lblError_ = nullptr;
    class QScrollArea* scroll_ = nullptr;
};
