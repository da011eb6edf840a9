#pragma once
// Where the report dialog opens the report designer. The designer is a component of its
// own that installs its factory here; until one is installed, opening it fails with an
// EReportError, which the dialog reports as a designer that cannot start.

#include "platform/report/ReportClasses.h"

#include <functional>
#include <memory>
#include <utility>

class QWidget;

namespace platform::report {

class Report;

class ReportDesigner {
public:
    virtual ~ReportDesigner() = default;
    // Shows the designer modally over the report's template (its FileName says where it
    // is saved); returns when the user closes it.
    virtual void ShowModal(Report& report, QWidget* owner) = 0;
};

using ReportDesignerFactory = std::function<std::unique_ptr<ReportDesigner>()>;

inline ReportDesignerFactory& ReportDesignerFactorySlot()
{
    static ReportDesignerFactory factory;
    return factory;
}

// Installs the factory (none: the default, which fails); answers the one before.
inline ReportDesignerFactory SetReportDesignerFactory(ReportDesignerFactory factory)
{
    return std::exchange(ReportDesignerFactorySlot(), std::move(factory));
}

// A new designer; EReportError when none is installed or the factory makes none.
inline std::unique_ptr<ReportDesigner> CreateReportDesigner()
{
    const ReportDesignerFactory& factory = ReportDesignerFactorySlot();
    std::unique_ptr<ReportDesigner> designer = factory ? factory() : nullptr;
    if (!designer)
        throw EReportError(QStringLiteral("No report designer is installed"));
    return designer;
}

} // namespace platform::report
