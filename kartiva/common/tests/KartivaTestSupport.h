#pragma once
// The library's classes as a client reaches them: linked into the test and registered in a
// registry folder of the test's own, created by ProgID, called by dispatch id.

#include "kartiva/common/KartivaClasses.h"
#include "platform/com/ComServ.h"
#include "platform/com/DispTable.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

class TLinkedKartiva {
public:
    TLinkedKartiva()
    {
        AddKartivaFactories();
        platform::com::ComServer().RegisterServer(QCoreApplication::applicationFilePath());
        platform::com::ComServer().RegisterClassObjects();
    }
    ~TLinkedKartiva() { platform::com::ComServer().RevokeClassObjects(); }

private:
    testsupport::ScopedRegistryDir registry_;
};

inline Variant Get(IDispatch* d, DISPID id, std::vector<Variant> args = {})
{
    return DispInvoke(d, id, DISPATCH_PROPERTYGET, std::move(args));
}
inline void Put(IDispatch* d, DISPID id, std::vector<Variant> args)
{
    DispInvoke(d, id, DISPATCH_PROPERTYPUT, std::move(args));
}
inline Variant Call(IDispatch* d, DISPID id, std::vector<Variant> args = {})
{
    return DispInvoke(d, id, DISPATCH_METHOD, std::move(args));
}

// A window as the user sees it; kept as a PNG when KARTIVA_SHOT_DIR names a folder.
inline QImage Shot(QWidget* w, const char* name)
{
    const QImage image = w->grab().toImage();
    const QByteArray dir = qgetenv("KARTIVA_SHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    return image;
}
