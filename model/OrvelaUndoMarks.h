#pragma once
// An undo manager that can forget what it recorded for an album since a mark. An album
// whose store gives up the changes of a whole command (its transaction could not be
// committed) drops the command's undo steps with them, so that undo never plays back a
// change the album no longer holds. Optional: an album asks the undo manager for it with
// QueryInterface and does without it when it is missing.

#include "platform/com/Unknwn.h"

#include <QString>
#include <cstdint>

constexpr Guid IID_IOrvelaUndoMarks = "{8E41C7B2-3F0D-4A6E-9C15-D27B6A0E93F4}"_guid;

class IOrvelaUndoMarks : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaUndoMarks;

    // A mark of everything recorded so far for the album.
    virtual int64_t MarkUndo(const QString& Identifier) = 0;
    // Drops every step recorded for the album after the mark, on the undo and the redo
    // side, also those inside a compound step that is still open.
    virtual void DropUndoSince(const QString& Identifier, int64_t Mark) = 0;

protected:
    ~IOrvelaUndoMarks() = default;
};
