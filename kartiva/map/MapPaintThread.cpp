/*
 * Renders maps into a bitmap in two passes: StartRender draws the main-thread maps on the calling
 * thread, then sets work_, and Execute draws the others on the worker thread. lock_ guards the
 * picture, stateLock_ guards idle_, work_ and terminated_, and stateChanged_ announces their
 * changes. stateLock_ may be taken while lock_ is held, never the other way round. A render counts
 * as running from SetIdle(false) to SetIdle(true).
 */
#include "kartiva/map/MapPaintThread.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "platform/rtl/SysUtils.h"

#include <chrono>

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

} // namespace

void TPaintCallback::Reset(double Now)
{
    aborted_ = false;
    // Progress times are dates counted in days, so 1000 ms become about 0.0000116; the first
    // progress is due one second after the start.
    nextProgress_ = Now + 1000 / MillisecondsPerDay;
}

void TPaintCallback::Lock()
{
    owner_.lock_.lock();
}

void TPaintCallback::Unlock()
{
    owner_.lock_.unlock();
}

// Shows the partial picture in the middle of a map's drawing. The canvas is closed and the lock
// given up, so that a painter can use the bitmap in between. Reopening makes a new graphics
// handle, which the module gets through newDrawDC because the old canvas is gone.
void TPaintCallback::DrawProgress(int8_t, intptr_t& newDrawDC)
{
    {
        std::lock_guard Guard(owner_.lock_);
        owner_.CloseCanvas();
    }
    owner_.invalidate_();
    nextProgress_ = owner_.Now() + 800 / MillisecondsPerDay;
    std::lock_guard Guard(owner_.lock_);
    owner_.OpenCanvas(false);
    newDrawDC = owner_.graphics_;
}

TPaintThread::TPaintThread(std::function<void()> Invalidate)
    : invalidate_(std::move(Invalidate)), callback_(new TPaintCallback(*this))
{
    thread_ = std::thread([this] { Execute(); });
}

TPaintThread::~TPaintThread()
{
    Stop();
}

double TPaintThread::Now() const
{
    return Clock ? Clock() : LocalNow();
}

void TPaintThread::Stop()
{
    // Nobody will see the rest of a running render.
    callback_->SetAborted();
    {
        std::lock_guard Guard(stateLock_);
        terminated_ = true;
    }
    stateChanged_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool TPaintThread::IsIdle()
{
    std::lock_guard Guard(stateLock_);
    return idle_;
}

bool TPaintThread::WaitIdle(int Ms)
{
    std::unique_lock Guard(stateLock_);
    return stateChanged_.wait_for(Guard, std::chrono::milliseconds(Ms), [this] { return idle_; });
}

void TPaintThread::SetIdle(bool Idle)
{
    {
        std::lock_guard Guard(stateLock_);
        idle_ = Idle;
    }
    stateChanged_.notify_all();
}

// Aborts again on each turn, because another render may start while the lock is given up. The
// worker needs that lock to finish, so the caller must not hold it already: unlock gives back just
// one level of a recursive mutex.
void TPaintThread::WaitForIdle()
{
    std::unique_lock Guard(lock_);
    while (!IsIdle()) {
        callback_->SetAborted();
        Guard.unlock();
        WaitIdle(50);
        Guard.lock();
    }
}

void TPaintThread::RequestRepaint()
{
    std::unique_lock Guard(lock_);
    while (!IsIdle()) {
        callback_->SetAborted();
        Guard.unlock();
        WaitIdle(50);
        Guard.lock();
    }
    bitmap_.reset();
    invalidate_();
}

void TPaintThread::OpenCanvas(bool Clear)
{
    if (!bitmap_)
        return;
    canvas_ = TKorCanvas::CreateForGraphic(bitmap_.get());
    SetCanvasQuality(canvas_.get(), uint8_t(quality_ & 0xFF));
    if (Clear)
        canvas_->Clear(0x00FFFFFF);
    graphics_ = reinterpret_cast<intptr_t>(canvas_->GetNativeGraphics());
}

void TPaintThread::CloseCanvas()
{
    canvas_.reset();
    graphics_ = 0;
}

void TPaintThread::AddCopyright(IMapObject* Map)
{
    try {
        const ComPtr<IMapConfig> Config = Map->Get_mapConfig();
        const ComPtr<IXMLKartivaMap> Schema = Config ? Config->Get_MapSchema() : nullptr;
        const QString Text = Schema ? Schema->Get_Options()->Get_opt_copyright() : QString();
        if (!Text.isEmpty()) {
            std::lock_guard Guard(lock_);
            // Later texts go in front: after maps A and B the result is B, a line break, then A.
            copyright_ = copyright_.isEmpty() ? Text : Text + QStringLiteral("\r\n") + copyright_;
        }
    } catch (const Exception&) {
        // A copyright that cannot be read is left out.
    }
}

void TPaintThread::DrawItems(bool PaintThreadMaps, IDrawCallback* Callback)
{
    for (const TPaintItem& Item : items_) {
        if (Item.OnPaintThread != PaintThreadMaps || Item.Opacity <= 0 || Item.Frame.IsEmpty())
            continue;
        // Read again for each map, since DrawProgress may have replaced the handle during the
        // previous one.
        intptr_t Graphics = 0;
        {
            std::lock_guard Guard(lock_);
            Graphics = graphics_;
        }
        Item.Map->Draw(Graphics, Item.Frame, width_, height_, quality_, Item.Opacity, true, Callback);
        AddCopyright(Item.Map.Get());
        if (callback_->Get_Aborted())
            break;
    }
}

void TPaintThread::StartRender(std::unique_lock<std::recursive_mutex>& Guard, int W, int H, int Quality,
                               std::vector<TPaintItem> Items)
{
    callback_->Reset(Now());
    // Marked busy before the lock is given up below, so that RequestRepaint waits instead of
    // dropping the bitmap during the drawing.
    SetIdle(false);
    width_ = W;
    height_ = H;
    quality_ = Quality;
    items_ = std::move(Items);
    bitmap_ = TKorGraphic::CreateNew(std::max(W, 1), std::max(H, 1), PixelFormat32bppARGB);
    copyright_.clear();
    OpenCanvas(true);
    Guard.unlock();
    try {
        DrawItems(false, nullptr);
    } catch (...) {
        // The render has not reached the thread: end it here, so that the next change
        // does not wait for it forever, and let the error reach the paint handler.
        Guard.lock();
        CloseCanvas();
        SetIdle(true);
        throw;
    }
    Guard.lock();
    CloseCanvas();
    {
        std::lock_guard State(stateLock_);
        work_ = true;
    }
    stateChanged_.notify_all();
    Guard.unlock();
    WaitIdle(FirstWaitMs);
    Guard.lock();
}

void TPaintThread::Execute()
{
    for (;;) {
        {
            std::unique_lock State(stateLock_);
            stateChanged_.wait(State, [this] { return work_ || terminated_; });
            // Work already handed over is still taken after Stop, so that render ends and idle_
            // becomes true again.
            if (terminated_ && !work_)
                return;
            work_ = false;
        }
        try {
            {
                std::lock_guard Guard(lock_);
                OpenCanvas(false);
            }
            DrawItems(true, callback_.Get());
        } catch (...) {
            // A failing module ends this render; what it drew so far stays.
        }
        {
            std::lock_guard Guard(lock_);
            CloseCanvas();
            // Set under the paint lock after the canvas is closed, so whoever holds the lock and
            // sees idle may drop the bitmap.
            SetIdle(true);
            invalidate_();
        }
    }
}
