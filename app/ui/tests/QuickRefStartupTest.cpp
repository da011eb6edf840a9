// The quick reference at start-up: the main window's first showing opens it when the user
// wants it and a player can show its movie (before start-up ends), and its menu entry
// carries the check mark. With FOTARIUM_SCREENSHOT_DIR set the window is saved there as a
// picture.

#include "AlbumTestSupport.h"

#include "app/ui/MainForm.h"
#include "app/ui/QuickRef.h"

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class TPlayer : public IMoviePlayer {
public:
    explicit TPlayer(QWidget* Parent) : widget_(Parent) {}
    QWidget* Widget() override { return &widget_; }
    void LoadMovie(int, const QString&) override {}
    void Rewind() override {}
    void Stop() override {}

private:
    QWidget widget_;
};

} // namespace

TEST(QuickRefAtStartup, OpensWhenTheViewOptionsHoldItsElementAndAPlayerExists)
{
    for (const auto& [wish, player] : {std::pair{true, true}, {false, true}, {true, false}}) {
        const bool wanted = wish && player;
        if (player)
            SetMoviePlayerFactory([](QWidget* Parent) { return std::make_unique<TPlayer>(Parent); });
        uitest::TLocalAlbums albums;
        TUserSettings* settings = GetUserSettings();
        const TFlagSet opts = settings->GetViewOpts();
        settings->SetViewOpts(wish ? opts | FlagBit(voShowQuickRef) : opts & ~FlagBit(voShowQuickRef));
        TMainForm main{QStringList()};
        TQuickRefForm quickRef(&main, [] { return nullptr; });
        int toggles = 0;
        main.OnToggleQuickReference = [&] {
            ++toggles;
            quickRef.setVisible(!quickRef.isVisible());
        };
        main.QuickReferenceVisible = [&] { return quickRef.isVisible(); };
        bool visibleAtEnd = false;
        main.OnFirstShowFinished = [&] { visibleAtEnd = quickRef.isVisible(); };
        main.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleAtEnd, wanted) << "shown before start-up ends";
        EXPECT_EQ(toggles, wanted ? 1 : 0);
        EXPECT_EQ(quickRef.isVisible(), wanted);
        EXPECT_EQ(main.miHelpLearning->isChecked(), wanted);
        // The window's own check box shows the stored wish when it shows.
        if (wanted)
            EXPECT_TRUE(quickRef.chkShowNextTime->isChecked());
        const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
        if (wanted && !out.isEmpty())
            quickRef.grab().save(out + QStringLiteral("/quick-reference.png"));
        quickRef.hide();
        main.close();
        SetMoviePlayerFactory({});
    }
}
