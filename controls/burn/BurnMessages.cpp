#include "controls/burn/BurnMessages.h"

#include <QtDebug>

namespace {

class TLoggedMessages : public IBurnMessages {
public:
    void ShowError(QWidget*, TspSkinData*, TXImageList*, const QString& Text) override
    {
        qWarning("Burner: %s", qUtf8Printable(Text));
    }
    void ReportError(const Exception& Error) override { qWarning("Burner: %s", Error.what()); }
};

TLoggedMessages& Logged()
{
    static TLoggedMessages logged;
    return logged;
}

IBurnMessages*& Installed()
{
    static IBurnMessages* installed = nullptr;
    return installed;
}

} // namespace

IBurnMessages& GetBurnMessages()
{
    return Installed() ? *Installed() : Logged();
}

IBurnMessages* SetBurnMessages(IBurnMessages* Messages)
{
    IBurnMessages* previous = Installed();
    Installed() = Messages;
    return previous;
}
