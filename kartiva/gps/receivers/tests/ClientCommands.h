#pragma once
// What the client programs of the tests across processes share: answering on standard
// output, a line at a time, and the command lines read from standard input.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <functional>
#include <unistd.h>

inline void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Runs the event loop and hands every line read from standard input, trimmed, to Handle;
// a failure in it is answered "error <message>". The program ends when Handle returns
// false or the input ends.
inline int RunClientCommands(QCoreApplication& App, const std::function<bool(const QByteArray&)>& Handle)
{
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, n);
        qsizetype eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(eol).trimmed();
            pending.remove(0, eol + 1);
            try {
                if (!Handle(command)) {
                    QCoreApplication::quit();
                    return;
                }
            } catch (const Exception& e) {
                Say(QStringLiteral("error ") + e.Message());
            }
        }
    });
    return App.exec();
}
