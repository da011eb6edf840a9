/*
 * Builds the controls of the properties pages and connects them to the panel held in
 * logic_.Properties. Signals from the controls pass user input to that panel, while its OnShow
 * hook leads back to ShowPanel, which copies the whole panel state into the widgets. During that
 * copy showing_ is set, so signals raised by the refill are not taken for user edits. The dialogs
 * for keywords and date are installed as hooks too, which lets the panel open them without knowing
 * any widget.
 */
#include "app/ui/PropertiesPanelForm.h"

#include "app/dialogs/DlgEditKeywords.h"
#include "app/dialogs/DlgSelectDate.h"
#include "app/ui/AlbumFormLogic.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Constructing the layout with Page installs it there, so addWidget also makes Page the parent and
// owner of the list.
QTreeWidget* NewListView(QWidget* Page, const char* Name)
{
    auto* list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(Name));
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    list->setRootIsDecorated(false);
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    return list;
}

// Each item is created with List as its parent, which appends it and hands over ownership; clear()
// deletes the items of the previous fill. Repainting is off meanwhile, and the columns are
// measured last because their width depends on the new rows.
void FillList(QTreeWidget* List, const TPropertyRows& Rows)
{
    List->setUpdatesEnabled(false);
    List->clear();
    for (const auto& row : Rows)
        new QTreeWidgetItem(List, QStringList{row.first, row.second});
    List->resizeColumnToContents(0);
    List->resizeColumnToContents(1);
    List->setUpdatesEnabled(true);
}

QToolButton* NewButton(const char* Name, const char* Hint)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(QStringLiteral("..."));
    b->setToolTip(QString::fromUtf8(Hint));
    return b;
}

// Returns the pointer with its own type, so a control can be created, named and assigned in one
// expression.
template <class T>
T* Named(T* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

// A path shortened with an ellipsis to the width of its control.
QString Shortened(const QWidget* Control, const QString& Text)
{
    // Eight pixels are held back from the contents width. With 108 pixels the text is fitted into
    // 100; with 28 only 20 remain, which is not above the limit, so the full text is returned
    // instead of little more than an ellipsis.
    const int width = Control->contentsRect().width() - 8;
    return width > 20 ? Control->fontMetrics().elidedText(Text, Qt::ElideMiddle, width) : Text;
}

} // namespace

// The form is a QObject child of Common and is deleted with that page. All controls must exist
// before the closing ShowPanel call, which writes to every page.
TPropertiesPanelForm::TPropertiesPanelForm(TAlbumFormLogic& Logic, QWidget* Common, QWidget* Organize,
                                           QWidget* Infos, QWidget* Gps, QWidget* Metadata)
    : QObject(Common), tsEditCommon(Common), tsEditOrganize(Organize), logic_(Logic)
{
    auto* grid = new QGridLayout(Common);
    txtPropsTitel = Named(new QLineEdit, "txtPropsTitel");
    txtPropsDatum = Named(new QLineEdit, "txtPropsDatum");
    btnPropsDatum = NewButton("btnPropsDatum", "Select Date");
    txtPropsBeschr = Named(new QPlainTextEdit, "txtPropsBeschr");
    txtPropsKeys = Named(new QPlainTextEdit, "txtPropsKeys");
    txtPropsKeys->setReadOnly(true);
    lblFileNameValue = Named(new QLabel, "lblFileNameValue");
    tbbEditSave = Named(new QPushButton(QStringLiteral("Save changes")), "tbbEditSave");
    tbbEditCancel = Named(new QPushButton(QStringLiteral("Discard changes")), "tbbEditCancel");
    // Only the last widget of a line advances row: the date label and box use row 1, and the
    // button beside them takes 1 and leaves 2 for the description.
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Title:")), row, 0);
    grid->addWidget(txtPropsTitel, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Date:")), row, 0);
    grid->addWidget(txtPropsDatum, row, 1);
    grid->addWidget(btnPropsDatum, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("Descr:")), row, 0, Qt::AlignTop);
    grid->addWidget(txtPropsBeschr, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Key- words:")), row, 0, Qt::AlignTop);
    grid->addWidget(txtPropsKeys, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("File name:")), row, 0);
    grid->addWidget(lblFileNameValue, row++, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tbbEditSave);
    buttons->addWidget(tbbEditCancel);
    grid->addLayout(buttons, row++, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* org = new QGridLayout(Organize);
    txtPropsTags = Named(new QPlainTextEdit, "txtPropsTags");
    txtPropsTags->setReadOnly(true);
    btnPropsTags = NewButton("btnPropsTags", "Edit theme assignment");
    txtPropsFolder = Named(new QLineEdit, "txtPropsFolder");
    btnPropsFolder = NewButton("btnPropsFolder", "Edit folder assignment");
    txtPropsRoute = Named(new QLineEdit, "txtPropsRoute");
    btnPropsRoute = NewButton("btnPropsRoute", "Edit route assignment");
    txtPropsProjekt = Named(new QLineEdit, "txtPropsProjekt");
    btnPropsProjekt = NewButton("btnPropsProjekt", "Edit project assignment");
    chkPropsMarked = Named(new QCheckBox(QStringLiteral("Mark picture")), "chkPropsMarked");
    tbbPicMarked = Named(new QCheckBox(QStringLiteral("Mark picture")), "tbbPicMarked");
    tbbPicMarked->setToolTip(QStringLiteral("Mark picture"));
    // Theme, folder, route, project: this order is shared by the loop below, pnPropsOrg, the kinds
    // table and the rows read in ShowAssignmentRows. Changing it in one place would hide or assign
    // the wrong row.
    const char* rowNames[4] = {"pnPropsOrgTags", "pnPropsOrgFolder", "pnPropsOrgRoute", "pnPropsOrgProject"};
    row = 0;
    int index = 0;
    for (auto [edit, button] : {std::pair<QWidget*, QToolButton*>{txtPropsTags, btnPropsTags},
                                {txtPropsFolder, btnPropsFolder},
                                {txtPropsRoute, btnPropsRoute},
                                {txtPropsProjekt, btnPropsProjekt}}) {
        // The cast gives null for the theme box, a QPlainTextEdit, which was made read-only when
        // created.
        if (auto* line = qobject_cast<QLineEdit*>(edit))
            line->setReadOnly(true);
        auto* rowWidget = Named(new QWidget, rowNames[index]);
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(edit, 1);
        rowLayout->addWidget(button, 0, Qt::AlignTop);
        pnPropsOrg[index++] = rowWidget;
        org->addWidget(rowWidget, row++, 0, 1, 2);
    }
    org->addWidget(chkPropsMarked, row++, 0, 1, 2);
    org->setColumnStretch(0, 1);

    lvPropsInfos = NewListView(Infos, "lvPropsInfos");
    lvPropsGps = NewListView(Gps, "lvPropsGps");
    lvPropsMeta = NewListView(Metadata, "lvPropsMeta");

    TAlbumPropertiesPanel& panel = logic_.Properties;
    panel.OnShow = [this] { ShowPanel(); };
    panel.OnFocusDate = [this] { txtPropsDatum->setFocus(); };
    // The guard matters most for the description: setPlainText emits textChanged, so filling the
    // box would otherwise count as an edit.
    auto edited = [this](TPropertyEdit Field, const QString& Text) {
        if (showing_)
            return;
        logic_.Properties.Edited(Field, Text);
        UpdateButtons();
    };
    // textEdited fires for user input only, not for setText, unlike the textChanged signal the
    // description has to use.
    connect(txtPropsTitel, &QLineEdit::textEdited, this,
            [edited](const QString& Text) { edited(TPropertyEdit::Title, Text); });
    connect(txtPropsDatum, &QLineEdit::textEdited, this,
            [edited](const QString& Text) { edited(TPropertyEdit::Date, Text); });
    connect(txtPropsBeschr, &QPlainTextEdit::textChanged, this,
            [this, edited] { edited(TPropertyEdit::Description, txtPropsBeschr->toPlainText()); });
    // The box's own cycle is not the window's: the panel decides and shows the state.
    for (QCheckBox* box : {chkPropsMarked, tbbPicMarked})
        connect(box, &QCheckBox::clicked, this, [this] {
            if (showing_)
                return;
            logic_.Properties.MarkedClicked();
            // Qt has already switched the clicked box by now, so both boxes are set again from the
            // panel's state.
            ShowPanel();
        });
    connect(btnPropsDatum, &QToolButton::clicked, this, [this] { logic_.Properties.DateButtonClick(); });
    connect(txtPropsDatum, &QLineEdit::editingFinished, this, [this] {
        if (showing_ || checkingDate_)
            return;
        // The message box takes the focus from the date box, which can emit editingFinished again;
        // the flag keeps that from starting a second check inside the first.
        checkingDate_ = true;
        try {
            logic_.Properties.DateExit();
        } catch (const std::exception& E) {
            GetDialogService().MessageBox(QString::fromUtf8(E.what()), mdtError, mbOK, 0, 0);
            txtPropsDatum->setFocus();
        }
        checkingDate_ = false;
    });
    // A text edit receives its mouse events on the viewport, so a filter on the control itself
    // would miss the clicks.
    txtPropsKeys->viewport()->installEventFilter(this);
    // Translates row positions into the panel's kinds: row 0 is the theme, kind 1, and row 1 the
    // folder, kind 0.
    const int kinds[4] = {1, 0, 2, 3};
    for (int i = 0; i < 4; ++i)
        connect(pnPropsOrg[i]->findChild<QToolButton*>(), &QToolButton::clicked, this,
                [this, kind = kinds[i]] { logic_.Properties.AssignClick(kind); });
    // The dialog works on a TOrvelaStringList, so the keywords are copied in and, once confirmed,
    // copied back. On cancel Keywords is left as it came.
    panel.EditKeywordsDialog = [this](QStringList& Keywords, bool Mixed, bool& Add) {
        ComPtr<TOrvelaStringList> list = TOrvelaStringList::Create();
        for (const QString& k : Keywords)
            list->Add(k);
        if (!ExecuteEditKeywordsDlg(tsEditCommon->window(), logic_.State.FDatabase.Get(), list.Get(), Mixed, Add))
            return false;
        Keywords.clear();
        for (int i = 0; i < list->GetCount(); ++i)
            Keywords << list->GetItem(i);
        return true;
    };
    // The dialog gets a copy, so Date changes only when a date was confirmed.
    panel.SelectDateDialog = [this](double& Date) {
        TDateTime value = Date;
        if (!ExecuteSelectDateDlg(btnPropsDatum, value))
            return false;
        Date = value;
        return true;
    };
    logic_.Panels.OnAssignmentRows = [this] { ShowAssignmentRows(); };
    connect(tbbEditSave, &QPushButton::clicked, this, [this] { logic_.Properties.SaveClick(); });
    connect(tbbEditCancel, &QPushButton::clicked, this, [this] { logic_.Properties.CancelClick(); });
    ShowPanel();
}

// Opens the keywords dialog on mouse release and consumes that event. The box is read-only, so
// typing cannot change the list.
bool TPropertiesPanelForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == txtPropsKeys->viewport() && Event->type() == QEvent::MouseButtonRelease) {
        logic_.Properties.KeywordsClick();
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

// Hides or shows whole rows, so a box and its button go together.
void TPropertiesPanelForm::ShowAssignmentRows()
{
    const auto& rows = logic_.Panels.AssignmentRows;
    for (size_t i = 0; i < 4; ++i)
        pnPropsOrg[i]->setVisible(rows[i]);
}

// Fills every control from the panel. showing_ must stay set until the last one is written.
void TPropertiesPanelForm::ShowPanel()
{
    const TPropertiesPanelState& p = logic_.Properties.Panel;
    showing_ = true;
    tsEditCommon->setEnabled(p.CommonEnabled);
    tsEditOrganize->setEnabled(p.OrganizeEnabled);
    // Narrow boxes show the start of their texts.
    for (auto [edit, text] : {std::pair<QLineEdit*, const QString*>{txtPropsTitel, &p.Title.Text},
                              {txtPropsDatum, &p.Date.Text}}) {
        // Equal text is left alone, since setting it again would move the caret to the start while
        // the user types.
        if (edit->text() != *text) {
            edit->setText(*text);
            edit->setCursorPosition(0);
        }
    }
    // Setting the text again would also reset the caret and the undo history.
    if (txtPropsBeschr->toPlainText() != p.Description.Text)
        txtPropsBeschr->setPlainText(p.Description.Text);
    txtPropsKeys->setPlainText(p.KeywordsText);
    lblFileNameValue->setText(p.FileName);
    lblFileNameValue->setToolTip(p.FileNameHint);
    QStringList tags;
    // Each line is shortened by itself, as eliding works on a single line; "A\r\nB" becomes two
    // lines joined by "\n".
    for (const QString& line : p.Tags.split(QStringLiteral("\r\n")))
        tags << Shortened(txtPropsTags, line);
    txtPropsTags->setPlainText(tags.join(QLatin1Char('\n')));
    txtPropsFolder->setText(Shortened(txtPropsFolder, p.Folder));
    txtPropsRoute->setText(Shortened(txtPropsRoute, p.Route));
    txtPropsProjekt->setText(Shortened(txtPropsProjekt, p.Project));
    for (QCheckBox* box : {chkPropsMarked, tbbPicMarked}) {
        box->setTristate(p.MarkedAllowGrey);
        box->setCheckState(p.Marked == TMarkState::Grey      ? Qt::PartiallyChecked
                           : p.Marked == TMarkState::Checked ? Qt::Checked
                                                             : Qt::Unchecked);
    }
    // This box is not laid out on the Organize page, so disabling that page does not reach it.
    tbbPicMarked->setEnabled(p.OrganizeEnabled);
    const bool assign = p.OrganizeEnabled && logic_.Properties.CanAssign();
    for (QToolButton* b : {btnPropsTags, btnPropsFolder, btnPropsRoute, btnPropsProjekt})
        b->setEnabled(assign);
    FillList(lvPropsInfos, p.Info);
    FillList(lvPropsGps, p.Gps);
    FillList(lvPropsMeta, p.Meta);
    showing_ = false;
    UpdateButtons();
}

// Runs after each reported edit as well as each fill, so the buttons follow the flag without
// waiting for a refill.
void TPropertiesPanelForm::UpdateButtons()
{
    const bool modified = logic_.State.FPropsModified;
    tbbEditSave->setEnabled(modified);
    tbbEditCancel->setEnabled(modified);
}
