/*
 * Lets the user choose a coordinate system by projection, datum or EPSG code, where an edit in one
 * box updates the others and the area text. The logic class keeps the boxes as plain state and
 * gets lists and lookups from the converter. The form sends it every text change and then copies
 * the state back into the widgets with their signals blocked. FormShow must run before any edit,
 * and the chosen texts are available only after btnOKClick.
 */
#include "kartiva/gps/DlgCoordConv.h"

#include "kartiva/gps/CoordConv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

const char* const SCoordConvNotLoaded = "Konnte KoordinatenKonverter nicht laden/initalisieren!";

namespace {

using TBox = TCoordConvDlgLogic::TBox;

// New items; the box selects nothing and its text is empty.
void Fill(TBox& Box, QStringList Items)
{
    Box.Items = std::move(Items);
    Box.ItemIndex = -1;
    Box.Text.clear();
}

// Selects the item equal to Text, or nothing.
void Select(TBox& Box, const QString& Text)
{
    // The match is exact, including case; a text that is not listed leaves the box empty.
    Box.ItemIndex = int(Box.Items.indexOf(Text));
    Box.Text = Box.ItemIndex >= 0 ? Box.Items[Box.ItemIndex] : QString();
}

// Selects the item equal to Text; the selection stays when there is none.
void SelectIfFound(TBox& Box, const QString& Text)
{
    const int index = int(Box.Items.indexOf(Text));
    if (index >= 0) {
        Box.ItemIndex = index;
        Box.Text = Box.Items[index];
    }
}

void Edit(TBox& Box, const QString& Text)
{
    // Unlike Select, this keeps a typed text that is not in the list, with index -1, so the user
    // can go on typing.
    Box.Text = Text;
    Box.ItemIndex = int(Box.Items.indexOf(Text));
}

TCoordConvDialogRunner& Runner()
{
    static TCoordConvDialogRunner runner;
    return runner;
}

} // namespace

TCoordConvDlgLogic::TCoordConvDlgLogic(ICoordConv* Conv, const QString& Epsg) : conv_(Conv), preselected_(Epsg) {}

// Runs one of the converter's list calls and returns its result as texts. The parameter Fill hides
// the function of that name here.
QStringList TCoordConvDlgLogic::List(const std::function<void(Variant&)>& Fill) const
{
    Variant list;
    Fill(list);
    return TextsOf(list);
}

void TCoordConvDlgLogic::FormShow()
{
    if (!conv_)
        throw Exception(QString::fromUtf8(SCoordConvNotLoaded));
    QString projection;
    QString datum;
    QString area;
    // Without a preselected code the three texts stay empty, and the selections below then choose
    // nothing.
    if (!preselected_.isEmpty()) {
        projection = conv_->SearchProjection(preselected_);
        datum = conv_->SearchDatum(preselected_);
        area = conv_->SearchArea(preselected_);
    }
    Fill(cbProjection, List([this](Variant& l) { conv_->GetProjectionList(l); }));
    Select(cbProjection, projection);
    Fill(cbEpsg, List([this](Variant& l) { conv_->GetEpsgList(l); }));
    // A code the converter does not list leaves the box empty.
    Select(cbEpsg, preselected_);
    Fill(cbDatum, {});
    // The datum list depends on the projection, so it is loaded only when the lookup gave both.
    if (!projection.isEmpty() && !datum.isEmpty()) {
        Fill(cbDatum, List([&](Variant& l) { conv_->GetDatumList(projection, l); }));
        Select(cbDatum, datum);
    }
    meArea = area;
    UpdateControls();
}

// The Edit methods store the text and then run the box's change handler, just as typing or picking
// in the window does.
void TCoordConvDlgLogic::EditProjection(const QString& Text)
{
    Edit(cbProjection, Text);
    cbProjectionChange();
}

void TCoordConvDlgLogic::EditDatum(const QString& Text)
{
    Edit(cbDatum, Text);
    cbDatumChange();
}

void TCoordConvDlgLogic::EditEpsg(const QString& Text)
{
    Edit(cbEpsg, Text);
    cbEpsgChange();
}

// The change handlers write the other boxes' state directly and do not call each other's handlers,
// so one edit cannot set off a chain of updates.
void TCoordConvDlgLogic::cbProjectionChange()
{
    const QString projection = cbProjection.Text;
    Fill(cbDatum, List([&](Variant& l) { conv_->GetDatumList(projection, l); }));
    // Refilling has just emptied the datum box, so code and area are asked for with an empty
    // datum. If the code found is not in the list, the EPSG box is cleared.
    Select(cbEpsg, conv_->GetEpsg(projection, QString()));
    meArea = conv_->GetArea(projection, cbDatum.Text);
    UpdateControls();
}

void TCoordConvDlgLogic::cbDatumChange()
{
    const QString projection = cbProjection.Text;
    const QString datum = cbDatum.Text;
    if (!projection.isEmpty() && !datum.isEmpty()) {
        SelectIfFound(cbEpsg, conv_->GetEpsg(projection, datum));
        meArea = conv_->GetArea(projection, datum);
    } else {
        // With only one half of the pair there is nothing to look up; the code is cleared and the
        // area text stays.
        Select(cbEpsg, QString());
    }
    UpdateControls();
}

void TCoordConvDlgLogic::cbEpsgChange()
{
    const QString code = cbEpsg.Text;
    // An emptied code leaves projection, datum and area as they are.
    if (!code.isEmpty()) {
        const QString projection = conv_->SearchProjection(code);
        SelectIfFound(cbProjection, projection);
        Fill(cbDatum, List([&](Variant& l) { conv_->GetDatumList(projection, l); }));
        if (!cbDatum.Items.isEmpty())
            Select(cbDatum, conv_->SearchDatum(code));
        meArea = conv_->SearchArea(code);
    }
    UpdateControls();
}

void TCoordConvDlgLogic::UpdateControls()
{
    // Either a projection or a code is enough to open the datum box; otherwise it is disabled and
    // takes the button colour.
    const bool datumOn = !cbProjection.Text.isEmpty() || !cbEpsg.Text.isEmpty();
    cbDatum.Enabled = datumOn;
    cbDatum.Color = datumOn ? clWindow : clBtnFace;
    // A code alone is enough, and so is a projection with a datum: "WGS 84" with "UTM zone 32N"
    // enables OK without a code, "WGS 84" alone does not. The texts are not checked against the
    // lists.
    btnOKEnabled = !cbEpsg.Text.isEmpty() || (!cbProjection.Text.isEmpty() && !cbDatum.Text.isEmpty());
}

void TCoordConvDlgLogic::btnOKClick()
{
    Projection = cbProjection.Text;
    Datum = cbDatum.Text;
    Epsg = cbEpsg.Text;
}

// ---------------------------------------------------------------------------------------
// The form

namespace {

QComboBox* MakeBox(QWidget* parent, const char* name, int y)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // The text is what the user typed; nothing is completed into it.
    box->setCompleter(nullptr);
    // Otherwise Enter would add the typed text to the items, and the box would no longer match the
    // list the logic searches.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(20);
    box->setGeometry(80, y, 214, 24);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(8, y, 68, 24);
    return label;
}

} // namespace

TCoordConvDlg::TCoordConvDlg(ICoordConv* Conv, const QString& Epsg, QWidget* Parent)
    : QDialog(Parent), logic_(Conv, Epsg)
{
    setObjectName(QStringLiteral("CoordConvDlg"));
    setWindowTitle(QStringLiteral("Coordinate system"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(302, 280);

    lblProjection = MakeLabel(this, "lblProjection", "Projection:", 8);
    lblDatum = MakeLabel(this, "lblDatum", "Date:", 40);
    lblEpsg = MakeLabel(this, "lblEpsg", "EPSG:", 72);
    lblArea = MakeLabel(this, "lblArea", "Area:", 104);
    cbProjection = MakeBox(this, "cbProjection", 8);
    cbDatum = MakeBox(this, "cbDatum", 40);
    cbEpsg = MakeBox(this, "cbEpsg", 72);
    meArea = new QPlainTextEdit(this);
    meArea->setObjectName(QStringLiteral("meArea"));
    meArea->setReadOnly(true);
    meArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meArea->setGeometry(80, 104, 214, 132);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(136, 246, 75, 26);
    // Disabled until the first Refresh takes over the logic's state.
    btnOK->setEnabled(false);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(219, 246, 75, 26);

    // This signal comes for typing as well as for picking an item, so one handler per box covers
    // both.
    connect(cbProjection, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        logic_.EditProjection(text);
        Refresh();
    });
    connect(cbDatum, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        logic_.EditDatum(text);
        Refresh();
    });
    connect(cbEpsg, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        logic_.EditEpsg(text);
        Refresh();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The texts are taken over before the dialog ends, because the caller reads them once exec
        // returns.
        logic_.btnOKClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCoordConvDlg::~TCoordConvDlg() = default;

void TCoordConvDlg::Prepare()
{
    // Without a converter this raises, before the window appears.
    logic_.FormShow();
    Refresh();
}

bool TCoordConvDlg::Execute()
{
    Prepare();
    // The size was fixed in the constructor, so the centre can be computed before the window is
    // shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec() == QDialog::Accepted;
}

void TCoordConvDlg::ShowBox(QComboBox* Box, const TCoordConvDlgLogic::TBox& State)
{
    // Without the block, each change below would come back as an edit by the user and run the
    // handlers again.
    const QSignalBlocker block(Box);
    QStringList& shown = shownItems_[Box];
    // The items last shown are remembered per box, so a long list is not reloaded at every
    // keystroke.
    if (shown != State.Items) {
        Box->clear();
        Box->addItems(State.Items);
        shown = State.Items;
    }
    // The index comes before the text, because setting it replaces the text. If "25832" is
    // selected and its last digit is deleted, the widget still has the old index; changing it to
    // -1 empties the field, and the next step puts "2583" back.
    if (Box->currentIndex() != State.ItemIndex)
        Box->setCurrentIndex(State.ItemIndex);
    // Set only when different, since setting it moves the cursor to the end while the user types.
    if (Box->currentText() != State.Text)
        Box->setEditText(State.Text);
    Box->setEnabled(State.Enabled);
    QPalette palette = Box->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(
                                         State.Color == TCoordConvDlgLogic::clWindow ? QPalette::Base : QPalette::Button));
    Box->setPalette(palette);
}

void TCoordConvDlg::Refresh()
{
    ShowBox(cbProjection, logic_.cbProjection);
    ShowBox(cbDatum, logic_.cbDatum);
    ShowBox(cbEpsg, logic_.cbEpsg);
    // Setting the same text again would scroll the field back to its start.
    if (meArea->toPlainText() != logic_.meArea)
        meArea->setPlainText(logic_.meArea);
    btnOK->setEnabled(logic_.btnOKEnabled);
}

TCoordConvDialogRunner SetCoordConvDialogRunner(TCoordConvDialogRunner NewRunner)
{
    TCoordConvDialogRunner previous = std::move(Runner());
    Runner() = std::move(NewRunner);
    return previous;
}

bool ShowCoordConvDialog(ICoordConv* Conv, QString& Epsg)
{
    // Asked before the check for windows, so a runner also works in a program without them.
    if (Runner())
        return Runner()(Conv, Epsg);
    // Qt widgets need a QApplication; a plain core application gives null here, and the error is
    // raised before a widget is made.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Exception(QStringLiteral("The coordinate-system dialog needs the program's windows."));
    TCoordConvDlg dialog(Conv, Epsg);
    // On Cancel the caller's Epsg keeps the value it came in with.
    if (!dialog.Execute())
        return false;
    Epsg = dialog.Logic().Epsg;
    return true;
}
