#pragma once
// Text layout of memos: the markup of memos with tags allowed, and the lines a text breaks
// into at a width. Layout is done at 96 dots per inch whatever the painter, so a page wraps
// alike on the screen, the printer and in every export; drawing scales the laid-out lines.

#include "platform/report/ReportClasses.h"
#include "platform/report/ReportViews.h"

#include <QFont>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace platform::report {

// The font as Qt takes it, sized for 96 dots per inch.
QFont QtFont(const ReportFont& font);

struct MarkupText {
    QString Text; // without tags, entities resolved
    QList<QTextLayout::FormatRange> Formats;
};
// <b>, <i>, <u>, <s>, <sub>, <sup>, <font color="#RRGGBB"> and their end tags, the entities
// &lt; &gt; &amp; &quot; &nbsp;; anything else stays text.
MarkupText ParseMarkup(const QString& text);

struct MemoLayoutOptions {
    double Width = 0;
    bool WordWrap = true;
    HAlign Align = HAlign::Left;
    bool Markup = false;
};

class MemoLayout {
public:
    MemoLayout(const QString& text, const ReportFont& font, const MemoLayoutOptions& options);
    ~MemoLayout();
    MemoLayout(MemoLayout&&) noexcept;

    double Height() const { return height_; }
    // The text of each line, without the break that ends it.
    QStringList Lines() const;
    // Draws the lines with their top-left corner at Origin, in the painter's pen colour.
    void Draw(QPainter& painter, const QPointF& origin) const;

private:
    QString text_;
    std::unique_ptr<QTextLayout> layout_;
    double height_ = 0;
};

} // namespace platform::report
