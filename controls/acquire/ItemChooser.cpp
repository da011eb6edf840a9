/*
 * Lets the user pick pictures from a list shown as thumbnails. The state object keeps one flag per
 * item, and the list widget has one row per item in the same order, so a row number is also an
 * item index. A change of the selection is copied from the widget into the state, and the state
 * then supplies the status text and decides whether OK is enabled. Previews arrive separately
 * through a timer and replace the placeholder icons. The dialog only refers to the state, which
 * must outlive it and holds the result after OK.
 */
#include "controls/acquire/ItemChooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The flags take their number from items_, not from the moved-from parameter; this relies on
// items_ being declared before chosen_.
TItemChooserState::TItemChooserState(QList<TChooserItem> Items) : items_(std::move(Items)), chosen_(size_t(items_.size()), false)
{
}

void TItemChooserState::SetChosen(int Index, bool Value)
{
    // An index outside the list is ignored here, while IsChosen and Item expect a valid one.
    if (Index >= 0 && Index < Count())
        chosen_[size_t(Index)] = Value;
}

void TItemChooserState::ChooseAll()
{
    std::fill(chosen_.begin(), chosen_.end(), true);
}

void TItemChooserState::ChooseNone()
{
    std::fill(chosen_.begin(), chosen_.end(), false);
}

int TItemChooserState::ChosenCount() const
{
    return int(std::count(chosen_.begin(), chosen_.end(), true));
}

QList<int> TItemChooserState::Chosen() const
{
    QList<int> result;
    for (int i = 0; i < Count(); ++i)
        if (chosen_[size_t(i)])
            result.append(i);
    return result;
}

QString TItemChooserState::StatusText() const
{
    return QStringLiteral("%1 von %2 Bildern ausgewählt").arg(ChosenCount()).arg(Count());
}

QString TItemChooserState::Caption(int Index) const
{
    const TChooserItem& item = items_[Index];
    // A negative size means unknown, and the caption is then the name alone.
    if (item.Size < 0)
        return item.Name;
    // Rounds up to whole KB, so a small file does not show as 0: 1 byte gives 1, 1024 bytes give
    // 1, 1025 bytes give 2, and only an empty file gives 0.
    const qint64 kb = (item.Size + 1023) / 1024;
    return item.Name + u'\n' + QLocale().toString(kb) + QStringLiteral(" KB");
}

namespace {

// A square placeholder until the preview is there, or when the device has none.
QIcon PlaceholderIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1, Qt::DashLine));
    // With size 120 the frame runs from pixel 4 to pixel 115, because a one-pixel pen draws one
    // pixel beyond the rectangle's width; that leaves four free pixels on each side.
    p.drawRect(QRect(4, 4, size - 9, size - 9));
    return QIcon(pixmap);
}

// The preview centred on a square, so that the grid stays even.
QIcon PreviewIcon(const QImage& image, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A 400 by 300 picture at size 120 is scaled to 120 by 90 and drawn at 0, 15.
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return QIcon(pixmap);
}

} // namespace

TItemChooserDlg::TItemChooserDlg(QWidget* Parent, const QString& DeviceName, TItemChooserState& State, TChooserPreview Preview)
    : QDialog(Parent), state_(State), preview_(std::move(Preview)), previewTimer_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Bilder übertragen – %1").arg(DeviceName));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Wählen Sie die Bilder aus, die übertragen werden sollen:"), this);
    layout->addWidget(prompt);

    lstItems = new QListWidget(this);
    lstItems->setObjectName(QStringLiteral("lstItems"));
    lstItems->setViewMode(QListView::IconMode);
    lstItems->setIconSize(QSize(ThumbnailSize, ThumbnailSize));
    lstItems->setGridSize(QSize(ThumbnailSize + 36, ThumbnailSize + 62));
    lstItems->setResizeMode(QListView::Adjust);
    lstItems->setMovement(QListView::Static);
    lstItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstItems->setWordWrap(true);
    lstItems->setUniformItemSizes(true);
    const QIcon placeholder = PlaceholderIcon(ThumbnailSize);
    for (int i = 0; i < state_.Count(); ++i) {
        auto* item = new QListWidgetItem(placeholder, state_.Caption(i), lstItems);
        item->setToolTip(state_.Item(i).FullName);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setSelected(state_.IsChosen(i));
    }
    layout->addWidget(lstItems, 1);

    auto* bottom = new QHBoxLayout;
    btnAll = new QPushButton(QStringLiteral("Alle auswählen"), this);
    btnAll->setObjectName(QStringLiteral("btnAll"));
    lblStatus = new QLabel(this);
    bottom->addWidget(btnAll);
    bottom->addWidget(lblStatus, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Übertragen"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    bottom->addWidget(buttons_);
    layout->addLayout(bottom);
    resize(720, 520);

    // Connected only after the rows were filled and preselected. Otherwise the first setSelected
    // would call SelectionChanged, which would overwrite the flags of later rows and use a label
    // and buttons that did not exist yet.
    connect(lstItems, &QListWidget::itemSelectionChanged, this, &TItemChooserDlg::SelectionChanged);
    connect(btnAll, &QPushButton::clicked, this, [this] {
        state_.ChooseAll();
        lstItems->selectAll();
    });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // One preview per turn of the event loop: the dialog is usable while they come in.
    connect(previewTimer_, &QTimer::timeout, this, &TItemChooserDlg::LoadNextPreview);
    // An empty preview function must not be called, since std::function would throw; the
    // placeholders then simply stay.
    if (preview_ && state_.Count() > 0)
        previewTimer_->start(0);
    Refresh();
}

void TItemChooserDlg::LoadNextPreview()
{
    if (nextPreview_ >= state_.Count()) {
        previewTimer_->stop();
        return;
    }
    // The counter moves on before the preview is requested, so an item without a preview is not
    // asked for again and keeps its placeholder.
    const int index = nextPreview_++;
    const QImage image = preview_(index, ThumbnailSize);
    if (!image.isNull())
        lstItems->item(index)->setIcon(PreviewIcon(image, ThumbnailSize));
}

void TItemChooserDlg::LoadAllPreviews()
{
    // Shares the counter with the timer, so previews already loaded are not fetched twice.
    while (preview_ && nextPreview_ < state_.Count())
        LoadNextPreview();
    previewTimer_->stop();
}

void TItemChooserDlg::SelectionChanged()
{
    // Reads all rows again instead of tracking differences, so the state matches the widget after
    // clicks, range selections and selectAll alike.
    for (int i = 0; i < lstItems->count(); ++i)
        state_.SetChosen(i, lstItems->item(i)->isSelected());
    Refresh();
}

void TItemChooserDlg::Refresh()
{
    lblStatus->setText(state_.StatusText());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(state_.CanAccept());
}
