/*
 * Holds one process-wide factory and makes movie players through it, turning a missing or throwing
 * factory into a null player.
 */
#include "controls/media/MoviePlayer.h"

namespace {
TMoviePlayerFactory factory;
}

void SetMoviePlayerFactory(TMoviePlayerFactory Factory)
{
    factory = std::move(Factory);
}

bool MoviePlayerAvailable()
{
    return bool(factory);
}

std::unique_ptr<IMoviePlayer> CreateMoviePlayer(QWidget* Parent)
{
    if (!factory)
        return nullptr;
    try {
        return factory(Parent);
    } catch (...) {
        return nullptr;
    }
}
