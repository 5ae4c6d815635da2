// Program start: the application, its one main window and the message loop.
#include "reliability/QueryOptions.h"
#include "ui/MainWindow.h"
#include "ui/ReliabilityUnit.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

// Refuses a bad option value as a command-line program does: a line on stderr, exit code 2.
[[noreturn]] void Refuse(const QString& message) {
    std::fprintf(stderr, "reliability: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Reliability");
    QApplication::setApplicationName("Reliability");
    QApplication::setDesktopFileName("reliability");
    QApplication::setWindowIcon(ReliabilityWindow::AppIcon());

    // The engine options of the command-line tool, under the same names and values.
    QCommandLineParser parser;
    parser.setApplicationDescription("Diameter-constrained two-terminal reliability of a network.");
    parser.addHelpOption();
    const QCommandLineOption method("method", "diagram (the default), factoring or plain.", "name",
                                    "diagram");
    const QCommandLineOption order("edge-order", "auto (the default) or input.", "order", "auto");
    const QCommandLineOption memory(
        "memory-mib",
        "Memory one calculation may hold, in MiB (default: half of the physical memory).", "MiB");
    parser.addOptions({method, order, memory});
    parser.addPositionalArgument("file", "A graph file to open.", "[file]");
    parser.process(app);

    rel::FactoringOptions options;
    const auto methodName = parser.value(method).toStdString();
    const auto orderName = parser.value(order).toStdString();
    if (const auto m = rel::MethodFromName(methodName))
        options.method = *m;
    else
        Refuse("--method is diagram, factoring or plain, not " + parser.value(method));
    if (const auto o = rel::EdgeOrderFromName(orderName))
        options.edgeOrder = *o;
    else
        Refuse("--edge-order is auto or input, not " + parser.value(order));
    if (parser.isSet(memory)) {
        bool ok = false;
        const qulonglong mib = parser.value(memory).toULongLong(&ok);
        if (!ok || mib < 1 || mib > (qulonglong(1) << 30))
            Refuse("--memory-mib is a whole number from 1 to 1073741824, not " +
                   parser.value(memory));
        options.memoryBytes = std::size_t(mib) << 20;
    }
    if (parser.positionalArguments().size() > 1)
        Refuse("one graph file at most, not " +
               QString::number(parser.positionalArguments().size()));

    ReliabilityWindow window;
    window.Form()->SetCalculationOptions(options);
    window.show();
    // "reliability FILE" opens a graph file, as the desktop entry does for a chosen file.
    if (!parser.positionalArguments().isEmpty())
        window.OpenFile(parser.positionalArguments().first());
    return QApplication::exec();
}
