/*
 * Lists the serial ports and turns COM names into device paths, both from one process-wide
 * TSerialPortSources. A mutex guards that object, and readers work on a copy, so replacing the
 * sources does not disturb a listing already under way.
 */
#include "platform/serial/SerialPortList.h"

#include "platform/com/ComObj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

namespace platform::serial {

const char* const SSerialPortListError = "Registry access error when trying to open the list of assigned COM ports";
const char* const SSerialPortListSource = "ComPort";

namespace {

// Function-local statics are built on first use, so the sources can be set even during static
// initialisation.
QMutex& SourcesLock()
{
    static QMutex lock;
    return lock;
}

TSerialPortSources& Sources()
{
    static TSerialPortSources sources;
    return sources;
}

// A serial-core UART names its hardware type; 0 means no UART answers at that address.
bool UartExists(const QString& entry)
{
    QFile type(entry + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return true; // a driver without serial core (USB, ACM): the device is there
    return type.readAll().trimmed() != "0";
}

} // namespace

void SetSerialPortSources(TSerialPortSources S)
{
    QMutexLocker guard(&SourcesLock());
    Sources() = std::move(S);
}

TSerialPortSources SerialPortSources()
{
    QMutexLocker guard(&SourcesLock());
    return Sources();
}

QStringList ListSerialPorts()
{
    // The copy also means that VirtualPorts runs without the mutex held and may itself ask for the
    // sources.
    const TSerialPortSources s = SerialPortSources();
    const QDir dir(s.TtyClassDir);
    if (!dir.exists() || !dir.isReadable())
        throw EOleException(QString::fromLatin1(SSerialPortListError), E_FAIL,
                            QString::fromLatin1(SSerialPortListSource));
    QStringList ports;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        const QString entry = dir.filePath(name);
        // Virtual consoles and pseudo-terminals have no device behind them.
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        if (!UartExists(entry))
            continue;
        ports << s.DevDir + u'/' + name;
    }
    if (s.VirtualPorts)
        ports << s.VirtualPorts();
    // A virtual port may repeat a path found in the class folder. The sort is by text, so ttyS10
    // comes before ttyS2.
    ports.removeDuplicates();
    ports.sort();
    return ports;
}

QString SerialDevicePath(const QString& Port)
{
    // At most six digits, so toInt cannot overflow; a leading zero does not match, which leaves
    // COM0 unchanged.
    static const QRegularExpression com(QStringLiteral(R"(^(?:\\\\\.\\)?COM([1-9][0-9]{0,5}):?$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(Port.trimmed());
    if (!m.hasMatch())
        return Port;
    // COM10 captures "10" and gives ttyS9.
    return SerialPortSources().DevDir + QStringLiteral("/ttyS") + QString::number(m.captured(1).toInt() - 1);
}

} // namespace platform::serial
