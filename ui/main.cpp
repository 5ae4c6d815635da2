// Program start: the application, its one main window and the message loop.
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Reliability");
    QApplication::setApplicationName("Reliability");
    QApplication::setDesktopFileName("reliability");
    QApplication::setWindowIcon(ReliabilityWindow::AppIcon());
    ReliabilityWindow window;
    window.show();
    // "reliability FILE" opens a graph file, as the desktop entry does for a chosen file.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) window.OpenFile(arguments.at(1));
    const int code = QApplication::exec();
    return code;
}
