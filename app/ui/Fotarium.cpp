// The program. Its main window is not built yet: until then it reports its version.

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Fotarium"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOTARIUM_VERSION));
    std::printf("Fotarium %s\n", FOTARIUM_VERSION);
    return 0;
}
