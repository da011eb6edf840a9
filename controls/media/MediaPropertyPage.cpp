/*
 * Builds a form from a media element's editable properties and writes back what the user changed.
 * The constructor makes a TRow per property: MakeEditor picks the widget, Show fills it, and Shown
 * keeps the value it was filled with. Apply reads the rows through Edited, compares each result
 * with Shown, sets what differs and reads the element's answer back into Shown. MakeEditor, Show
 * and Edited switch over the same kinds and cast to the same widget classes, so a change to one of
 * them needs the other two.
 */
#include "controls/media/MediaPropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

using platform::media::EMediaError;
using platform::media::PropertyInfo;
using K = PropertyInfo::Kind;

namespace {

// Spin boxes size themselves by their limits: wider ranges are typed as text.
constexpr double SpinLimit = 1e9;

// A QSpinBox holds an int, so an integer range must lie within int to get one: -1 to 100 fits,
// while an unsigned maximum of 4294967295 falls back to a line edit. The unsigned minimum needs no
// test, being neither negative nor above the maximum.
bool FitsSpinBox(const PropertyInfo& Info)
{
    if (Info.Type == K::Integer)
        return Info.Minimum.toLongLong() >= INT_MIN && Info.Maximum.toLongLong() <= INT_MAX;
    if (Info.Type == K::Unsigned)
        return Info.Maximum.toULongLong() <= qulonglong(INT_MAX);
    if (Info.Type == K::Real)
        return std::fabs(Info.Minimum.toDouble()) <= SpinLimit && std::fabs(Info.Maximum.toDouble()) <= SpinLimit;
    return false;
}

// Numbers as the user reads and types them.
QString Number(const QVariant& Value, K Type)
{
    // Twelve significant digits in the default locale, the one Edited uses to parse the text back.
    if (Type == K::Real)
        return QLocale().toString(Value.toDouble(), 'g', 12);
    if (Type == K::Unsigned)
        return QString::number(Value.toULongLong());
    return QString::number(Value.toLongLong());
}

QString Tip(const PropertyInfo& Info)
{
    QString tip = Info.Blurb;
    // The other kinds carry no numeric range, so their tip is the blurb alone.
    if (Info.Type == K::Integer || Info.Type == K::Unsigned || Info.Type == K::Real)
        tip += QStringLiteral("\nRange: %1 - %2, default %3")
                   .arg(Number(Info.Minimum, Info.Type), Number(Info.Maximum, Info.Type), Number(Info.Default, Info.Type));
    return tip;
}

} // namespace

TMediaPropertyPage::TMediaPropertyPage(platform::media::Element Element, const QString& Caption, QWidget* Parent)
    : QDialog(Parent), element_(std::move(Element))
{
    setWindowTitle(Caption);
    auto* body = new QWidget;
    auto* form = new QFormLayout(body);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const PropertyInfo& info : element_.EditableProperties()) {
        // The row's copy in rows_ shares this editor pointer; the widget itself belongs to body.
        TRow row{info, MakeEditor(info, body), element_.PropertyValue(info.Name)};
        Show(row);
        auto* label = new QLabel(info.Nick.isEmpty() ? info.Name : info.Nick, body);
        label->setToolTip(Tip(info));
        row.Editor->setToolTip(Tip(info));
        label->setBuddy(row.Editor);
        form->addRow(label, row.Editor);
        rows_.append(row);
    }
    if (rows_.isEmpty())
        throw EMediaError(QStringLiteral("The element has no settings."));

    auto* scroll = new QScrollArea(this);
    // The scroll area takes ownership of body here, and being resizable it stretches the form to
    // its own width.
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    lblError_ = new QLabel(this);
    lblError_->setWordWrap(true);
    lblError_->setStyleSheet(QStringLiteral("color: #b00000"));
    // Hidden, the label takes no room in the layout until Apply has an error to show.
    lblError_->hide();
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(lblError_);
    layout->addLayout(buttons);
    // The dialog closes only after a successful Apply; otherwise it stays open with the message
    // and the focus on the row that failed.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Apply())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    scroll_ = scroll;
}

void TMediaPropertyPage::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The rows know their width once polished: the page is as wide as they need.
    QWidget* body = scroll_->widget();
    const QSize content = body->sizeHint();
    // The size hint is used because the bar may not be visible yet; its room is reserved in case
    // the rows need scrolling.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // There is no horizontal scroll bar, so a narrower page would cut the editors off with no way
    // to reach the rest.
    scroll_->setMinimumWidth(content.width() + bar + 2 * scroll_->frameWidth());
    // Width is the largest of three and height is capped: content of 500 by 700 with a bar of 15
    // asks for at least 555 by 520. Including width() keeps a page that is already wider from
    // shrinking when shown again.
    resize(std::max({420, width(), content.width() + bar + 40}), std::min(520, content.height() + 100));
}

// Each kind needs a case here: without one, editor stays null and is dereferenced after the
// switch.
QWidget* TMediaPropertyPage::MakeEditor(const PropertyInfo& Info, QWidget* Parent)
{
    QWidget* editor = nullptr;
    switch (Info.Type) {
    case K::Boolean:
        editor = new QCheckBox(Parent);
        break;
    case K::Integer:
    case K::Unsigned:
        if (FitsSpinBox(Info)) {
            auto* box = new QSpinBox(Parent);
            // The range must be set before Show fills the box, since setValue clamps to it and a
            // new QSpinBox stops at 99.
            box->setRange(Info.Type == K::Integer ? int(Info.Minimum.toLongLong()) : int(Info.Minimum.toULongLong()),
                          Info.Type == K::Integer ? int(Info.Maximum.toLongLong()) : int(Info.Maximum.toULongLong()));
            editor = box;
        } else {
            editor = new QLineEdit(Parent);
        }
        break;
    case K::Real:
        if (FitsSpinBox(Info)) {
            auto* box = new QDoubleSpinBox(Parent);
            // Decimals come before the range because setRange rounds the limits to them: with the
            // default of 2, a minimum of 0.0005 would become 0.
            box->setDecimals(4);
            box->setRange(Info.Minimum.toDouble(), Info.Maximum.toDouble());
            editor = box;
        } else {
            editor = new QLineEdit(Parent);
        }
        break;
    case K::Text:
        editor = new QLineEdit(Parent);
        break;
    case K::Choice: {
        auto* box = new QComboBox(Parent);
        for (const PropertyInfo::Choice& c : Info.Choices) {
            // The value travels as item data, so Show and Edited work by value and the order of
            // the choices doesn't matter.
            box->addItem(c.Nick, c.Value);
            box->setItemData(box->count() - 1, c.Name, Qt::ToolTipRole);
        }
        editor = box;
        break;
    }
    case K::Flags: {
        auto* list = new QListWidget(Parent);
        for (const PropertyInfo::Choice& c : Info.Choices) {
            auto* item = new QListWidgetItem(c.Nick, list);
            item->setData(Qt::UserRole, c.Value);
            item->setToolTip(c.Name);
            // Leaving out ItemIsSelectable makes the rows plain check boxes with no selection of
            // their own.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
        // Tall enough for up to five rows, after which the list scrolls: with rows of 18 pixels, 3
        // flags give 60 and 12 flags give 96.
        list->setFixedHeight(list->sizeHintForRow(0) * int(std::min<qsizetype>(Info.Choices.size(), 5)) + 6);
        editor = list;
        break;
    }
    }
    editor->setObjectName(Info.Name);
    return editor;
}

void TMediaPropertyPage::Show(const TRow& Row)
{
    const QVariant& v = Row.Shown;
    switch (Row.Info.Type) {
    case K::Boolean:
        static_cast<QCheckBox*>(Row.Editor)->setChecked(v.toBool());
        return;
    case K::Integer:
    case K::Unsigned:
    case K::Real:
        // A numeric property may have a spin box or a line edit, so the widget is asked for its
        // class instead of testing the range again.
        if (auto* box = qobject_cast<QSpinBox*>(Row.Editor))
            box->setValue(Row.Info.Type == K::Integer ? int(v.toLongLong()) : int(v.toULongLong()));
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(Row.Editor))
            real->setValue(v.toDouble());
        else
            static_cast<QLineEdit*>(Row.Editor)->setText(Number(v, Row.Info.Type));
        return;
    case K::Text:
        static_cast<QLineEdit*>(Row.Editor)->setText(v.toString());
        return;
    case K::Choice: {
        auto* box = static_cast<QComboBox*>(Row.Editor);
        box->setCurrentIndex(box->findData(v));
        return;
    }
    case K::Flags: {
        auto* list = static_cast<QListWidget*>(Row.Editor);
        for (int i = 0; i < list->count(); ++i) {
            const qulonglong bit = list->item(i)->data(Qt::UserRole).toULongLong();
            // A flag of value 0 is "none": checked only when no other flag is.
            const bool on = bit == 0 ? v.toULongLong() == 0 : (v.toULongLong() & bit) == bit;
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        return;
    }
    }
}

// Reads an editor back into a value of the property's kind. Ok turns false when typed text doesn't
// parse as a number; the other editors can't hold a malformed value.
QVariant TMediaPropertyPage::Edited(const TRow& Row, bool& Ok)
{
    Ok = true;
    const QLocale c;
    switch (Row.Info.Type) {
    case K::Boolean:
        return static_cast<QCheckBox*>(Row.Editor)->isChecked();
    case K::Integer:
        if (auto* box = qobject_cast<QSpinBox*>(Row.Editor))
            return qlonglong(box->value());
        return c.toLongLong(static_cast<QLineEdit*>(Row.Editor)->text().trimmed(), &Ok);
    case K::Unsigned:
        if (auto* box = qobject_cast<QSpinBox*>(Row.Editor))
            return qulonglong(box->value());
        return c.toULongLong(static_cast<QLineEdit*>(Row.Editor)->text().trimmed(), &Ok);
    case K::Real:
        if (auto* box = qobject_cast<QDoubleSpinBox*>(Row.Editor)) {
            // The box rounds to its decimals: an untouched value stays the element's own.
            const double shown = Row.Shown.toDouble();
            // With 4 decimals the tolerance is 0.00005. An element value of 0.123456 shows as
            // 0.1235, is 0.000044 away, and so returns as 0.123456, which Apply then sees as
            // unchanged.
            return std::fabs(box->value() - shown) < 0.5 * std::pow(10.0, -box->decimals()) ? shown : box->value();
        }
        return c.toDouble(static_cast<QLineEdit*>(Row.Editor)->text().trimmed(), &Ok);
    case K::Text:
        return static_cast<QLineEdit*>(Row.Editor)->text();
    case K::Choice:
        return static_cast<QComboBox*>(Row.Editor)->currentData().toULongLong();
    case K::Flags: {
        auto* list = static_cast<QListWidget*>(Row.Editor);
        qulonglong flags = 0;
        // Checked flags are or-ed together, so 1 and 4 give 5; a checked flag of 0 adds nothing.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                flags |= list->item(i)->data(Qt::UserRole).toULongLong();
        return flags;
    }
    }
    Ok = false;
    return {};
}

QWidget* TMediaPropertyPage::Editor(const QString& Name) const
{
    for (const TRow& row : rows_)
        if (row.Info.Name == Name)
            return row.Editor;
    return nullptr;
}

// Works row by row and stops at the first failure. Rows set before it stay set in the element, and
// as their Shown is already updated, the next Apply passes over them.
bool TMediaPropertyPage::Apply()
{
    lblError_->hide();
    for (TRow& row : rows_) {
        bool ok = false;
        const QVariant value = Edited(row, ok);
        try {
            // Thrown inside the try so that unreadable text and a refusal by the element end in
            // the same handler.
            if (!ok) {
                const auto* line = qobject_cast<QLineEdit*>(row.Editor);
                throw EMediaError(QStringLiteral("\"%1\" is no value of \"%2\".")
                                      .arg(line ? line->text() : QString(), row.Info.Nick));
            }
            // Untouched properties are not written, so the element isn't disturbed by values it
            // already has.
            if (value == row.Shown)
                continue;
            element_.SetPropertyValue(row.Info.Name, value);
        } catch (const EMediaError& e) {
            lblError_->setText(e.Message());
            lblError_->show();
            row.Editor->setFocus();
            return false;
        }
        // The element may have adjusted the value.
        row.Shown = element_.PropertyValue(row.Info.Name);
        Show(row);
    }
    return true;
}
