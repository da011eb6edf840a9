/*
 * Supplies the shared base of the server dialogs: a form with its own skin copy, factories for
 * named skinned controls, and helpers for lists, icons, trustee names and command errors. A skin
 * set beforehand is copied into each form as it is constructed, and the factories then hand that
 * copy to the controls that take one. Rows are identified by a number stored in column 0 under
 * Qt::UserRole, which SelectedData and SelectData both rely on. Running a dialog goes through
 * RunModal, so one replaceable function can stand in for the event loop.
 */
#include "app/dialogs/ServerForms.h"

#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "platform/rtl/SysUtils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

TModalRunner& Runner()
{
    static TModalRunner runner;
    return runner;
}

// The QPointer does not own the skin and turns null once it is destroyed, so forms made afterwards
// simply skip the copy.
QPointer<TspSkinData>& DialogSkin()
{
    static QPointer<TspSkinData> skin;
    return skin;
}

// A small round head with shoulders at X in a 16-pixel cell.
void DrawPerson(QPainter& P, qreal X, qreal Scale, QColor Colour)
{
    P.setBrush(Colour);
    P.setPen(Colour.darker(150));
    P.drawEllipse(QRectF(X + 2 * Scale, 1, 5 * Scale, 5 * Scale));
    QPainterPath body;
    body.addRoundedRect(QRectF(X, 6.5 * Scale + 1, 9 * Scale, 8 * Scale), 3, 3);
    P.drawPath(body);
}

QIcon PaintedIcon(const std::function<void(QPainter&)>& Paint)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Paint(p);
    return QIcon(pixmap);
}

} // namespace

// Returns the previous runner so the caller can put it back; an empty one restores the normal
// exec().
TModalRunner SetModalRunner(TModalRunner Value) { return std::exchange(Runner(), std::move(Value)); }

int RunModal(QDialog& Dialog)
{
    if (Runner())
        return Runner()(Dialog);
    return Dialog.exec();
}

void SetServerDialogSkin(TspSkinData* Skin) { DialogSkin() = Skin; }

// EAbort ends the command silently, while any other Exception becomes an error message. Exceptions
// of unrelated types still reach the caller.
void RunCommand(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}

// Begin and end are tied to the object's lifetime, so the busy state also ends when an exception
// leaves the scope.
TBusyCursor::TBusyCursor() { GetDialogService().BeginBusy(); }
TBusyCursor::~TBusyCursor() { GetDialogService().EndBusy(); }

bool IsGroup(IUnknown* Trustee) { return Trustee && ComPtr<IUnknown>(Trustee).As<IOrvelaUserGroup>(); }

// An object that is neither a group nor a user gives an empty string.
QString TrusteeText(IUnknown* Trustee)
{
    ComPtr<IUnknown> object(Trustee);
    if (auto group = object.As<IOrvelaUserGroup>())
        return group->GetAttribute(QStringLiteral("Name")).AsString();
    if (auto user = object.As<IOrvelaUser>())
        return user->GetAttribute(QStringLiteral("LoginName")).AsString();
    return QString();
}

QIcon GroupIcon()
{
    // Painted on the first call and then reused. The blue figure goes first because the yellow
    // one, spanning 0.5 to 9.5, must overlap its left edge at 6.
    static const QIcon icon = PaintedIcon([](QPainter& p) {
        DrawPerson(p, 6, 1.0, QColor(90, 140, 200));
        DrawPerson(p, 0.5, 1.0, QColor(230, 170, 60));
    });
    return icon;
}

QIcon UserIcon()
{
    static const QIcon icon = PaintedIcon([](QPainter& p) { DrawPerson(p, 3, 1.0, QColor(230, 170, 60)); });
    return icon;
}

QIcon AlbumIcon()
{
    static const QIcon icon = PaintedIcon([](QPainter& p) {
        p.setPen(QColor(60, 80, 40));
        p.setBrush(QColor(110, 160, 70));
        p.drawRoundedRect(QRectF(2, 1.5, 12, 13), 1.5, 1.5);
        p.setBrush(QColor(240, 240, 225));
        p.drawRect(QRectF(5, 4, 7, 5));
    });
    return icon;
}

// Case only breaks ties, which keeps the order definite: "ABC" comes before "abc", yet both sort
// before "abd". Identical texts give false, as sorting requires.
bool TextLess(const QString& A, const QString& B)
{
    const int c = A.compare(B, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : A < B;
}

// ownSkin_ is initialised from skin_, so skin_ must stay declared before it in the class.
TServerForm::TServerForm(QWidget* Owner, const QString& Caption, int Context)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      HelpContext(Context), skin_(new TspSkinData), ownSkin_(skin_)
{
    setWindowTitle(Caption);
    // The skin is transferred through its stored form, giving this form separate data instead of a
    // shared pointer. With no skin set, the new skin_ stays as constructed.
    if (TspSkinData* source = DialogSkin()) {
        TspCompressedStoredSkin stored;
        source->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
}

TServerForm::~TServerForm() { ReleaseOwnSkin(this); }

TXspSkinStdLabel* TServerForm::Label(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* l = new TXspSkinStdLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    // Names from the server may contain markup characters; plain text shows them literally.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->SetSkinData(skin_);
    return l;
}

TXspSkinButton* TServerForm::Button(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* b = new TXspSkinButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Caption);
    b->setMinimumSize(75, 25);
    b->SetSkinData(skin_);
    return b;
}

TXspSkinCheckRadioBox* TServerForm::Check(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* c = new TXspSkinCheckRadioBox(Parent);
    c->setObjectName(QLatin1String(Name));
    c->setText(Caption);
    c->SetSkinData(skin_);
    return c;
}

QLineEdit* TServerForm::Edit(QWidget* Parent, const char* Name, bool Password)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    SetSkinDataName(e, QStringLiteral("edit"));
    if (Password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QTreeWidget* TServerForm::ReportList(QWidget* Parent, const char* Name, const QList<QPair<QString, int>>& Columns)
{
    auto* list = new QTreeWidget(Parent);
    list->setObjectName(QLatin1String(Name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // At least one column is kept even for an empty list, because the row number lives in column
    // 0.
    list->setColumnCount(std::max<int>(1, Columns.size()));
    QStringList labels;
    for (const auto& c : Columns)
        labels << c.first;
    list->setHeaderLabels(labels);
    // Hidden for no columns or a single untitled one; two untitled columns still show a header.
    list->setHeaderHidden(Columns.size() <= 1 && (Columns.isEmpty() || Columns.first().first.isEmpty()));
    for (int i = 0; i < Columns.size(); ++i)
        list->setColumnWidth(i, Columns[i].second);
    // The last column fills the remaining width, so its requested width is not what finally shows.
    list->header()->setStretchLastSection(true);
    SetSkinDataName(list, QStringLiteral("listview"));
    return list;
}

TXspSkinPanel* TServerForm::Panel(QWidget* Parent, const char* Name)
{
    auto* p = new TXspSkinPanel(Parent);
    p->setObjectName(QLatin1String(Name));
    p->BorderNone = true;
    p->SetSkinData(skin_);
    return p;
}

// Cancel and Help are wired here, but OK is not: the form must connect it, for instance to check
// input before accepting. The returned row has no parent until the caller adds it to a layout.
QLayout* TServerForm::OkCancelHelp(TXspSkinButton*& Ok, TXspSkinButton*& Cancel, TXspSkinButton*& Help)
{
    Ok = Button(this, "btnOK", QStringLiteral("OK"));
    Cancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
    Help = Button(this, "btnHelp", QStringLiteral("Help"));
    Ok->setDefault(true);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // HelpContext is read at the click, so a later change to it takes effect.
    connect(Help, &QPushButton::clicked, this, [this] { ShowHelpContext(HelpContext); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    row->addWidget(Help);
    return row;
}

int SelectedData(QTreeWidget* List)
{
    QTreeWidgetItem* item = List->currentItem();
    // The current item can be unselected, so both are checked before a row counts as chosen. A row
    // without stored data would read as 0, not -1.
    if (!item || !item->isSelected())
        return -1;
    return item->data(0, Qt::UserRole).toInt();
}

// Picks the first row with this number. Without a match no item is current, so SelectedData then
// returns -1.
void SelectData(QTreeWidget* List, int Data)
{
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = List->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == Data) {
            List->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
    List->setCurrentItem(nullptr);
}
