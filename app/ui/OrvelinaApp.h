#pragma once
// The program's automation object: a client that creates it starts the program; the
// object itself offers nothing beyond the standard dispatch calls. The progress object's
// class is registered with it, for the program's own use only.

#include "app/core/OrvelaProgress.h"
#include "platform/com/DispTable.h"

#include <vector>

constexpr Guid LIBID_Orvelina = "{9625C884-509D-4353-82AC-D3E33B0063BC}"_guid;
constexpr Guid IID_IOrvelinaApp = "{903DEC25-E785-48F9-9C8F-CF0E5DB3245A}"_guid;
constexpr Guid CLSID_OrvelinaApp = "{5E106674-4819-41A9-9964-47DE8398BC4E}"_guid;

class IOrvelinaApp : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IOrvelinaApp;
    static const TDispTable& DispTable();

protected:
    ~IOrvelinaApp() = default;
};

class TOrvelinaApp : public TAutoObject<IOrvelinaApp> {
protected:
    QString ErrorSource() const override { return QStringLiteral("Orvelina.OrvelinaApp"); }
};

TComClassInfo OrvelinaAppClassInfo();
TComClassInfo OrvelaProgressClassInfo();
// The two class factories, as the program serves them.
std::vector<ComPtr<TComObjectFactory>> AutomationClassFactories();
// Registers both in the process's class table; answers the cookies.
std::vector<uint32_t> RegisterAutomationClasses();
void RevokeAutomationClasses(const std::vector<uint32_t>& Cookies);
