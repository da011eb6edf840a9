/*
 * Hands out the place for the burner's messages: the installed one, or a built-in default while
 * none is installed.
 */
#include "controls/burn/BurnMessages.h"

#include "controls/dialogs/SkinedMessageDlg.h"

#include <QtDebug>

namespace {

class TDefaultMessages : public IBurnMessages {
public:
    void ShowError(QWidget*, TspSkinData* Skin, TXImageList* Images, const QString& Text) override
    {
        SkinnedMessageDlg(Skin, Images, Text, mtError, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0);
    }
    void ReportError(const Exception& Error) override { qWarning("Burner: %s", Error.what()); }
};

TDefaultMessages& Default()
{
    static TDefaultMessages messages;
    return messages;
}

IBurnMessages*& Installed()
{
    static IBurnMessages* installed = nullptr;
    return installed;
}

} // namespace

IBurnMessages& GetBurnMessages()
{
    return Installed() ? *Installed() : Default();
}

IBurnMessages* SetBurnMessages(IBurnMessages* Messages)
{
    IBurnMessages* previous = Installed();
    // Only the pointer is kept, so Messages must stay alive until another is installed. Putting
    // the returned one back afterwards lets installations nest.
    Installed() = Messages;
    return previous;
}
