// The menu walk: the main window and an album window on a copy of the sample album, as the
// program assembles them, and every enabled action of every menu, tool bar and context
// menu triggered in each view mode. What each action did is recorded: a dialog of its
// class opened (the modal catcher cancels it), a question or message asked (the scripted
// dialog service declines), the album changed (its undo log), the view changed (a picture of
// the windows' state), a window or a menu opened, or a link opened. The walk fails on a
// refusal text, on an error shown or raised, and on an action that did nothing at all. The
// list of actions walked is printed, so a new item is walked without a new test.

#include "app/ui/tests/LinkCatcher.h"
#include "app/ui/tests/SampleWindowRig.h"

#include "app/core/UserSettings.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/AlbumPresentations.h"
#include "controls/media/tests/MediaFakes.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/ImageView.h"
#include "controls/views/KorTimeLine.h"
#include "controls/views/ThumbView.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/ComponentClients.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QToolBar>
#include <QUrl>

#include <iostream>
#include <tuple>

using namespace uitest;

namespace {

// Texts with which a command refuses to work.
const char* const RefusalTexts[] = {"not available", "in this version", "Not yet implemented", "not implemented",
                                    "not supported yet", "does nothing"};

// Refusals the program still gives, and why: the menus' paths that hold both words.
const std::tuple<const char*, const char*, const char*> KnownRefusals[] = {
    {"Interactive slideshow", "Edit", "the slideshow's settings and item dialogs are not built yet"},
};

bool IsKnownRefusal(const QString& Path)
{
    for (const auto& [first, second, why] : KnownRefusals)
        if (Path.contains(QString::fromLatin1(first)) && Path.contains(QString::fromLatin1(second)))
            return true;
    return false;
}

// Actions that ask nothing, open nothing and may change nothing to be seen, and why.
const std::pair<const char*, const char*> QuietActions[] = {
    {"miViewActualize", "lists the album again: nothing changed behind the window"},
    {"#recent", "the recent album is open already: its window stays in front"},
    {"#window", "the window of the list is the active one already"},
    {"miViewMapZoomFit", "the map shows its whole area already"},
    {"tbbViewMapZoomFit", "the map shows its whole area already"},
    {"btnMapNavFit", "the map shows its whole area already"},
    {"miViewPicZoomFit", "the picture is shown fitted already"},
    {"tbbViewPicZoomFit", "the picture is shown fitted already"},
    {"mipPicEditSaveAdjustings", "the selected picture carries no corrections to write"},
};

class TMenuWalk {
public:
    TMenuWalk(TSampleRig& Rig, TAlbumForm* Form, int Mode) : rig_(Rig), form_(Form), mode_(Mode) {}

    QStringList Walked; // "path: outcome"
    QStringList Faults;

    // The menus of the menu bar, then the commands that end the walk: the album window
    // closes, then the program.
    void WalkMenuBar()
    {
        // The bar is built anew when windows come and go: its menus are looked up by title.
        QStringList titles;
        for (QAction* top : rig_.main->menuBar()->actions())
            titles << top->text();
        for (const QString& title : titles) {
            if (!rig_.main)
                return;
            for (QAction* top : rig_.main->menuBar()->actions())
                if (top->text() == title && top->menu()) {
                    WalkMenu(top->menu(), QString(title).remove(u'&'), [] {});
                    break;
                }
        }
        for (const auto& [path, action] : ending_)
            if (action)
                Act(path, action->objectName(), [a = action] {
                    if (a)
                        a->trigger();
                });
    }

private:
    // What the windows show, in one text.
    QString ViewState()
    {
        QStringList s;
        TMainForm* main = rig_.main.get();
        s << main->windowTitle();
        for (QMdiSubWindow* w : main->mdiClient->subWindowList())
            s << QStringLiteral("sub %1 %2 %3").arg(w->windowTitle()).arg(int(w->windowState())).arg(w->isVisible());
        if (QMdiSubWindow* a = main->mdiClient->activeSubWindow())
            s << QStringLiteral("active ") + a->windowTitle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w))
                s << QStringLiteral("top ") + QString::fromLatin1(w->metaObject()->className()) + w->windowTitle();
        for (QObject* root : Roots()) {
            for (QAction* a : root->findChildren<QAction*>())
                if (a->isCheckable())
                    s << QStringLiteral("%1=%2").arg(a->objectName().isEmpty() ? a->text() : a->objectName()).arg(a->isChecked());
            for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
                if (b->isCheckable())
                    s << QStringLiteral("%1:%2").arg(b->objectName().isEmpty() ? b->text() : b->objectName()).arg(b->isChecked());
        }
        s << QStringLiteral("clip ") + QApplication::clipboard()->text();
        s << QStringLiteral("opts %1 %2").arg(GetUserSettings()->GetViewOpts()).arg(GetUserSettings()->GetMapOptions());
        s << QStringLiteral("thumb %1 %2x%3 %4 map %5").arg(GetUserSettings()->GetThumbSize()).arg(GetUserSettings()->GetThumbRatio().width())
                 .arg(GetUserSettings()->GetThumbRatio().height()).arg(GetUserSettings()->GetViewQuality())
                 .arg(GetUserSettings()->GetMapThumbSize());
        if (!form_)
            return s.join(u'\n');
        TAlbumForm* f = form_;
        s << QStringLiteral("mode %1").arg(f->ViewMode());
        if (TThumbView* t = f->FThumbView) {
            QStringList marked;
            for (int i = 0; i < t->GetCount(); ++i)
                if (t->GetMarked(i))
                    marked << QString::number(t->GetItem(i)->Id);
            s << QStringLiteral("thumbs %1 focus %2 marked %3 cell %4 scroll %5")
                     .arg(t->GetCount()).arg(t->FocusIndex()).arg(marked.join(u',')).arg(t->CellWidth())
                     .arg(f->scrlPictureV ? f->scrlPictureV->value() : 0);
        }
        if (TImageView* v = f->FImageView)
            s << QStringLiteral("zoom %1 %2").arg(v->GetZoomPercent()).arg(v->isVisible());
        if (TThumbView* p = f->FPresentationView) {
            QStringList marked;
            for (int i = 0; i < p->GetCount(); ++i)
                if (p->GetMarked(i))
                    marked << QString::number(i);
            s << QStringLiteral("strip %1 focus %2 marked %3").arg(p->GetCount()).arg(p->FocusIndex()).arg(marked.join(u','));
        }
        for (int i = 0; i < 4; ++i)
            s << QStringLiteral("panel %1 %2").arg(i).arg(f->IsPanelRolled(i));
        for (QSplitter* sp : f->findChildren<QSplitter*>()) {
            QStringList sizes;
            for (int n : sp->sizes())
                sizes << QString::number(n);
            s << QStringLiteral("split ") + sizes.join(u',');
        }
        for (QTabWidget* tab : f->findChildren<QTabWidget*>())
            s << QStringLiteral("tab %1 %2").arg(tab->objectName()).arg(tab->currentIndex());
        for (TXspSkinTreeView* tree : {f->trvOrganizeTags, f->trvOrganizeFolders, f->trvOrganizeRoutes, f->trvOrganizeProjects}) {
            QTreeWidgetItem* n = tree->GetSelectedNode();
            int expanded = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                expanded += (*it)->isExpanded() ? 1 : 0;
            s << QStringLiteral("tree %1 %2 %3 %4 %5").arg(tree->objectName(), n ? n->text(0) : QString()).arg(tree->topLevelItemCount())
                     .arg(expanded).arg(tree->LabelEditing());
        }
        const TAlbumFormState& st = f->Logic().State;
        s << QStringLiteral("series %1 filters %2 fixed %3").arg(st.FOpenSeriesId).arg(st.FPictureFilters.size()).arg(st.FPictureFiltersFixed);
        if (f->Logic().Presentations.FPresentation)
            s << QStringLiteral("presentation %1").arg(f->Logic().Presentations.FPresentation->GetId());
        if (TKorTimeLine* line = f->tbbPicTimeLine) {
            QString months;
            for (int i = 0; i < line->Months().Count(); ++i)
                months += line->Months().Items(i)->Selected ? u'1' : u'0';
            s << QStringLiteral("months ") + months;
        }
        if (f->txtOrganizeSearch)
            s << QStringLiteral("search ") + f->txtOrganizeSearch->text();
        if (f->pnMapNavigation)
            s << QStringLiteral("nav %1").arg(f->pnMapNavigation->isVisible());
        if (f->FMapControl && f->FMapControl->Control() && f->FMapControlWidget) {
            IKorMapControl* m = f->FMapControl->GetControlInterface();
            double lat = 0, lon = 0;
            if (m->MapCount() > 0)
                m->PixelToWGS84Pos(f->FMapControlWidget->width() / 2.0, f->FMapControlWidget->height() / 2.0, lat, lon);
            s << QStringLiteral("map %1 %2 %3 %4 %5").arg(m->MapCount()).arg(m->Get_scale()).arg(lat, 0, 'f', 6)
                     .arg(lon, 0, 'f', 6).arg(f->MapWindow().Display.ChoiceCaption());
        }
        if (rig_.fullScreen && rig_.fullScreen->IsVisible())
            for (QLabel* l : rig_.fullScreen->Form()->findChildren<QLabel*>())
                s << QStringLiteral("full ") + l->text();
        return s.join(u'\n');
    }
    // The album as its undo log and its collections count it.
    QString AlbumState()
    {
        if (!form_)
            return {};
        IOrvelaDatabase* db = form_->AlbumDatabase();
        const QString id = db->GetIdentifier();
        QStringList s{QString::number(GetUndo()->GetUndoCount(id)), QString::number(GetUndo()->GetRedoCount(id)),
                      GetUndo()->GetUndoCaption(id), GetUndo()->GetRedoCaption(id)};
        int n = 0;
        ComPtr<IOrvelaPictures> pictures = db->GetPictures()->Clone(WordFalse);
        pictures->GetFilter()->Clear();
        pictures->FirstEx(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        s << QString::number(n);
        ComPtr<IOrvelaPictures> deleted = db->GetDeletedPictures()->Clone(WordFalse);
        deleted->GetFilter()->Clear();
        deleted->FirstEx(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        s << QString::number(n);
        ComPtr<IOrvelaCompositions> comps = db->GetCompositions()->Clone(WordFalse);
        comps->GetFilter()->Clear();
        comps->FirstEx(n);
        s << QString::number(n);
        return s.join(u' ');
    }
    QList<QObject*> Roots()
    {
        QList<QObject*> roots{rig_.main.get()};
        if (rig_.fullScreen)
            roots << rig_.fullScreen->Form();
        return roots;
    }
    QSet<QWidget*> TopLevels()
    {
        QSet<QWidget*> set;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w))
                set.insert(w);
        return set;
    }
    void UpdateStates()
    {
        if (!rig_.main || !rig_.main->isVisible())
            return;
        rig_.main->UpdateCommands();
        if (form_)
            form_->UpdateCommands();
    }

    // Triggers Run (the action or the button) and records what it did.
    void Act(const QString& Path, const QString& Name, const std::function<void()>& Run)
    {
        if (done_.contains(Path))
            return;
        done_.insert(Path);
        const QString view = ViewState();
        const QString album = AlbumState();
        const int modals = int(rig_.modals.Shown.size());
        const int asked = int(rig_.dialogs.Asked.size());
        const int links = int(links_.Opened.size());
        const QSet<QWidget*> tops = TopLevels();
        // A choice of a group that is the chosen one already changes nothing.
        QPointer<QAction> subject = Chosen(Path);
        const bool wasChecked = subject && subject->isCheckable() && subject->isChecked();
        // With FOTARIUM_WALK_TRACE set each action is named before it runs (for a crash).
        if (qEnvironmentVariableIsSet("FOTARIUM_WALK_TRACE"))
            std::cerr << "walk: " << Path.toStdString() << std::endl;
        QStringList outcome;
        QElapsedTimer clock;
        clock.start();
        try {
            Run();
        } catch (const std::exception& e) {
            Faults << QStringLiteral("%1: raised %2").arg(Path, QString::fromUtf8(e.what()));
        }
        // What the action queued; the windows' timers are left to run later.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        for (QString d : rig_.modals.Shown.mid(modals))
            outcome << QStringLiteral("dialog ") + d;
        for (const QString& q : rig_.dialogs.Asked.mid(asked)) {
            outcome << q;
            for (const char* refusal : RefusalTexts)
                if (q.contains(QString::fromLatin1(refusal), Qt::CaseInsensitive) && !IsKnownRefusal(Path))
                    Faults << QStringLiteral("%1: refuses: %2").arg(Path, q);
            if (q.startsWith(QStringLiteral("message %1 ").arg(mdtError)))
                Faults << QStringLiteral("%1: error: %2").arg(Path, q);
        }
        for (const QString& l : links_.Opened.mid(links))
            outcome << QStringLiteral("link ") + l;
        if (QWidget* popup = QApplication::activePopupWidget())
            outcome << QStringLiteral("menu ") + popup->objectName();
        for (QWidget* w : TopLevels())
            if (!tops.contains(w))
                outcome << QStringLiteral("window ") + QString::fromLatin1(w->metaObject()->className());
        if (AlbumState() != album)
            outcome << QStringLiteral("album changed");
        if (ViewState() != view)
            outcome << QStringLiteral("view changed");
        // A choice that stays checked, or whose menu was made anew, was the chosen one already.
        const bool chosen = wasChecked && (!subject || subject->isChecked());
        if (outcome.isEmpty()) {
            bool quiet = false;
            for (const auto& [name, why] : QuietActions)
                if (Name == QLatin1String(name))
                    quiet = true;
            if (chosen)
                outcome << QStringLiteral("chosen already");
            else if (quiet)
                outcome << QStringLiteral("nothing to be seen (expected)");
            else
                Faults << QStringLiteral("%1: did nothing").arg(Path);
        }
        const qint64 acted = clock.elapsed();
        Restore();
        Walked << QStringLiteral("%1 [%2]: %3 (%4+%5 ms)").arg(Path, Name, outcome.join(QStringLiteral("; "))).arg(acted).arg(clock.elapsed() - acted);
    }

    // The action an Act is about (none for a button without one).
    QAction* Chosen(const QString& Path) { return Path == currentPath_ ? current_.data() : nullptr; }

    // Back to the walk's state: no popup, no label in edit, the extra windows hidden, the
    // view mode.
    void Restore()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (form_)
            for (TXspSkinTreeView* tree : {form_->trvOrganizeTags, form_->trvOrganizeFolders, form_->trvOrganizeRoutes,
                                           form_->trvOrganizeProjects})
                if (tree->LabelEditing()) {
                    // The user leaves the label as it was.
                    for (QLineEdit* editor : tree->findChildren<QLineEdit*>())
                        if (editor->isVisible())
                            QTest::keyClick(editor, Qt::Key_Escape);
                    TSampleRig::Settle(2);
                }
        if (rig_.quickReference && rig_.quickReference->isVisible())
            rig_.quickReference->hide();
        if (!form_)
            return;
        if (QMdiSubWindow* sub = form_.data(); sub->isMinimized() || !sub->isMaximized())
            sub->showMaximized();
        // The walk goes on in "All pictures" with a picture focused, wherever the action went.
        const TCategoryNodeData* node = form_->Logic().CategoryTrees.GetSelectedNodeData();
        if (!node || node->NodeType != 0 || form_->Logic().State.FOpenSeriesId != 0 ||
            !form_->Logic().State.FPictureFilters.empty()) {
            form_->Logic().State.FPictureFilters.clear();
            form_->Logic().State.FOpenSeriesId = 0;
            TCategoryNodeData all;
            InitCategoryNodeData(1, 0, 0, -1, QString(), all);
            form_->Logic().CategoryTrees.GoToCategory(all, nullptr, true);
        }
        if (form_->FThumbView && form_->FThumbView->GetCount() > 3 && !form_->Logic().State.FCurrentPicture) {
            form_->FThumbView->SetFocusIndex(3);
            form_->Logic().PictureList.UpdateCurrentPicture();
        }
        if (form_->ViewMode() != mode_) {
            form_->SetViewMode(mode_);
            TSampleRig::Settle(3);
        }
    }

    // The items of Menu, its submenus' items too; Prepare makes the menu ready, as its
    // showing does.
    void WalkMenu(QMenu* Target, const QString& Path, const std::function<void()>& Prepare)
    {
        QPointer<QMenu> Menu = Target;
        Prepare();
        UpdateStates();
        Q_EMIT Menu->aboutToShow();
        QList<QPointer<QAction>> items;
        for (QAction* a : Menu->actions())
            items << a;
        for (int i = 0; i < items.size() && Menu; ++i) {
            QPointer<QAction> a = items[i];
            if (!a || a->isSeparator() || !a->isVisible())
                continue;
            const QString path = Path + QStringLiteral(" > ") + QString(a->text()).remove(u'&');
            if (QMenu* sub = a->menu()) {
                if (a->isEnabled())
                    WalkMenu(sub, path, Prepare);
                continue;
            }
            // The states as the menu would show them now.
            Prepare();
            UpdateStates();
            if (!Menu)
                return;
            Q_EMIT Menu->aboutToShow();
            if (!a || !a->isEnabled() || !a->isVisible())
                continue;
            if (a->objectName() == QLatin1String("miFileClose") || a->objectName() == QLatin1String("miFileQuit")) {
                ending_.emplace_back(path, a);
                continue;
            }
            currentPath_ = path;
            current_ = a;
            Act(path, NameOf(a, Path), [a] {
                if (a)
                    a->trigger();
            });
            if (!form_ || !rig_.main)
                return;
        }
    }
    QString NameOf(QAction* A, const QString& Path)
    {
        if (!A->objectName().isEmpty())
            return A->objectName();
        if (Path.startsWith(QLatin1String("File")))
            return QStringLiteral("#recent");
        if (Path.startsWith(QLatin1String("Window")))
            return QStringLiteral("#window");
        return A->text();
    }

public:
    // The buttons of the tool bars of the main, album and full-screen windows; a button
    // with a drop-down menu walks the menu.
    void WalkBars()
    {
        QList<QWidget*> bars{rig_.main->tbMain};
        if (form_)
            for (QWidget* w : form_->findChildren<TXspSkinToolBar*>())
                bars << w;
        if (form_ && form_->pnMapNavigation && form_->pnMapNavigation->isVisible())
            bars << form_->pnMapNavigation;
        if (rig_.fullScreen && rig_.fullScreen->IsVisible())
            for (QWidget* w : rig_.fullScreen->Form()->findChildren<QToolBar*>())
                bars << w;
        for (QPointer<QWidget> bar : bars) {
            if (!bar || !bar->isVisible())
                continue;
            const QString barName = bar->objectName();
            for (QPointer<QAbstractButton> b : bar->findChildren<QAbstractButton*>()) {
                UpdateStates();
                if (!b || !b->isVisible() || !b->isEnabled())
                    continue;
                const QString name = b->objectName().isEmpty() ? b->text() : b->objectName();
                const QString path = QStringLiteral("%1 > %2").arg(barName, name.isEmpty() ? b->toolTip() : name);
                auto* tool = qobject_cast<QToolButton*>(b.data());
                if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
                    WalkMenu(tool->menu(), path, [] {});
                    continue;
                }
                currentPath_ = path;
                current_ = tool ? tool->defaultAction() : nullptr;
                Act(path, name, [b] {
                    if (b)
                        b->click();
                });
                if (!form_ || !rig_.main)
                    return;
            }
        }
    }

    // The context menus: of the pictures, of the trees on their selected node, of the map
    // in its middle, of the time line, of the presentation strip and of the tool bars.
    void WalkPopups()
    {
        if (!form_)
            return;
        TAlbumForm* f = form_;
        WalkMenu(f->mnupPicture, QStringLiteral("Picture menu"), [] {});
        for (TXspSkinTreeView* tree : {f->trvOrganizeTags, f->trvOrganizeFolders, f->trvOrganizeRoutes, f->trvOrganizeProjects}) {
            if (!form_ || !tree->isVisibleTo(f))
                continue;
            QMenu* popup = f->PrepareOrganizePopup(tree->GetSelectedNode());
            if (!popup)
                continue;
            WalkMenu(popup, QStringLiteral("Tree menu %1").arg(tree->objectName()), [this, tree] {
                if (!form_)
                    return;
                form_->Logic().CategoryTrees.ContextPopup(tree->GetSelectedNode());
                form_->PrepareOrganizePopup(tree->GetSelectedNode());
            });
        }
        if (!form_)
            return;
        TAlbumMapWindow& map = f->MapWindow();
        if (map.mnupMap && f->FMapControlWidget && f->FMapControlWidget->isVisible())
            WalkMenu(map.mnupMap, QStringLiteral("Map menu"), [this] {
                if (!form_)
                    return;
                TAlbumMapWindow& m = form_->MapWindow();
                m.FMapPopupPoint = QPoint(form_->FMapControlWidget->width() / 2, form_->FMapControlWidget->height() / 2);
                m.PrepareMapPopup();
            });
        for (QMenu* menu : {f->mnupTimeLine, f->mnupPresentation, f->mnupPresItem, f->mnupPresModule,
                            f->mnupPresPresentation, static_cast<QMenu*>(rig_.main->mnupToolbars)})
            if (form_ && menu)
                WalkMenu(menu, QStringLiteral("Menu ") + menu->objectName(), [] {});
    }

private:
    TSampleRig& rig_;
    QPointer<TAlbumForm> form_;
    int mode_;
    TLinkCatcher links_;
    QSet<QString> done_;
    std::vector<std::pair<QString, QPointer<QAction>>> ending_;
    QString currentPath_;
    QPointer<QAction> current_;
};

// A view mode and a part of the windows: 0 the menu bar, 1 the tool bars, 2 the context menus.
class MenuWalkTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

} // namespace

TEST_P(MenuWalkTest, EveryEnabledActionDoesWhatItSays)
{
    const auto [mode, part] = GetParam();
    mediatest::pm::ScopedDeviceProvider devices{mediatest::ToneAndSilence()};
    TSampleRig rig;
    ASSERT_TRUE(rig.Prepare());
    TAlbumForm* form = rig.Open();
    ASSERT_TRUE(form);
    // A picture is the current one, so that the picture commands have something to act on.
    form->FThumbView->setFocus();
    form->FThumbView->SetFocusIndex(3);
    form->Logic().PictureList.UpdateCurrentPicture();
    if (mode != vmThumbnails) {
        form->SetViewMode(mode);
        TSampleRig::Settle();
        ASSERT_EQ(form->ViewMode(), mode);
    }
    TMenuWalk walk(rig, form, mode);
    static const char* const parts[] = {"menu bar", "tool bars", "context menus"};
    if (part == 0)
        walk.WalkMenuBar();
    else if (part == 1)
        walk.WalkBars();
    else
        walk.WalkPopups();
    std::cout << "Walked the " << parts[part] << " in view mode " << mode << " (" << walk.Walked.size()
              << " actions):\n";
    for (const QString& line : walk.Walked)
        std::cout << "  " << line.toStdString() << "\n";
    EXPECT_GE(walk.Walked.size(), 10);
    EXPECT_TRUE(walk.Faults.isEmpty()) << walk.Faults.join(u'\n').toStdString();
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& Info)
{
    static const char* const modes[] = {"Thumbnails", "SinglePicture", "FullScreenPicture", "FullScreenMap"};
    static const char* const parts[] = {"MenuBar", "ToolBars", "ContextMenus"};
    return std::string(modes[std::get<0>(Info.param)]) + parts[std::get<1>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(ViewModes, MenuWalkTest,
                         ::testing::Combine(::testing::Values(int(vmThumbnails), int(vmSinglePicture),
                                                              int(vmFullScreenPicture), int(vmFullScreenMap)),
                                            ::testing::Values(0, 1, 2)),
                         CaseName);

