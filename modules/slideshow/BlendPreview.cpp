/*
 * Shows what a slideshow transition looks like and keeps a combo box to digits. ShowTransition
 * turns the code into a resource name and loads either a still picture or a GIF, whose frame
 * changes ask for a repaint; paintEvent then draws whichever of the two is set.
 */
#include "modules/slideshow/BlendPreview.h"

#include "modules/slideshow/SlideshowResources.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

class TDigitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress)
            return QObject::eventFilter(Watched, Event);
        auto* key = static_cast<QKeyEvent*>(Event);
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
            return false;
        default:
            break;
        }
        const QString text = key->text();
        if (text.isEmpty())
            return false; // cursor keys, Tab and the like
        // isDigit also accepts the digits of other scripts, so the comparison with '9' leaves just
        // 0 to 9. Returning true swallows the key.
        for (QChar c : text)
            if (!c.isDigit() || c.unicode() > '9')
                return true;
        return false;
    }
};

} // namespace

QString BlendResourceName(uint8_t Code)
{
    // Code 0x83 loses bit 7 and gives "BLEND03"; 12 is out of range and gives "BLEND00".
    const int n = Code & 0x7F;
    return QStringLiteral("BLEND%1").arg(n >= 1 && n <= 11 ? n : 0, 2, 10, QChar(u'0'));
}

TBlendPreview::TBlendPreview(QWidget* Parent) : QFrame(Parent)
{
    setFrameShape(QFrame::StyledPanel);
}

TBlendPreview::~TBlendPreview() = default;

void TBlendPreview::Clear()
{
    // The movie reads from the buffer and the buffer from data_, so they are released in that
    // order.
    movie_.reset();
    buffer_.reset();
    data_.clear();
    still_ = QImage();
    update();
}

void TBlendPreview::ShowTransition(uint8_t Code)
{
    Clear();
    code_ = Code;
    const QString name = BlendResourceName(Code);
    data_ = SlideshowResource(name);
    if (name == QLatin1String("BLEND00")) {
        still_.loadFromData(data_);
    } else {
        buffer_ = std::make_unique<QBuffer>(&data_);
        buffer_->open(QIODevice::ReadOnly);
        movie_ = std::make_unique<QMovie>(buffer_.get(), QByteArray("gif"));
        movie_->setCacheMode(QMovie::CacheAll);
        connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
        movie_->start();
    }
    update();
}

void TBlendPreview::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    QPainter p(this);
    // A frame is stretched to the panel, the still picture keeps its own size.
    if (movie_)
        p.drawPixmap(rect(), movie_->currentPixmap());
    else if (!still_.isNull())
        p.drawImage(QPoint(0, 0), still_);
}

void AllowOnlyDigits(QComboBox* Combo)
{
    auto* filter = new TDigitFilter(Combo);
    Combo->installEventFilter(filter);
    // Only an editable combo has a line edit, so call this after setEditable(true).
    if (Combo->lineEdit())
        Combo->lineEdit()->installEventFilter(filter);
}

QStringList IntervalEntries()
{
    return {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"),
            QStringLiteral("26"), QStringLiteral("30")};
}
