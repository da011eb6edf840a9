#pragma once
// The duplicate question of the import as an interface: the program asks with the "Found
// Duplicate" window, tests install a recording double.

#include "common/base/CacheObjects.h"
#include "model/OrvelaIntf.h"

#include <QString>

#include <memory>

class QWidget;

class IDuplicateQuestion {
public:
    virtual ~IDuplicateQuestion() = default;
    // The answer in the codes of the window (daRead ... daCancel).
    virtual int Ask(QWidget* Owner, const QString& FileName, IOrvelaPictures* Duplicates, IObjectLoader* Loader,
                    uint16_t PictureClass, uint16_t ThumbClass) = 0;
};

// The installed question; the window when none is installed.
IDuplicateQuestion& GetDuplicateQuestion();
// Installs a question (nil: the window again; not owned) and answers the previous one.
IDuplicateQuestion* SetDuplicateQuestion(IDuplicateQuestion* Question);
