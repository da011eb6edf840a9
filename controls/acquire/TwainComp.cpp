/*
 * Drives a TWAIN source manager through numbered states: 1 at rest, 2 library loaded, 3 manager
 * open, 4 source open, 5 source enabled. SetState moves up or down by running the single steps in
 * order, and a step acts only from the state it starts in. While the source is enabled, a filter
 * on the application offers events to it; its answers start the image transfer or close the
 * source. Calls to the manager go through DSMEntry, which turns a failure into an exception, and
 * the event filter catches it before it reaches Qt.
 */
#include "controls/acquire/TwainComp.h"

#include "controls/acquire/AcquireDialogs.h"

#include <QApplication>
#include <QWidget>

#include <cstring>

using namespace platform::acquire;

const char* const STwainError = "TWAIN Error: %d";

namespace {

// Passes every event of the application to the component while it listens.
class TTwainAppEvents : public QObject {
public:
    explicit TTwainAppEvents(TTwain* Owner) : owner_(Owner)
    {
        // A filter on the application object sees events before their receivers do. Without an
        // application object none is installed, and the source gets no events from here.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (owner_->State < 5)
            return false;
        bool handled = false;
        try {
            owner_->ApplicationMessage(event, handled);
        } catch (const Exception& e) {
            // Nothing may leave the event loop: the failure is shown, and the source is
            // closed, because no dialog of it remains open for the user to end it.
            GetAcquireDialogs().ShowError(e.Message());
            try {
                owner_->CloseSource();
            } catch (const Exception& closing) {
                qWarning("%s", closing.what());
            }
            // The event counts as used up even after a failure, so it does not go on to its
            // receiver.
            handled = true;
        }
        return handled;
    }

private:
    TTwain* owner_;
};

void CopyText(char (&target)[34], const QString& text)
{
    std::memset(target, 0, sizeof target);
    // At most 33 bytes are copied into the 34-byte field, so the zeroing above guarantees a
    // terminator. The limit counts bytes of the local encoding, not characters.
    const QByteArray bytes = text.toLocal8Bit().left(33);
    std::memcpy(target, bytes.constData(), size_t(bytes.size()));
}

} // namespace

TTwain::TTwain() : TTwain(CreateSaneTwainDsm(&InstalledScanUserInterface())) {}

TTwain::TTwain(std::unique_ptr<ITwainDsm> Dsm) : Library(std::move(Dsm)), AppEvents(new TTwainAppEvents(this)) {}

TTwain::~TTwain()
{
    try {
        // Closes whatever is still open, one state after another. An exception must not leave a
        // destructor, so a failure is only logged.
        SetState(1);
    } catch (const Exception& e) {
        qWarning("%s", e.what());
    }
    // The filter holds a bare pointer to this object, so it goes while the members it reads still
    // exist.
    AppEvents.reset();
}

TW_UINT16 TTwain::DSMEntry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, uint16_t DAT, uint16_t MSG, TW_MEMREF Data)
{
    const TW_UINT16 result = Library->Entry(Origin, Dest, DG, DAT, MSG, Data);
    // Other codes, such as a cancel or the end of a list, are normal answers that the caller has
    // to compare.
    if (result != TWRC_FAILURE)
        return result;
    TW_STATUS status{};
    // Asks the library directly: through DSMEntry a failing status query would call itself again.
    Library->Entry(Origin, Dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    throw ETwainError(FormatMessage(QString::fromLatin1(STwainError), {int(status.ConditionCode)}));
}

void TTwain::FillAppIdentity()
{
    // Built anew at each opening of the manager, so changes to the public name and version fields
    // take effect the next time state 3 is reached from 2.
    std::memset(&AppIdentity, 0, sizeof AppIdentity);
    AppIdentity.Version.MajorNum = VersionMajor;
    AppIdentity.Version.MinorNum = VersionMinor;
    AppIdentity.Version.Language = 6; // German
    AppIdentity.Version.Country = 49; // Germany
    CopyText(AppIdentity.Version.Info, VersionInfo);
    AppIdentity.ProtocolMajor = 1;
    AppIdentity.ProtocolMinor = 9;
    AppIdentity.SupportedGroups = 3;
    CopyText(AppIdentity.Manufacturer, Manufacturer);
    CopyText(AppIdentity.ProductFamily, ProductFamily);
    CopyText(AppIdentity.ProductName, ProductName);
}

void TTwain::LoadSourceManager()
{
    // The guard makes a step harmless out of turn: if an earlier step did not reach its state, the
    // later ones of the same SetState do nothing.
    if (State != 1)
        return;
    if (!Library)
        throw ETwainError(QStringLiteral("No TWAIN source manager is installed."));
    Library->Load();
    Entry = true;
    State = 2;
}

void TTwain::OpenSourceManager()
{
    if (State != 2)
        return;
    FillAppIdentity();
    QWidget* window = QApplication::activeWindow();
    // Kept as a member because enabling the source and closing the manager pass the same handle
    // again; 0 stands for no active window.
    parentWindow_ = window ? intptr_t(window->window()) : 0;
    if (DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parentWindow_) == TWRC_SUCCESS)
        State = 3;
}

void TTwain::OpenSource()
{
    if (State != 3)
        return;
    // An Id left from an earlier opening is not sent again; the other identity fields stay as they
    // were set.
    SourceIdentity.Id = 0;
    if (DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceIdentity) == TWRC_SUCCESS)
        State = 4;
}

void TTwain::EnableSource()
{
    if (State != 4)
        return;
    // Kept as a member because DisableSource hands the same structure back.
    std::memset(&UserInterface, 0, sizeof UserInterface);
    UserInterface.ShowUI = ShowUI ? 0xFFFF : 0;
    UserInterface.ModalUI = 0;
    UserInterface.hParent = parentWindow_;
    if (DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &UserInterface) == TWRC_SUCCESS)
        State = 5;
}

void TTwain::DisableSource()
{
    if (State != 5)
        return;
    if (DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &UserInterface) == TWRC_SUCCESS)
        State = 4;
}

void TTwain::CloseDataSource()
{
    if (State != 4)
        return;
    if (DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceIdentity) == TWRC_SUCCESS)
        State = 3;
}

void TTwain::CloseSourceManager()
{
    if (State != 3)
        return;
    if (DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parentWindow_) == TWRC_SUCCESS)
        State = 2;
}

void TTwain::UnloadSourceManager()
{
    if (State != 2)
        return;
    Entry = false;
    Library->Unload();
    State = 1;
}

void TTwain::SetState(int Target)
{
    if (Target == State)
        return;
    // Going from 1 to 5 runs all four steps upwards; going from 5 to 3 runs DisableSource and
    // CloseDataSource and stops there. A step that does not succeed leaves State where it was, so
    // State may differ from Target afterwards even without an exception.
    if (Target > State) {
        if (Target >= 2)
            LoadSourceManager();
        if (Target >= 3)
            OpenSourceManager();
        if (Target >= 4)
            OpenSource();
        if (Target >= 5)
            EnableSource();
        return;
    }
    if (Target <= 4)
        DisableSource();
    if (Target <= 3)
        CloseDataSource();
    if (Target <= 2)
        CloseSourceManager();
    if (Target <= 1)
        UnloadSourceManager();
}

void TTwain::GetSources(QStringList& List)
{
    List.clear();
    try {
        // This also works downwards: a source that is open or enabled is closed before the list is
        // read.
        SetState(3);
        TW_IDENTITY identity{};
        TW_UINT16 result = DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
        while (result == TWRC_SUCCESS) {
            // The length is bounded by the field, so a name that fills all 34 bytes without a
            // terminator is still read correctly.
            List.append(QString::fromLocal8Bit(identity.ProductName, qsizetype(strnlen(identity.ProductName, 34))));
            std::memset(&identity, 0, sizeof identity);
            result = DSMEntry(&AppIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
        }
    } catch (const Exception&) {
        // The names read so far stay.
    }
}

void TTwain::ApplicationMessage(QEvent* Msg, bool& Handled)
{
    if (State < 5)
        return;
    TW_EVENT event{Msg, MSG_NULL};
    // Events that do not belong to the source stay unhandled and go on to their normal receivers.
    if (DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT)
        return;
    if (event.TWMessage == MSG_XFERREADY)
        TransferImages();
    else if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK)
        CloseSource();
    Handled = true;
}

// Fetches pictures one after another until none is pending or someone cancels. The native handle
// is freed here on each path, whether the picture is delivered, unwanted or cannot be converted.
void TTwain::TransferImages()
{
    TW_PENDINGXFERS pending{};
    while (true) {
        TW_IMAGEINFO info{};
        DSMEntry(&AppIdentity, &SourceIdentity, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        bool cancel = false;
        if (OnImageInfo) {
            OnImageInfo(this, info, cancel);
            if (cancel) {
                // A reset drops all pictures still waiting, not just this one. The break still
                // leads to OnTransferDone and the automatic close below.
                DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                break;
            }
        }
        cancel = false;
        TW_HANDLE handle = 0;
        const TW_UINT16 result = DSMEntry(&AppIdentity, &SourceIdentity, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        // Any answer but a completed transfer, such as the user cancelling, ends the whole series.
        if (result != TWRC_XFERDONE) {
            cancel = true;
            TwainGlobalFree(handle);
        } else if (OnImage) {
            std::unique_ptr<TMemoryStream> stream;
            try {
                stream = DIBToBMPStream(handle);
            } catch (...) {
                TwainGlobalFree(handle);
                // The pending pictures are dropped before the exception goes on, since it skips
                // the end of this method. In the event loop the filter then closes the source.
                DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                throw;
            }
            TwainGlobalFree(handle);
            stream->SetPosition(0);
            // The stream belongs to this method and is destroyed after the call, so a handler must
            // read or copy what it needs before returning.
            OnImage(this, stream.get(), cancel);
        } else {
            TwainGlobalFree(handle);
        }
        if (cancel) {
            DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            break;
        }
        // Acknowledges the picture and updates the number still waiting; with three pictures the
        // count goes 2, 1, 0 and the loop ends.
        DSMEntry(&AppIdentity, &SourceIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        if (pending.Count == 0)
            break;
    }
    if (OnTransferDone)
        OnTransferDone(this);
    // Without AutoClose the source stays enabled for further scans until it asks to be closed or
    // the owner closes it.
    if (AutoClose)
        CloseSource();
}

void TTwain::CloseSource()
{
    // Stops at 3, so the manager stays open for the next source. OnClose runs after the state has
    // changed, and not at all if closing raises.
    SetState(3);
    if (OnClose)
        OnClose(this);
}
