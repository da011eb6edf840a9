#pragma once
// Fixed design documents and outside tools for the web album's tests.

#include "modules/photobook/design/SourceProcessors.h"
#include "platform/xml/XmlDom.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace webtest {

// A source processor that hands over a fixed design document, with styles when asked.
class TFixedDesign : public TCustomProcessor {
public:
    explicit TFixedDesign(const QByteArray& Xml) : xml_(Xml) {}
    int Process() override
    {
        TCustomProcessor::Process();
        SetDocument(platform::xml::XmlDocument::Parse(xml_));
        return 0;
    }
    TOvdStyles* Styles() const override { return withStyles_ ? &styles_ : nullptr; }
    TOvdStyles& StyleList()
    {
        withStyles_ = true;
        return styles_;
    }

private:
    QByteArray xml_;
    mutable TOvdStyles styles_;
    bool withStyles_ = false;
};

struct TToolResult {
    int ExitCode = -1;
    QByteArray Out, Err;
};

inline bool HasTool(const QString& Name)
{
    return !QStandardPaths::findExecutable(Name).isEmpty();
}

inline TToolResult RunTool(const QString& Program, const QStringList& Arguments, const QByteArray& Input = {},
                           int TimeoutMs = 60000)
{
    TToolResult r;
    QProcess p;
    p.start(Program, Arguments);
    if (!p.waitForStarted())
        return r;
    if (!Input.isEmpty())
        p.write(Input);
    p.closeWriteChannel();
    p.waitForFinished(TimeoutMs);
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

inline QImage Solid(int W, int H, QRgb Color)
{
    QImage i(W, H, QImage::Format_RGB32);
    i.fill(Color);
    return i;
}

// Whether two colours are close (JPEG and browser rendering shift them a little).
inline bool Near(QRgb A, QRgb B, int Tolerance = 24)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

} // namespace webtest
