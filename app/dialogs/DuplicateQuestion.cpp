/*
 * Routes the import's duplicate question to an installed replacement or, without one, to a window
 * object created on first use.
 */
#include "app/dialogs/DuplicateQuestion.h"

#include "app/dialogs/DlgDuplicate.h"

#include <utility>

namespace {

class TDuplicateWindow : public IDuplicateQuestion {
public:
    int Ask(QWidget* Owner, const QString& FileName, IOrvelaPictures* Duplicates, IObjectLoader* Loader,
            uint16_t PictureClass, uint16_t ThumbClass) override
    {
        return ShowDuplicateDialog(Owner, FileName, PictureClass, ThumbClass, Duplicates, Loader);
    }
};

IDuplicateQuestion* Installed = nullptr;

} // namespace

IDuplicateQuestion& GetDuplicateQuestion()
{
    static TDuplicateWindow window;
    return Installed ? *Installed : window;
}

IDuplicateQuestion* SetDuplicateQuestion(IDuplicateQuestion* Question)
{
    // Returning the previous pointer lets a caller restore it afterwards; a replacement must
    // outlive its installation.
    return std::exchange(Installed, Question);
}
