#pragma once
// Where the report dialog opens the report designer: the engine's own designer window
// unless a factory is installed (tests record what the dialog hands over).

#include "platform/report/ReportClasses.h"

#include <functional>
#include <memory>
#include <utility>

class QWidget;

namespace platform::report {

class Report;

class DesignerLauncher {
public:
    virtual ~DesignerLauncher() = default;
    // Shows the designer modally over the report's template (its FileName says where it
    // is saved); returns when the user closes it.
    virtual void ShowModal(Report& report, QWidget* owner) = 0;
};

using ReportDesignerFactory = std::function<std::unique_ptr<DesignerLauncher>()>;

inline ReportDesignerFactory& ReportDesignerFactorySlot()
{
    static ReportDesignerFactory factory;
    return factory;
}

// Installs the factory (none: the built-in designer); answers the one before.
inline ReportDesignerFactory SetReportDesignerFactory(ReportDesignerFactory factory)
{
    return std::exchange(ReportDesignerFactorySlot(), std::move(factory));
}

// A new designer; EReportError when the installed factory makes none.
std::unique_ptr<DesignerLauncher> CreateReportDesigner();

} // namespace platform::report
