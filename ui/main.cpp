// Program start: the application, its one main window and the message loop.
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reliability");
    QApplication::setDesktopFileName("reliability");
    QApplication::setWindowIcon(ReliabilityWindow::AppIcon());
    ReliabilityWindow window;
    MainForm = window.Form();
    window.show();
    const int code = QApplication::exec();
    MainForm = nullptr;
    return code;
}
