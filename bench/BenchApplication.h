#pragma once
// The application object of a benchmark program that shows windows.

#include <QApplication>

// The benchmark program's application object, offscreen where no platform is set.
inline QApplication& BenchApplication(const char* Program)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Program), nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the statics made after it (the windows' caches) are gone
    // before it, and its clean-up would run into them.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
