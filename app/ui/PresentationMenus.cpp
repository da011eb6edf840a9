/*
 * Turns the list of output modules and an album's saved presentations into menu entries, and turns
 * a click on one of them into a call of OnModuleCommand or OnSelect. The integer tag on each entry
 * is the shared state: the build methods write it, a rebuild uses it to find what it built before,
 * and ModuleClick and ApplyState use it to tell entries apart. Each build method first removes its
 * earlier entries, so it can run again whenever the modules or the album change. ApplyState
 * reaches only entries that exist, so it has to run again after a rebuild.
 */
#include "app/ui/PresentationMenus.h"

#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

const char* const SModuleEdit = "Edit...";
const char* const SModuleEditItem = "Edit item...";
const char* const SModuleExport = "Export...";

namespace {

// Marks saved presentations in the two "Select" menus only. In the module menus a 2 is simply the
// second module's number.
constexpr int TagPresentationEntry = 2;

// Removes the entries at the end of Menu while their tag passes Remove.
template <class F>
void RemoveTrailing(QMenu* Menu, F Remove)
{
    // Going backwards from the end stops at the first entry that fails the test, so the fixed
    // items in front survive. A built entry placed before an untagged one would not be reached.
    while (!Menu->actions().isEmpty()) {
        QAction* last = Menu->actions().constLast();
        if (!Remove(TagOf(last)))
            break;
        Menu->removeAction(last);
        // A submenu owns its own menu action, so deleting the submenu takes the entry with it. The
        // parent test below then leaves that entry alone and deletes only plain entries, which
        // belong to Menu.
        if (QMenu* sub = last->menu())
            sub->deleteLater();
        if (last->parent() == Menu)
            delete last;
    }
}

} // namespace

int TagOf(const QAction* Action)
{
    // An unset property converts to 0, so separators and untagged fixed items end the removal in
    // RemoveTrailing.
    return Action ? Action->property("Tag").toInt() : 0;
}

void SetTagOf(QAction* Action, int Tag)
{
    Action->setProperty("Tag", Tag);
}

QKeySequence ModuleShortCut(uint16_t ShortCut)
{
    const int code = ShortCut & 0xFF;
    int key = 0;
    // Digits and capital letters have the same codes in Qt, and 0x70 to 0x87 become F1 to F24. Any
    // other code gives an empty sequence. For example 0x6074 has the low byte 0x74, which is F5,
    // and with 0x4000 and 0x2000 it becomes Ctrl+Shift+F5.
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        key = code;
    else if (code >= 0x70 && code <= 0x87)
        key = Qt::Key_F1 + (code - 0x70);
    if (!key)
        return {};
    int modifiers = 0;
    if (ShortCut & 0x2000)
        modifiers |= Qt::SHIFT;
    if (ShortCut & 0x4000)
        modifiers |= Qt::CTRL;
    if (ShortCut & 0x8000)
        modifiers |= Qt::ALT;
    return QKeySequence(key | modifiers);
}

QAction* TPresentationMenus::AddEntry(QMenu* Menu, const QString& Caption, int Tag, bool Shown)
{
    QAction* a = Menu->addAction(Caption);
    // A hidden entry carries no tag and runs nothing.
    SetTagOf(a, Shown ? Tag : 0);
    a->setVisible(Shown);
    if (Shown)
        QObject::connect(a, &QAction::triggered, a, [this, a] { ModuleClick(a); });
    return a;
}

// Builds the submenu from the module's capabilities; Number is the module's place counted from 1
// and goes on the submenu's own entry, where ModuleClick looks it up.
QMenu* TPresentationMenus::NewModuleMenu(QMenu* Parent, IOrvelaOutputModule* Module, int Number)
{
    QMenu* menu = Parent->addMenu(Module->GetCaption());
    QAction* entry = menu->menuAction();
    SetTagOf(entry, Number);
    entry->setToolTip(Module->GetHint());
    menu->setToolTipsVisible(true);
    entry->setProperty("ImageIndex", Module->GetImageIndex());
    if (Icon)
        entry->setIcon(Icon(Module->GetImageIndex()));
    const int caps = Module->GetCapabilities();
    const bool edit = caps & ocapConfigure;
    const bool editItem = caps & ocapConfigureItem;
    AddEntry(menu, QString::fromLatin1(SModuleEdit), PresCommandEdit, edit);
    QAction* item = AddEntry(menu, QString::fromLatin1(SModuleEditItem), PresCommandEditItem, editItem);
    item->setProperty("EditItem", true);
    if (edit || editItem)
        menu->addSeparator();
    if (ComPtr<IOrvelaStringList> commands = Module->GetExtendedCommands(); commands && commands->GetCount() > 0) {
        // Extended commands are numbered from 1, because 0 means no tag.
        for (int i = 0; i < commands->GetCount(); ++i)
            AddEntry(menu, commands->GetItem(i), i + 1, true);
        menu->addSeparator();
    }
    QAction* run = AddEntry(menu, QString::fromLatin1(SModuleExport), PresCommandExport, caps & ocapExecute);
    run->setShortcut(ModuleShortCut(Module->GetShortCut()));
    return menu;
}

// Works on a finished submenu. Each entry is made anew through AddEntry, because the copy needs
// its own click connection and must have the new menu as its parent for ModuleClick. A hidden
// source entry gives a hidden, untagged copy.
void TPresentationMenus::CopyModuleMenu(QMenu* Source, QMenu* Parent)
{
    QMenu* menu = Parent->addMenu(Source->title());
    QAction* entry = menu->menuAction();
    SetTagOf(entry, TagOf(Source->menuAction()));
    entry->setToolTip(Source->menuAction()->toolTip());
    entry->setIcon(Source->menuAction()->icon());
    entry->setProperty("ImageIndex", Source->menuAction()->property("ImageIndex"));
    menu->setToolTipsVisible(true);
    for (QAction* a : Source->actions()) {
        if (a->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* copy = AddEntry(menu, a->text(), TagOf(a), a->isVisible());
        copy->setShortcut(a->shortcut());
        copy->setProperty("EditItem", a->property("EditItem"));
    }
}

void TPresentationMenus::BuildModuleMenus(IPresentationModules& Modules)
{
    auto builtEntry = [](int Tag) { return Tag >= 1; };
    RemoveTrailing(menus_.Presentation, builtEntry);
    RemoveTrailing(menus_.ModulePopup, builtEntry);
    for (QAction* a : menus_.EditItem->actions()) {
        menus_.EditItem->removeAction(a);
        if (a->parent() == menus_.EditItem)
            delete a;
    }
    const int count = Modules.Count();
    for (int i = 0; i < count; ++i) {
        IOrvelaOutputModule* module = Modules.Module(i);
        if (!module)
            continue;
        // Skipped modules still use up their number, so it always leads back to the index: with an
        // empty second place, the first and third modules get 1 and 3.
        const int number = i + 1;
        QMenu* menu = NewModuleMenu(menus_.Presentation, module, number);
        CopyModuleMenu(menu, menus_.ModulePopup);
        const bool editItem = module->GetCapabilities() & ocapConfigureItem;
        QAction* entry = AddEntry(menus_.EditItem, module->GetCaption(), number, editItem);
        // The entry stands for its module even while hidden.
        SetTagOf(entry, number);
        entry->setToolTip(module->GetHint());
        if (Icon)
            entry->setIcon(Icon(module->GetImageIndex()));
    }
}

void TPresentationMenus::BuildPresentationMenus(IOrvelaDatabase* Album)
{
    for (QMenu* menu : {menus_.Select, menus_.Select2})
        RemoveTrailing(menu, [](int Tag) { return Tag == TagPresentationEntry; });
    // The old entries are already gone here, so without an album only the fixed items remain.
    if (!Album)
        return;
    ComPtr<IOrvelaCompositions> all = Album->GetCompositions();
    // A filter left on the list would hide presentations from the First and Next loop.
    all->GetFilter()->Clear();
    for (ComPtr<IOrvelaComposition> c = all->First(); c; c = all->Next()) {
        const QString name = VariantToDisplayText(c->GetAttribute(QStringLiteral("Name")));
        const QString hint = VariantToDisplayText(c->GetAttribute(QStringLiteral("Description")));
        // Both menus get the entries in the same order, so one index means the same presentation
        // in either.
        for (QMenu* menu : {menus_.Select, menus_.Select2}) {
            QAction* a = menu->addAction(name);
            SetTagOf(a, TagPresentationEntry);
            a->setToolTip(hint);
            a->setProperty("ImageIndex", 65);
            a->setCheckable(true);
            // One radio group with the menu's "New presentation".
            if (QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst())
                if (QActionGroup* group = first->actionGroup())
                    group->addAction(a);
            // The caption is read at the click and handed over by address, so the pointer is valid
            // only during the call.
            QObject::connect(a, &QAction::triggered, a, [this, a] {
                if (OnSelect) {
                    const QString caption = a->text();
                    OnSelect(&caption);
                }
            });
        }
    }
}

void TPresentationMenus::ModuleClick(QAction* Sender)
{
    auto* parent = qobject_cast<QMenu*>(Sender->parent());
    if (!parent || !OnModuleCommand)
        return;
    // An "Edit item" entry holds the module number itself and has one fixed command. Elsewhere the
    // submenu holds the module and the entry the command: the third extended command of the second
    // module calls OnModuleCommand(2, 3).
    if (parent == menus_.EditItem)
        OnModuleCommand(TagOf(Sender), PresCommandEditItem);
    else
        OnModuleCommand(TagOf(parent->menuAction()), TagOf(Sender));
}

void TPresentationMenus::ApplyState(const QString& Name, const TCommandState& State)
{
    // A state that is not set leaves that property of the entry as it was.
    auto apply = [&State](QAction* a) {
        if (State.Enabled)
            a->setEnabled(*State.Enabled);
        if (State.Visible)
            a->setVisible(*State.Visible);
        if (State.Checked) {
            a->setCheckable(true);
            a->setChecked(*State.Checked);
        }
    };
    // The property keeps out an extended command whose number happens to equal the tag, and the
    // tag keeps out entries hidden for lack of the capability, so a rule cannot make those
    // visible.
    if (Name == QLatin1String(PresModuleEditItem)) {
        for (QMenu* root : {menus_.Presentation, menus_.ModulePopup})
            for (QAction* module : root->actions())
                if (QMenu* sub = TagOf(module) >= 1 ? module->menu() : nullptr)
                    for (QAction* a : sub->actions())
                        if (a->property("EditItem").toBool() && TagOf(a) == PresCommandEditItem)
                            apply(a);
        return;
    }
    for (int menu : {1, 2}) {
        QMenu* select = menu == 1 ? menus_.Select : menus_.Select2;
        int index = 0;
        for (QAction* a : select->actions()) {
            if (TagOf(a) != TagPresentationEntry)
                continue;
            if (Name == PresSelectEntryName(menu, index))
                apply(a);
            // Only presentations count: after "New presentation" and a separator, the first saved
            // one has index 0.
            ++index;
        }
    }
}

QStringList TPresentationMenus::PresentationEntries() const
{
    QStringList out;
    for (QAction* a : menus_.Select->actions())
        if (TagOf(a) == TagPresentationEntry)
            out << a->text();
    return out;
}
