#pragma once
// The frame of the main window without its widgets: the status texts, the help contexts,
// the logo's geometry, the tool-bar menu's switches, the accepted drops, and the progress
// object that draws into the status bar's gauge.

#include "app/core/UserSettings.h"
#include "controls/dialogs/Progress.h"

#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QMimeData;

// Status bar panels, left to right (the first takes the rest of the bar).
struct TStatusPanel {
    const char* Name;
    int Width; // 0: the rest
    const char* Hint;
};
extern const TStatusPanel MainStatusPanels[6];

// "n%": used bytes / budget bytes x 100 of the object loader, to the nearest whole number,
// halves to the even one; "0%" without a budget.
QString MemoryLoadText(uint64_t UsedBytes, uint64_t LimitBytes);

// The help context shown for a request: contexts of 1000 and above as context + 1000.
int ShownHelpContext(int Context);
// The page of the program's HTML help for a shown context.
QString HelpPageFile(const QString& HelpFolder, int ShownContext);
// Whether the help folder holds any page.
bool HelpInstalled(const QString& HelpFolder);
// The page to open for a shown context: its own page, else the help's "index.html", else
// none.
QString HelpPageToShow(const QString& HelpFolder, int ShownContext);

// The logo panel's width for its height; the logo's place in the panel's client area
// (8 pixels from the top and the right, 16 pixels less high than the client area).
int LogoPanelWidth(QSize Logo, int PanelHeight);
QRect LogoPaintRect(QSize Logo, QSize Client);

// The "ViewOpts" element Tag switched on or off.
TFlagSet ToggleViewOption(TFlagSet ViewOpts, int Tag);

// The MDI tab bar shows while more than one album window is open.
inline bool MdiTabBarVisible(int AlbumWindowCount)
{
    return AlbumWindowCount > 1;
}

// The local files of a drop, in order.
QStringList DroppedFiles(const QMimeData* Data);
// A drop is offered when at least one file has an extension that a database module claims.
bool AcceptsAlbumDrop(const QStringList& Files, const std::function<bool(const QString& Extension)>& IsAlbumFile);

// The installed DirectX version packed as major x 65536 + minor x 256 + letter; there is no
// DirectX here, and what the program needs of it is present, so it answers 8.0.
uint32_t InstalledDirectXVersion();
inline bool DirectXTooOld(uint32_t Version)
{
    return Version < 0x80000u;
}

// The main window's progress: no window of its own; bar operations go to the status bar's
// gauge (the bar number is ignored) and it cannot be cancelled.
class TMainFormProgress : public TProgress {
public:
    explicit TMainFormProgress(QProgressBar* Gauge);
    int GetPosition(int Bar) override;
    void SetPosition(int Bar, int Value) override;
    int GetMax(int Bar) override;
    void SetMax(int Bar, int Value) override;
    void Hide() override;
    void Show() override;
    bool StepIt(int Bar) override;

private:
    QPointer<QProgressBar> gauge_;
};
