// One idle turn of an album window's command states: the snapshot of a thumbnail list of
// 50,000 pictures with 10,000 marked, the command rules and the check marks, and applying
// the answer to the window's items found by name.

#include "app/ui/AlbumCheckMarks.h"
#include "app/ui/AlbumCommandStates.h"
#include "controls/views/ThumbLayout.h"
#include "BenchApplication.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Builds a marked thumbnail list once per benchmark and times how fast the command and check mark
// rules answer for it. Snapshot reads the counts and the focus from the list, while Checks returns
// fixed settings. One benchmark times only the rules; the other also writes both answers into
// QActions that it looks up by name. The snapshots are taken inside the timed loops, so reading
// the list counts too.
struct TListedWindow {
    TListedWindow()
    {
        for (int i = 0; i < 50000; ++i) {
            auto* item = new TThumbItem;
            item->Id = i + 1;
            item->ClientByte = uint8_t(i % 4);
            layout.AddItem(item);
        }
        layout.SetFocusIndex(25000);
        // Marks 0, 5, 10 and so on up to 49,995, so the marks are spread over the whole list and
        // stay below its 50,000 items.
        for (int i = 0; i < 10000; ++i)
            layout.SetMarked(i * 5, true);
    }
    TAlbumCommandSnapshot Snapshot() const
    {
        TAlbumCommandSnapshot s;
        s.Writable = true;
        s.Node = TCommandNode{1, 2, 7};
        s.Marked = layout.GetMarkedCount();
        s.Focus = layout.FocusIndex();
        s.Count = layout.GetCount();
        // A negative focus index must not reach GetItem. With the focus at 25,000 the type is
        // 25000 % 4 = 0, the same as the fallback.
        s.FocusedType = s.Focus >= 0 ? layout.GetItem(s.Focus)->ClientByte : 0;
        s.Cur = true;
        s.Map = true;
        s.MapScale = 25000;
        s.MapScaleMax = 10000000;
        s.Active = TActiveControl::ThumbView;
        s.UndoCount = 3;
        s.UndoCaption = QStringLiteral("Rename theme");
        s.Presentation = true;
        s.PresentationItems = 40;
        return s;
    }
    TAlbumCheckSnapshot Checks() const
    {
        TAlbumCheckSnapshot s;
        s.ThumbSize = 105;
        s.Sort = {{QStringLiteral("Date"), true}};
        s.ViewOpts = FlagBit(19) | FlagBit(27);
        for (int i = 0; i < 12; ++i)
            s.PresentationEntries << QStringLiteral("Presentation %1").arg(i);
        // Differs in case from the entry "Presentation 7", so only a comparison that ignores case
        // finds it.
        s.Presentation = QStringLiteral("presentation 7");
        return s;
    }
    TThumbLayout layout;
};

void BM_RulesPerIdleTurn(benchmark::State& State)
{
    TListedWindow window;
    for (auto _ : State) {
        TCommandStates commands = UpdateCommands(window.Snapshot());
        TCommandStates checks = UpdateCheckMarks(window.Checks());
        benchmark::DoNotOptimize(commands);
        benchmark::DoNotOptimize(checks);
    }
}
BENCHMARK(BM_RulesPerIdleTurn)->Unit(benchmark::kMicrosecond);

void BM_RulesAndApplyPerIdleTurn(benchmark::State& State)
{
    BenchApplication("bench_albumcommandstates");
    TListedWindow window;
    // Every named item of the answer is an action of the window, found by its name.
    std::map<QString, std::unique_ptr<QAction>> actions;
    const TCommandStates commands = UpdateCommands(window.Snapshot());
    const TCommandStates checks = UpdateCheckMarks(window.Checks());
    for (const TCommandStates* states : {&commands, &checks})
        for (const auto& [name, state] : states->Items())
            actions[name] = std::make_unique<QAction>(name);
    // Each field of a state is optional, and an unset one leaves the action alone. Each name must
    // already be in the map, because operator[] would add a null action for a new one. The
    // snapshots do not change between turns, so the names gathered above suffice.
    auto apply = [&](const TCommandStates& States) {
        for (const auto& [name, state] : States.Items()) {
            QAction* action = actions[name].get();
            if (state.Enabled && action->isEnabled() != *state.Enabled)
                action->setEnabled(*state.Enabled);
            if (state.Visible && action->isVisible() != *state.Visible)
                action->setVisible(*state.Visible);
            if (state.Checked) {
                // A QAction reports itself as checked only while it is checkable, so this comes
                // first.
                action->setCheckable(true);
                action->setChecked(*state.Checked);
            }
            if (state.Caption && action->text() != *state.Caption)
                action->setText(*state.Caption);
            if (state.Shortcut && action->shortcut() != *state.Shortcut)
                action->setShortcut(*state.Shortcut);
        }
    };
    for (auto _ : State) {
        apply(UpdateCommands(window.Snapshot()));
        apply(UpdateCheckMarks(window.Checks()));
    }
    State.counters["items"] = double(actions.size());
}
BENCHMARK(BM_RulesAndApplyPerIdleTurn)->Unit(benchmark::kMicrosecond);

} // namespace
