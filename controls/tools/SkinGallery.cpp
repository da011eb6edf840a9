// Writes <out>/skin-gallery.png: the same form with every skinned control, left in the
// default skin, right in the built-in skin "Graphite".

#include "controls/base/XControls.h"
#include "controls/skin/NewSkinedControls.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Keeps the window together with the data its tree callback reads, so both live equally long. The
// tree pointer refers to a widget that the window owns.
struct Form {
    QWidget window;
    TXspSkinTreeView* tree = nullptr;
    // Holds the nodes with a fixed check state; a node missing here falls back to the rule in the
    // callback.
    std::map<QTreeWidgetItem*, TCheckedState> checks;
};

std::unique_ptr<Form> MakeForm(TspSkinData* skin, const TSkinImageLists& lists, const QString& title)
{
    // Lives on the heap because the tree callback below keeps a plain pointer to it, which must
    // stay valid after the form is returned. The caller must also keep the skin and the image
    // lists alive as long as the form, since the controls are given bare pointers to them.
    auto form = std::make_unique<Form>();
    QWidget* w = &form->window;
    w->setWindowTitle(title);
    auto* outer = new QVBoxLayout(w);

    auto* bar = new TXspSkinToolBar;
    bar->Images = lists[0];
    for (const char* caption : {"Neu", "Öffnen", "Speichern"}) {
        auto* b = new TXspSkinSpeedButton;
        // Decoded as UTF-8 because of the umlaut in one of the captions.
        b->SetFullCaption(QString::fromUtf8(caption));
        b->ButtonImages = lists[0];
        // Read before the button is added, so the index is the number of children the bar has up
        // to then.
        b->ImageIndex = int(bar->children().size());
        b->setFixedWidth(86);
        bar->AddControl(b);
    }
    bar->AddControl(new TXspSkinBevel);
    auto* zoom = new TXspSkinMenuSpeedButton;
    zoom->SetFullCaption(QStringLiteral("Zoom 100 % (Originalgröße)"));
    zoom->setFixedWidth(110);
    zoom->setMenu(new TXspSkinPopupMenu(zoom));
    bar->AddControl(zoom);
    outer->addWidget(bar);

    auto* grid = new QGridLayout;
    outer->addLayout(grid, 1);

    // Column 1: buttons, labels, check boxes, slider, edits, combos
    auto* col1 = new QVBoxLayout;
    auto* label = new TXspSkinStdLabel;
    label->setText(QStringLiteral("Beschriftung fett und kursiv"));
    label->SetSkinFontStyle(FontStyleBit(fsBold) | FontStyleBit(fsItalic));
    col1->addWidget(label);
    auto* ok = new TXspSkinButton;
    ok->setText(QStringLiteral("OK"));
    ok->SetImageList(lists[0]);
    ok->SetImageIndex(56);
    col1->addWidget(ok);
    auto* flat = new TXspSkinButton;
    flat->setText(QStringLiteral("Flache Schaltfläche"));
    flat->SetFlat(true);
    col1->addWidget(flat);
    auto* disabled = new TXspSkinButton;
    disabled->setText(QStringLiteral("Gesperrt"));
    disabled->setEnabled(false);
    col1->addWidget(disabled);
    auto* menuButton = new TXspSkinMenuButton;
    menuButton->setText(QStringLiteral("Menü"));
    menuButton->setMenu(new TXspSkinPopupMenu(menuButton));
    menuButton->SetImageList(lists[0]);
    menuButton->SetImageIndex(1);
    menuButton->setMinimumWidth(110);
    col1->addWidget(menuButton);
    auto* resize = new TXspSkinMenuButton;
    // The name is in place before the skin data is handed out at the end of this function.
    SetSkinDataName(resize, QStringLiteral("resizebutton"));
    resize->setText(QStringLiteral("Größe"));
    resize->setMenu(new TXspSkinPopupMenu(resize));
    resize->SetImageList(lists[0]);
    resize->SetImageIndex(12);
    resize->setMinimumWidth(110);
    col1->addWidget(resize);
    for (int i = 0; i < 3; ++i) {
        auto* box = new TXspSkinCheckRadioBox;
        box->SetAllowGrayed(true);
        box->setText(QStringList{"Nicht gewählt", "Gewählt", "Grau (gemischt)"}[i]);
        // Box i is clicked i times. As the captions say, no click leaves it unchecked, one checks
        // it and two bring the grey state, for which SetAllowGrayed has to come first.
        for (int k = 0; k < i; ++k)
            box->click();
        col1->addWidget(box);
    }
    auto* slider = new TXspSkinSlider;
    slider->setRange(0, 100);
    slider->setValue(60);
    col1->addWidget(slider);
    auto* grayed = new TXspSkinSlider;
    grayed->setRange(0, 100);
    grayed->setValue(30);
    grayed->SetState(stGrayed);
    col1->addWidget(grayed);
    auto* spin = new TXspSkinSpinEdit;
    spin->SetValue(12.5);
    col1->addWidget(spin);
    auto* numeric = new TXspSkinNumericEdit;
    numeric->SetValueType(vtFloat);
    numeric->SetDecimal(2);
    numeric->SetValue(3.14159);
    col1->addWidget(numeric);
    auto* combo = new TXspSkinComboBox;
    combo->setEditable(true);
    combo->addItems({"Rom", "Florenz", "Venedig"});
    combo->Loaded();
    col1->addWidget(combo);
    auto* colors = new TXspSkinColorComboBox;
    colors->InitColors();
    // The colours must be filled in before the search. findText gives -1 for a name that is not in
    // the list, and the box would then have no selection.
    colors->setCurrentIndex(colors->findText(QStringLiteral("Cornflower Blue")));
    col1->addWidget(colors);
    col1->addStretch(1);
    grid->addLayout(col1, 0, 0);

    // Column 2: list box, trees, list view
    auto* col2 = new QVBoxLayout;
    auto* list = new TXspSkinListBox;
    list->Images = lists[3];
    list->addItems({"Ordner aufwärts", "Neuer Ordner", "Symbole", "Details"});
    list->setFixedHeight(84);
    col2->addWidget(list);
    auto* tree = new TXspSkinTreeView;
    form->tree = tree;
    tree->SetImages(lists[0]);
    auto* themes = new QTreeWidgetItem(tree, QStringList{"Themen"});
    auto* travel = new QTreeWidgetItem(themes, QStringList{"Reisen"});
    auto* italy = new QTreeWidgetItem(travel, QStringList{"Italien"});
    new QTreeWidgetItem(travel, QStringList{"Spanien"});
    auto* family = new QTreeWidgetItem(themes, QStringList{"Familie"});
    SetNodeImageIndex(themes, 19);
    // Italien is checked and its sibling Spanien is not, so their parent Reisen is given the
    // partial state. Spanien has no entry and gets its unchecked state from the callback.
    form->checks = {{travel, nodePartial}, {italy, nodeChecked}, {family, nodeUnchecked}};
    Form* f = form.get();
    // A listed node gets its entry, an unlisted child counts as unchecked, and an unlisted top
    // node such as Themen leaves the state as the tree passed it in.
    tree->OnGetCheckedState = [f](QObject*, QTreeWidgetItem* n, TCheckedState& s) {
        const auto it = f->checks.find(n);
        if (it != f->checks.end())
            s = it->second;
        else if (n->parent())
            s = nodeUnchecked;
    };
    // Called after the nodes exist, because expandAll affects just the items already in the tree.
    tree->expandAll();
    tree->setFixedHeight(120);
    col2->addWidget(tree);
    auto* states = new TXspSkinStateTreeView;
    states->Recursive = true;
    auto* all = new QTreeWidgetItem(states, QStringList{"Alle Ordner"});
    auto* a = new QTreeWidgetItem(all, QStringList{"Urlaub 2023"});
    new QTreeWidgetItem(all, QStringList{"Urlaub 2024"});
    states->expandAll();
    states->setFixedHeight(90);
    col2->addWidget(states);
    auto* view = new TXspSkinListView;
    view->SmallImages = lists[0];
    for (int i = 0; i < 4; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("Eintrag %1").arg(i + 1), view);
        // The four entries take images 19 to 22 of the 16 pixel list.
        item->setData(ImageIndexRole, 19 + i);
    }
    view->setFixedHeight(90);
    col2->addWidget(view);
    col2->addStretch(1);
    grid->addLayout(col2, 0, 1);

    // Column 3: panels, page control, buttons bar
    auto* col3 = new QVBoxLayout;
    auto* panel = new TXspSkinPanel;
    panel->Caption = QStringLiteral("Panel");
    panel->setFixedHeight(50);
    col3->addWidget(panel);
    auto* ex = new TXspSkinExPanel;
    ex->SetCaption(QStringLiteral("Aufrollbares Panel"));
    auto* exl = new QVBoxLayout(ex->Content());
    exl->addWidget(new QLabel(QStringLiteral("Inhalt")));
    ex->setFixedHeight(80);
    col3->addWidget(ex);
    auto* rolled = new TXspSkinExPanel;
    rolled->SetCaption(QStringLiteral("Aufgerollt"));
    rolled->SetRollState(true);
    col3->addWidget(rolled);
    auto* pages = new TXspSkinPageControl;
    // Latin-1 is enough here, as the three names are plain ASCII.
    for (const char* name : {"Allgemein", "Karten", "GPS"})
        pages->addTab(new QLabel(QStringLiteral("Seite ") + QString::fromLatin1(name)), QString::fromLatin1(name));
    pages->setFixedHeight(80);
    col3->addWidget(pages);
    auto* buttons = new TXspSkinButtonsBar;
    buttons->ItemImages = lists[1];
    buttons->SetWordWrap(true);
    // The sections have to be complete before RebuildSections is called, which works from them.
    // The numbers are image indexes for ItemImages, and the second section is left without items.
    buttons->Sections = {{QStringLiteral("Kategorien"),
                          {{QStringLiteral("Themen"), {}, 19}, {QStringLiteral("Ordner der Festplatte"), {}, 1},
                           {QStringLiteral("Routen"), {}, 15}}},
                         {QStringLiteral("Projekte"), {}}};
    buttons->RebuildSections();
    buttons->setFixedHeight(260);
    col3->addWidget(buttons);
    col3->addStretch(1);
    grid->addLayout(col3, 0, 2);

    auto* status = new TXspSkinStatusBar;
    status->showMessage(QStringLiteral("Bereit – %1").arg(skin->SkinName()));
    outer->addWidget(status);

    // Every control reads the same skin data.
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (auto* client = dynamic_cast<TXSkinClient*>(c))
            client->SetSkinData(skin);
    }
    // The two trees and the list view get the skin by direct call, so they do not depend on the
    // cast above.
    tree->SetSkinData(skin);
    states->SetSkinData(skin);
    view->SetSkinData(skin);
    skin->Bind(w);
    Q_UNUSED(a);
    // Toggles one of the two children under Alle Ordner, with Recursive already set, so the tree
    // has more than its starting state to show.
    states->ToggleState(a);
    w->resize(820, 640);
    return form;
}

} // namespace

// Takes the output folder as its first argument, or uses the current folder. Each skin is loaded,
// shown and grabbed in turn, and the two pictures are then joined.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Set before any control exists, so that controls formatting numbers by the default locale
    // write 12.5 with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QList<QImage> shots;
    for (int kind : {0, 1}) {
        // Each skin has its own image lists, as the main window has.
        std::vector<std::unique_ptr<TXImageList>> owned;
        // Holds bare pointers into owned, which is declared before the skin and the form and is
        // therefore destroyed after them.
        TSkinImageLists lists{};
        const int sizes[5] = {16, 32, 32, 16, 32};
        for (int i = 0; i < 5; ++i) {
            // Each list is allocated on its own, so its address stays the same when the vector
            // grows and the pointer stored in lists remains valid.
            owned.push_back(std::make_unique<TXImageList>());
            owned.back()->SetSize(sizes[i], sizes[i]);
            lists[size_t(i)] = owned.back().get();
        }
        auto skin = std::make_unique<TspSkinData>();
        // Must come before MakeForm, which shows the skin's name and passes the skin to the
        // controls.
        LoadSkin(uint8_t(kind), 0, QString(), lists, skin.get());
        auto form = MakeForm(skin.get(), lists, skin->SkinName());
        form->window.show();
        // Showing a window posts layout and paint events whose handling can post more, so several
        // rounds are run before the grab.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        const QImage shot = form->window.grab().toImage();
        shot.save(out + QStringLiteral("/skin-%1.png").arg(skin->SkinName().toLower()));
        shots << shot;
        // The controls still refer to the skin and the image lists, so the form goes first.
        form.reset();
    }
    // Leaves a gap of 8 pixels between the pictures. The height is that of the taller one, and the
    // rest below the shorter one stays white.
    QImage both(shots[0].width() + shots[1].width() + 8, std::max(shots[0].height(), shots[1].height()),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, shots[0]);
    p.drawImage(shots[0].width() + 8, 0, shots[1]);
    // Ends painting before the image is saved.
    p.end();
    const QString file = out + QStringLiteral("/skin-gallery.png");
    // The exit code tells whether the combined picture could be written.
    return both.save(file) ? 0 : 1;
}
