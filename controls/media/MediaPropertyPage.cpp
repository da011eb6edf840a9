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
using platform::media::PropertySpec;
using K = PropertySpec::Kind;

namespace {

// Spin boxes size themselves by their limits: wider ranges are typed as text.
constexpr double SpinLimit = 1e9;

bool FitsSpinBox(const PropertySpec& Spec)
{
    if (Spec.Type == K::Integer)
        return Spec.Minimum.toLongLong() >= INT_MIN && Spec.Maximum.toLongLong() <= INT_MAX;
    if (Spec.Type == K::Unsigned)
        return Spec.Maximum.toULongLong() <= qulonglong(INT_MAX);
    if (Spec.Type == K::Real)
        return std::fabs(Spec.Minimum.toDouble()) <= SpinLimit && std::fabs(Spec.Maximum.toDouble()) <= SpinLimit;
    return false;
}

// Numbers as the user reads and types them.
QString Number(const QVariant& Value, K Type)
{
    if (Type == K::Real)
        return QLocale().toString(Value.toDouble(), 'g', 12);
    if (Type == K::Unsigned)
        return QString::number(Value.toULongLong());
    return QString::number(Value.toLongLong());
}

QString Tip(const PropertySpec& Spec)
{
    QString tip = Spec.Blurb;
    if (Spec.Type == K::Integer || Spec.Type == K::Unsigned || Spec.Type == K::Real)
        tip += QStringLiteral("\nRange: %1 - %2, default %3")
                   .arg(Number(Spec.Minimum, Spec.Type), Number(Spec.Maximum, Spec.Type), Number(Spec.Default, Spec.Type));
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
    for (const PropertySpec& spec : element_.EditableProperties()) {
        TRow row{spec, MakeEditor(spec, body), element_.PropertyValue(spec.Name)};
        Show(row);
        auto* label = new QLabel(spec.Nick.isEmpty() ? spec.Name : spec.Nick, body);
        label->setToolTip(Tip(spec));
        row.Editor->setToolTip(Tip(spec));
        label->setBuddy(row.Editor);
        form->addRow(label, row.Editor);
        rows_.append(row);
    }
    if (rows_.isEmpty())
        throw EMediaError(QStringLiteral("The element has no settings."));

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    lblError_ = new QLabel(this);
    lblError_->setWordWrap(true);
    lblError_->setStyleSheet(QStringLiteral("color: #b00000"));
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
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    scroll_->setMinimumWidth(content.width() + bar + 2 * scroll_->frameWidth());
    resize(std::max({420, width(), content.width() + bar + 40}), std::min(520, content.height() + 100));
}

QWidget* TMediaPropertyPage::MakeEditor(const PropertySpec& Spec, QWidget* Parent)
{
    QWidget* editor = nullptr;
    switch (Spec.Type) {
    case K::Boolean:
        editor = new QCheckBox(Parent);
        break;
    case K::Integer:
    case K::Unsigned:
        if (FitsSpinBox(Spec)) {
            auto* box = new QSpinBox(Parent);
            box->setRange(Spec.Type == K::Integer ? int(Spec.Minimum.toLongLong()) : int(Spec.Minimum.toULongLong()),
                          Spec.Type == K::Integer ? int(Spec.Maximum.toLongLong()) : int(Spec.Maximum.toULongLong()));
            editor = box;
        } else {
            editor = new QLineEdit(Parent);
        }
        break;
    case K::Real:
        if (FitsSpinBox(Spec)) {
            auto* box = new QDoubleSpinBox(Parent);
            box->setDecimals(4);
            box->setRange(Spec.Minimum.toDouble(), Spec.Maximum.toDouble());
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
        for (const PropertySpec::Choice& c : Spec.Choices) {
            box->addItem(c.Nick, c.Value);
            box->setItemData(box->count() - 1, c.Name, Qt::ToolTipRole);
        }
        editor = box;
        break;
    }
    case K::Flags: {
        auto* list = new QListWidget(Parent);
        for (const PropertySpec::Choice& c : Spec.Choices) {
            auto* item = new QListWidgetItem(c.Nick, list);
            item->setData(Qt::UserRole, c.Value);
            item->setToolTip(c.Name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
        list->setFixedHeight(list->sizeHintForRow(0) * int(std::min<qsizetype>(Spec.Choices.size(), 5)) + 6);
        editor = list;
        break;
    }
    }
    editor->setObjectName(Spec.Name);
    return editor;
}

void TMediaPropertyPage::Show(const TRow& Row)
{
    const QVariant& v = Row.Shown;
    switch (Row.Spec.Type) {
    case K::Boolean:
        static_cast<QCheckBox*>(Row.Editor)->setChecked(v.toBool());
        return;
    case K::Integer:
    case K::Unsigned:
    case K::Real:
        if (auto* box = qobject_cast<QSpinBox*>(Row.Editor))
            box->setValue(Row.Spec.Type == K::Integer ? int(v.toLongLong()) : int(v.toULongLong()));
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(Row.Editor))
            real->setValue(v.toDouble());
        else
            static_cast<QLineEdit*>(Row.Editor)->setText(Number(v, Row.Spec.Type));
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

QVariant TMediaPropertyPage::Edited(const TRow& Row, bool& Ok)
{
    Ok = true;
    const QLocale c;
    switch (Row.Spec.Type) {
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
        if (row.Spec.Name == Name)
            return row.Editor;
    return nullptr;
}

bool TMediaPropertyPage::Apply()
{
    lblError_->hide();
    for (TRow& row : rows_) {
        bool ok = false;
        const QVariant value = Edited(row, ok);
        try {
            if (!ok) {
                const auto* line = qobject_cast<QLineEdit*>(row.Editor);
                throw EMediaError(QStringLiteral("\"%1\" is no value of \"%2\".")
                                      .arg(line ? line->text() : QString(), row.Spec.Nick));
            }
            if (value == row.Shown)
                continue;
            element_.SetPropertyValue(row.Spec.Name, value);
        } catch (const EMediaError& e) {
            lblError_->setText(e.Message());
            lblError_->show();
            row.Editor->setFocus();
            return false;
        }
        // The element may have adjusted the value.
        row.Shown = element_.PropertyValue(row.Spec.Name);
        Show(row);
    }
    return true;
}
