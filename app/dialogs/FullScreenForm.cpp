#include "app/dialogs/FullScreenForm.h"

namespace {

TFullScreenFormFactory& Factory()
{
    static TFullScreenFormFactory factory;
    return factory;
}

} // namespace

TFullScreenFormFactory SetFullScreenFormFactory(TFullScreenFormFactory Factory_)
{
    TFullScreenFormFactory previous = std::move(Factory());
    Factory() = std::move(Factory_);
    return previous;
}

std::unique_ptr<IFullScreenForm> CreateFullScreenForm()
{
    return Factory() ? Factory()() : nullptr;
}
