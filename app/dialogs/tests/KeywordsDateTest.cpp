// The keyword editor's suggestions and list editing, and where the date picker opens.

#include "app/dialogs/DlgEditKeywords.h"
#include "app/dialogs/DlgSelectDate.h"
#include "model/OrvelaLists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Turns UTF-8 literals into the list type the logic exposes, so a comparison checks order as well
// as content.
std::vector<QString> V(std::initializer_list<const char*> Items)
{
    std::vector<QString> v;
    for (const char* s : Items)
        v.push_back(QString::fromUtf8(s));
    return v;
}

TEST(EditKeywords, SuggestionsFollowTheMaskRule)
{
    TEditKeywordsLogic logic;
    logic.SetKnownKeywords({"Apfel", "APRIL", "Birne", "apfel", "Ostern"});
    // Five words go in and four come out: "apfel" differs from "Apfel" by case alone, and the
    // spelling given first is kept. Sorting ignores case too, otherwise "APRIL" would stand before
    // "Apfel".
    EXPECT_EQ(logic.KnownKeywords, V({"Apfel", "APRIL", "Birne", "Ostern"})) << "sorted, each once";
    struct Case { const char* typed; std::vector<QString> expected; };
    // A mask is matched from the start of the keyword and may end early: "a?r" takes A, P and R of
    // "APRIL" and leaves "IL" open. A leading * lifts the tie to the start, so "*n" finds the n
    // inside "Birne". An empty mask lets the whole list through.
    const Case cases[] = {
        {"ap", V({"Apfel", "APRIL"})},
        {"a?r", V({"APRIL"})},
        {"", V({"Apfel", "APRIL", "Birne", "Ostern"})},
        {"*n", V({"Birne", "Ostern"})},
        {"x", {}},
    };
    for (const Case& c : cases) {
        logic.SetNewText(QString::fromUtf8(c.typed));
        EXPECT_EQ(logic.Suggestions, c.expected) << c.typed;
    }
    logic.SetNewText(QStringLiteral("ap"));
    // Index 1 counts within the current suggestions. Filtering again with "APRIL" would shrink the
    // list to one entry, hence the size check below.
    logic.ChooseSuggestion(1);
    EXPECT_EQ(logic.NewText, QStringLiteral("APRIL"));
    EXPECT_EQ(logic.Suggestions.size(), 2u) << "a click does not compute new suggestions";
}

TEST(EditKeywords, AddingAndDeletingKeepTheSelection)
{
    TEditKeywordsLogic logic;
    logic.SetSelectedKeywords({"Zoo", "Berg"});
    EXPECT_EQ(logic.Selected, V({"Berg", "Zoo"}));
    EXPECT_FALSE(logic.DeleteEnabled());
    logic.NewText = QStringLiteral("   ");
    EXPECT_FALSE(logic.AddEnabled());
    // The blanks are trimmed before the insert, and the place is found without regard to case; by
    // character code "meer" would land behind "Zoo".
    logic.NewText = QStringLiteral(" meer ");
    logic.Add();
    EXPECT_EQ(logic.Selected, V({"Berg", "meer", "Zoo"}));
    EXPECT_EQ(logic.SelectedIndex, 1);
    logic.NewText = QStringLiteral("BERG");
    logic.Add();
    EXPECT_EQ(logic.Selected.size(), 3u) << "never the same keyword twice in another case";
    EXPECT_EQ(logic.SelectedIndex, 0);

    // Deleting index 2 of three leaves no item there, so the selection steps back to 1. Deleting
    // index 0 of two keeps 0, and an emptied list gives -1.
    logic.SelectedIndex = 2;
    logic.DeleteSelected();
    EXPECT_EQ(logic.SelectedIndex, 1) << "the new last item";
    logic.SelectedIndex = 0;
    logic.DeleteSelected();
    EXPECT_EQ(logic.Selected, V({"meer"}));
    EXPECT_EQ(logic.SelectedIndex, 0) << "the item now at the same place";
    logic.DeleteSelected();
    EXPECT_EQ(logic.SelectedIndex, -1);
    EXPECT_FALSE(logic.DeleteEnabled());
}

TEST(EditKeywords, EnterInTheNewKeywordFieldAddsWithoutClosing)
{
    TEditKeywordsDlg dlg;
    dlg.Logic().SetKnownKeywords({"Apfel"});
    dlg.FormShow();
    dlg.show();
    dlg.activateWindow();
    dlg.txtNewKeyword->setFocus();
    QApplication::processEvents();
    dlg.txtNewKeyword->setText(QStringLiteral("Kirsche"));
    // In a QDialog an unhandled Return presses the default button, so the field has to consume the
    // key itself. The visibility check is needed beside the result, because 0 is also the value of
    // a rejected dialog.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dlg.txtNewKeyword, &enter);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(dlg.lstSelected->count(), 1);
    EXPECT_EQ(dlg.lstSelected->item(0)->text(), QStringLiteral("Kirsche"));
    EXPECT_TRUE(dlg.txtNewKeyword->text().isEmpty());
    EXPECT_FALSE(dlg.btnAdd->isEnabled());
    EXPECT_TRUE(dlg.btnDelete->isEnabled());
}

// Runs Execute with an OK press once the dialog is up.
bool RunKeywords(bool ShowReplace, bool& AddToCurrent, bool TickReplace)
{
    // Has to be queued before Execute, which blocks in its own event loop; the timer fires inside
    // that loop and finds the dialog among the top-level widgets.
    QTimer::singleShot(0, [TickReplace] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TEditKeywordsDlg*>(w)) {
                if (TickReplace)
                    dlg->chkReplace->setChecked(!dlg->chkReplace->isChecked());
                dlg->btnOk->click();
            }
    });
    auto list = TOrvelaStringList::Create();
    // Added in reverse order, so finding "a" first afterwards shows that OK wrote the sorted list
    // back.
    list->Add(QStringLiteral("b"));
    list->Add(QStringLiteral("a"));
    const bool ok = ExecuteEditKeywordsDlg(nullptr, nullptr, list.Get(), ShowReplace, AddToCurrent);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetItem(0), QStringLiteral("a"));
    return ok;
}

TEST(EditKeywords, AddToCurrentRoundTrip)
{
    for (bool given : {false, true}) {
        bool add = given;
        EXPECT_TRUE(RunKeywords(false, add, false));
        EXPECT_EQ(add, given) << "hidden replace box";
        add = given;
        EXPECT_TRUE(RunKeywords(true, add, true));
        EXPECT_EQ(add, !given) << "the user flipped the replace box";
    }
}

TEST(SelectDate, PlacementStaysOnTheScreen)
{
    const QRect screen(0, 0, 800, 600);
    const QSize size(200, 180);
    struct Case { QPoint centre; QPoint topLeft; };
    // Centring gives 400 - 100 = 300 and 300 - 90 = 210. At x = 799 the left edge would be 699, so
    // it is pulled back to 800 - 200 = 600.
    const Case cases[] = {
        {{400, 300}, {300, 210}},
        {{799, 300}, {600, 210}},
        {{0, 0}, {0, 0}},
        {{799, 599}, {600, 420}},
        {{5, 595}, {0, 420}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceOnScreen(c.centre, size, screen), c.topLeft) << c.centre.x() << "," << c.centre.y();
    // Centring gives 1900, which lies on the neighbouring screen; the limit is this screen's own
    // left edge, not 0.
    EXPECT_EQ(PlaceOnScreen({2000, 300}, size, QRect(1920, 0, 1280, 1024)).x(), 1920)
        << "the left edge of a second screen";
}

TEST(SelectDate, OpenedAtTheScreenEdgesLiesWhollyOnIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget host;
    host.setGeometry(screen);
    host.show();
    QWidget anchor(&host);
    anchor.resize(10, 10);
    for (QPoint at : {QPoint(0, 0), QPoint(screen.width() - 10, 0), QPoint(screen.width() - 10, screen.height() - 10),
                      QPoint(0, screen.height() - 10)}) {
        anchor.move(at);
        TSelectDateDlg dlg;
        dlg.PlaceAt(&anchor);
        const QRect r(dlg.pos(), dlg.size());
        EXPECT_TRUE(screen.contains(r)) << at.x() << "," << at.y();
        if (at.x() > 0) {
            EXPECT_EQ(r.right(), screen.right());
        }
    }
}

TEST(SelectDate, DateRoundTripKeepsTheTime)
{
    TSelectDateDlg dlg;
    dlg.SetDate(45000.75); // 2023-03-15 18:00
    EXPECT_EQ(dlg.calendar->selectedDate(), QDate(2023, 3, 15));
    // The calendar holds a day without a time, so the .75 must survive from SetDate: two days
    // later is 45002.75.
    dlg.calendar->setSelectedDate(QDate(2023, 3, 17));
    EXPECT_DOUBLE_EQ(dlg.Date(), 45002.75);
}

} // namespace
