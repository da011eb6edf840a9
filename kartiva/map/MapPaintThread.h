#pragma once
// The map control's renderer: a thread that draws the maps of the stack into an
// off-screen 32-bit ARGB bitmap while the window shows what is there so far. The paint
// lock guards the bitmap, the canvas on it and its graphics handle, the copyright text
// and the Aborted flag. The window's paint handler starts a render when there is no
// bitmap: it draws the maps that must be drawn on the main thread itself (no callback),
// then hands the others to the thread and waits a moment for it. Every change of maps or
// view first ends a running render (WaitForIdle) and then drops the bitmap
// (RequestRepaint), so the thread never sees the stack change under it.

#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/ComObject.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TKorGraphic;
class TKorCanvas;
class TPaintThread;

// One map as a render draws it.
struct TPaintItem {
    ComPtr<IMapObject> Map;
    Variant Frame;
    int32_t Opacity = 0;
    bool OnPaintThread = false; // Features bit 0x40
};

class TPaintCallback : public TComObject<IDrawCallback> {
public:
    explicit TPaintCallback(TPaintThread& Owner) : owner_(Owner) {}
    void DrawProgress(int8_t percent, intptr_t& newDrawDC) override;
    bool Get_Aborted() override { return aborted_.load(); }
    double Get_NextDrawProgress() override { return nextProgress_.load(); }
    void Lock() override;
    void Unlock() override;

    void SetAborted() { aborted_ = true; }
    void Reset(double Now);

private:
    TPaintThread& owner_;
    std::atomic<bool> aborted_{false};
    std::atomic<double> nextProgress_{0};
};

class TPaintThread {
public:
    // Invalidate may be called on any thread; it must only post the window's update.
    explicit TPaintThread(std::function<void()> Invalidate);
    ~TPaintThread();
    TPaintThread(const TPaintThread&) = delete;
    TPaintThread& operator=(const TPaintThread&) = delete;

    // The clock of the progress times (a local date); tests give a clock of their own.
    std::function<double()> Clock;
    // How long the paint handler waits for a render before it shows the partial picture.
    int FirstWaitMs = 1000;

    std::recursive_mutex& PaintLock() { return lock_; }

    // Ends a running render: sets Aborted and waits until the thread is idle.
    void WaitForIdle();
    // Ends a running render, drops the bitmap and invalidates the window.
    void RequestRepaint();

    // Paint handler, called with the paint lock held through Guard: starts a render of
    // Items into a new W x H bitmap. Main-thread maps are drawn here; the lock is given
    // up while they draw and while the handler waits for the thread.
    void StartRender(std::unique_lock<std::recursive_mutex>& Guard, int W, int H, int Quality,
                     std::vector<TPaintItem> Items);

    // Under the paint lock.
    TKorGraphic* Bitmap() const { return bitmap_.get(); }
    const QString& Copyright() const { return copyright_; }
    bool IsIdle();
    // Waits up to Ms for the running render to end; true when idle.
    bool WaitIdle(int Ms);

    // Ends the thread; a render in progress is told to stop and ends first.
    void Stop();

private:
    friend class TPaintCallback;
    void Execute();
    void OpenCanvas(bool Clear);
    void CloseCanvas();
    void SetIdle(bool Idle);
    void AddCopyright(IMapObject* Map);
    void DrawItems(bool PaintThreadMaps, IDrawCallback* Callback);
    double Now() const;

    std::function<void()> invalidate_;
    std::recursive_mutex lock_;
    std::unique_ptr<TKorGraphic> bitmap_;
    std::unique_ptr<TKorCanvas> canvas_;
    intptr_t graphics_ = 0;
    QString copyright_;
    ComPtr<TPaintCallback> callback_;
    std::vector<TPaintItem> items_;
    int width_ = 0, height_ = 0, quality_ = 1;

    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool idle_ = true;
    bool work_ = false;
    bool terminated_ = false;
    std::thread thread_;
};
