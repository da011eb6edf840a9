/*
 * Breaks memo text into lines and draws them, measuring at 96 dots per inch whatever the target.
 * The MemoLayout constructor does all the work: it unifies line breaks, lets ParseMarkup split
 * tagged text into plain text and format ranges, and stacks the lines of a QTextLayout. Lines and
 * Draw only read that finished layout, so both show the same breaks. Empty text has height 0, no
 * lines and draws nothing.
 */
#include "platform/report/ReportLayout.h"

#include <QImage>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextOption>

#include <vector>

namespace platform::report {

namespace {

// Metrics at 96 dots per inch, one device per thread.
const QPaintDevice* LayoutDevice()
{
    // 96 dots per inch are 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780. The pointer
    // returned is valid until the thread ends.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

// A tag still waiting for its end. Start counts characters of the output text, where tags are
// already removed.
struct OpenTag {
    QString Name;
    int Start;
    QTextCharFormat Format;
};

// Takes a colour name or a # value, with or without quotes: for "red" in quotes the first and last
// characters are cut off. On failure color is left invalid.
bool ParseColor(const QString& value, QColor& color)
{
    QString v = value.trimmed();
    if (v.startsWith(u'"') || v.startsWith(u'\''))
        v = v.mid(1, v.size() - 2);
    color = QColor::fromString(v);
    return color.isValid();
}

} // namespace

QFont QtFont(const ReportFont& font)
{
    QFont f(font.Name);
    // Qt accepts only sizes above zero, so others become 10 points.
    f.setPointSizeF(font.Size > 0 ? font.Size : 10);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    // Hinting would fit glyph widths to the pixel grid of one device, and line breaks could then
    // differ between screen and print.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Removes known tags and decodes entities in one pass from left to right. "a <b>x</b>" gives the
// text "a x" and a bold range at 2 of length 1.
MarkupText ParseMarkup(const QString& text)
{
    MarkupText out;
    std::vector<OpenTag> open;
    static const struct {
        const char* Name;
        char16_t Char;
    } entities[] = {{"&lt;", u'<'}, {"&gt;", u'>'}, {"&amp;", u'&'}, {"&quot;", u'"'}, {"&nbsp;", u'\u00A0'}};
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar ch = text[i];
        if (ch == u'&') {
            bool matched = false;
            for (const auto& e : entities) {
                const QLatin1String name(e.Name);
                // Decoded characters are not read again: "&amp;lt;" becomes the text "&lt;" and
                // not a "<".
                if (QStringView(text).mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    out.Text += QChar(e.Char);
                    i += name.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                out.Text += ch;
                ++i;
            }
            continue;
        }
        if (ch == u'<') {
            const qsizetype end = text.indexOf(u'>', i + 1);
            if (end > i) {
                const QString tag = text.mid(i + 1, end - i - 1).trimmed();
                const bool closing = tag.startsWith(u'/');
                const QString body = closing ? tag.mid(1).trimmed() : tag;
                const QString name = body.section(u' ', 0, 0).toLower();
                QTextCharFormat format;
                bool known = true;
                if (name == u"b")
                    format.setFontWeight(QFont::Bold);
                else if (name == u"i")
                    format.setFontItalic(true);
                else if (name == u"u")
                    format.setFontUnderline(true);
                else if (name == u"s")
                    format.setFontStrikeOut(true);
                else if (name == u"sub")
                    format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
                else if (name == u"sup")
                    format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                else if (name == u"font") {
                    // The value starts 6 characters on, after "color=", and ends at the next
                    // space. An opening font tag without a usable colour counts as unknown and
                    // stays in the text.
                    const qsizetype at = body.indexOf(QLatin1String("color="), 0, Qt::CaseInsensitive);
                    QColor color;
                    if (!closing && (at < 0 || !ParseColor(body.mid(at + 6).section(u' ', 0, 0), color)))
                        known = false;
                    else if (!closing)
                        format.setForeground(color);
                } else
                    known = false;
                if (known) {
                    if (!closing) {
                        open.push_back({name, int(out.Text.size()), format});
                    } else {
                        // Closes the innermost open tag of that name.
                        for (auto it = open.rbegin(); it != open.rend(); ++it) {
                            // Searching by name lets tags overlap, as each makes its own range. A
                            // closing tag without a partner is dropped from the text.
                            if (it->Name == name) {
                                const int length = int(out.Text.size()) - it->Start;
                                if (length > 0)
                                    out.Formats.append({it->Start, length, it->Format});
                                // Converts the reverse iterator into a forward one to the same
                                // element, which erase needs.
                                open.erase(std::next(it).base());
                                break;
                            }
                        }
                    }
                    i = end + 1;
                    continue;
                }
            }
        }
        // An unknown tag or a "<" without ">" is kept as text. Only this character is taken, so
        // entities after it are still decoded.
        out.Text += ch;
        ++i;
    }
    // Tags never closed apply up to the end of the text.
    for (const OpenTag& tag : open) {
        const int length = int(out.Text.size()) - tag.Start;
        if (length > 0)
            out.Formats.append({tag.Start, length, tag.Format});
    }
    return out;
}

MemoLayout::MemoLayout(const QString& text, const ReportFont& font, const MemoLayoutOptions& options)
{
    QString source = text;
    // Pairs go first; otherwise each would turn into two line breaks.
    source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    source.replace(u'\r', u'\n');
    QList<QTextLayout::FormatRange> formats;
    if (options.Markup) {
        MarkupText markup = ParseMarkup(source);
        source = std::move(markup.Text);
        formats = std::move(markup.Formats);
    }
    // One final break is dropped, so "a" with a break is one line and with two breaks it is two,
    // the second empty.
    if (source.endsWith(u'\n'))
        source.chop(1);
    // QTextLayout handles a single paragraph, in which this character forces a new line.
    source.replace(u'\n', QChar::LineSeparator);
    text_ = source;
    layout_ = std::make_unique<QTextLayout>(text_, QtFont(font), LayoutDevice());
    QTextOption option;
    // Wrapping prefers word boundaries but splits a word that is wider than the line.
    option.setWrapMode(options.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    switch (options.Align) {
    case HAlign::Right: option.setAlignment(Qt::AlignRight); break;
    case HAlign::Center: option.setAlignment(Qt::AlignHCenter); break;
    case HAlign::Block: option.setAlignment(Qt::AlignJustify); break;
    case HAlign::Left: option.setAlignment(Qt::AlignLeft); break;
    }
    layout_->setTextOption(option);
    if (!formats.isEmpty())
        layout_->setFormats(formats);
    layout_->setCacheEnabled(true);
    layout_->beginLayout();
    double y = 0;
    const double width = std::max(1.0, options.Width);
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        // Set before height() is read, so the spacing between lines counts in y.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_->endLayout();
    // QTextLayout makes one line even for empty text, hence the explicit 0.
    height_ = text_.isEmpty() ? 0 : y;
}

MemoLayout::~MemoLayout() = default;
MemoLayout::MemoLayout(MemoLayout&&) noexcept = default;

QStringList MemoLayout::Lines() const
{
    QStringList lines;
    if (text_.isEmpty())
        return lines;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        QString s = text_.mid(line.textStart(), line.textLength());
        // Drops the forced break and trailing spaces, which belong to the line's range in the
        // text.
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator || s.back() == u' '))
            s.chop(1);
        lines << s;
    }
    return lines;
}

void MemoLayout::Draw(QPainter& painter, const QPointF& origin) const
{
    if (!text_.isEmpty())
        layout_->draw(&painter, origin);
}

} // namespace platform::report
