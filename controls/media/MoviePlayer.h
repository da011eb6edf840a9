#pragma once
// The movie player the quick reference and the about box talk to. No player for the
// movies' format exists on this platform: the default factory answers none, and the
// windows take their no-player path; tests put a player of their own in.

#include <QString>

#include <functional>
#include <memory>

class QWidget;

class IMoviePlayer {
public:
    virtual ~IMoviePlayer() = default;
    // The player's window, a child of the parent it was made for.
    virtual QWidget* Widget() = 0;
    virtual void LoadMovie(int Layer, const QString& FileName) = 0;
    virtual void Rewind() = 0;
    virtual void Stop() = 0;
    // The movie's commands (command and argument as plain text).
    std::function<void(const QString& Command, const QString& Argument)> OnFSCommand;
};

using TMoviePlayerFactory = std::function<std::unique_ptr<IMoviePlayer>(QWidget* Parent)>;
void SetMoviePlayerFactory(TMoviePlayerFactory Factory); // empty: no player
// Whether a player may be made at all.
bool MoviePlayerAvailable();
// A player, or null when none can be made.
std::unique_ptr<IMoviePlayer> CreateMoviePlayer(QWidget* Parent);
