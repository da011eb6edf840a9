#include "controls/media/MoviePlayer.h"

#include "platform/com/HostServices.h"

namespace {

// Kept in the component runtime, so that the module libraries, which link their own copy
// of this library, make their players with the program's factory too.
const char* const MoviePlayerFactorySlot = "IMoviePlayerFactory";

TMoviePlayerFactory* Installed()
{
    return static_cast<TMoviePlayerFactory*>(GetHostService(MoviePlayerFactorySlot));
}

} // namespace

void SetMoviePlayerFactory(TMoviePlayerFactory Factory)
{
    // The slot keeps one factory for the process; a new one replaces the old in place.
    static TMoviePlayerFactory own;
    TMoviePlayerFactory* current = Installed();
    if (!Factory) {
        if (current == &own) {
            SetHostService(MoviePlayerFactorySlot, nullptr);
            own = {};
        }
        return;
    }
    own = std::move(Factory);
    SetHostService(MoviePlayerFactorySlot, &own);
}

bool MoviePlayerAvailable()
{
    const TMoviePlayerFactory* factory = Installed();
    return factory && *factory;
}

std::unique_ptr<IMoviePlayer> CreateMoviePlayer(QWidget* Parent)
{
    TMoviePlayerFactory* factory = Installed();
    if (!factory || !*factory)
        return nullptr;
    try {
        return (*factory)(Parent);
    } catch (...) {
        return nullptr;
    }
}
