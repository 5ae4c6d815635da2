// Window tests: offscreen, with the message boxes recorded instead of shown. A modal dialog that
// appears anyway fails the test instead of hanging it.
#include "formats/GraphFiles.h"
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "textform/GraphText.h"
#include "ui/EdgeTableModel.h"
#include "ui/GraphLook.h"
#include "ui/GraphPanel.h"
#include "ui/MainWindow.h"
#include "ui/ProfilePanel.h"
#include "ui/ReliabilityUnit.h"
#include "ui/SaveDialog.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDockWidget>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMimeData>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>

#include <clocale>

#include "support.h"

namespace {

struct RecordingSink : MessageSink {
    QStringList messages, errors;
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
};

const QLocale Comma(QLocale::German, QLocale::Germany);
const QLocale Point(QLocale::English, QLocale::UnitedStates);

// A rows x cols grid in the form's text, corner 1 to corner rows * cols.
std::pair<QString, QString> GridTexts(int rows, int cols) {
    std::vector<rel::WeightedEdge> edges;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const auto id = std::uint16_t(r * cols + c + 1);
            if (c + 1 < cols) edges.push_back({id, std::uint16_t(id + 1), 0.9});
            if (r + 1 < rows) edges.push_back({id, std::uint16_t(id + cols), 0.9});
        }
    const rel::Graph g = rel::GraphFromEdges(std::size_t(rows * cols), edges);
    return {QString::fromStdString(rel::ShowGraphText(g.KAO)),
            QString::fromStdString(rel::ShowGraphText(g.FO))};
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingSink> sink;
    std::unique_ptr<TMainForm> form;
    QTimer modalWatch;
    QTemporaryDir settingsDir;
    QStringList unexpectedModals;

    void makeForm(const QLocale& locale) {
        sink = std::make_shared<RecordingSink>();
        form = std::make_unique<TMainForm>(locale, sink);
        form->show();
    }
    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    QLabel* label(const char* name) { return form->findChild<QLabel*>(name); }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(name); }
    // Clicks Calculate and waits for the background run to report back.
    void calculate() {
        QTest::mouseClick(button("DiamConstrRelCalc"), Qt::LeftButton);
        waitIdle();
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 60000); }
    // The same for the form of a window.
    static void calculate(TMainForm* f) {
        QTest::mouseClick(f->DiamConstrRelCalc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f->IsRunning(), 60000);
    }
    // Starts a calculation that runs far longer than any test waits: a 7 x 7 grid at D = 30.
    void startLongRun() {
        const auto [kao, fo] = GridTexts(7, 7);
        edit("EditKAO")->setText(kao);
        edit("EditFO")->setText(fo);
        edit("PEdit")->setText("0,9");
        edit("Edit30")->setText("49");
        edit("Edit26")->setText("30");
        edit("Edit25")->setText("kept");
        label("L117")->setText("kept");
        QTest::mouseClick(button("DiamConstrRelCalc"), Qt::LeftButton);
        QVERIFY(form->IsRunning());
    }
    // The result field after a long run stopped: "between lo and hi" in the form's (comma)
    // locale. How far the search got depends on the machine's load, so only what any bounds
    // must obey is checked: the value at D = 30 lies between the value at the shortest length
    // (12) and 1 - q^2, corner 1 having two edges.
    void checkLongRunBounds() {
        const QString text = edit("Edit25")->text();
        const QStringList parts = text.split(' ');
        QVERIFY2(parts.size() == 4 && parts[0] == "between" && parts[2] == "and", qPrintable(text));
        bool loRead = false, hiRead = false;
        const double lo = Comma.toDouble(parts[1], &loRead), hi = Comma.toDouble(parts[3], &hiRead);
        QVERIFY2(loRead && hiRead && 0 < lo && lo < hi && hi <= 1, qPrintable(text));
        QVERIFY2(lo <= 1 - 0.1 * 0.1, qPrintable(text));
        QVERIFY2(hi >= rel::DiamConstrReliab(reltest::GridGraph(7, 7, 0.9), 1, 49, 12),
                 qPrintable(text));
    }
    void generate() { QTest::mouseClick(button("Button3"), Qt::LeftButton); }

private:
    // A network of named sites, each link with its own reliability: London(1) Paris(2) Rome(3)
    // Bern(4) Vienna(5) Madrid(6).
    const std::vector<rel::WeightedEdge> siteEdges{{1, 2, 0.95}, {2, 3, 0.8},  {1, 4, 0.5},
                                                   {4, 3, 0.6},  {4, 5, 0.99}, {5, 3, 0.3},
                                                   {6, 2, 0.7},  {6, 1, 0.1}};
    QString writeSites(const QTemporaryDir& dir) {
        rel::GraphFile file{rel::GraphFromEdges(6, siteEdges),
                            {"London", "Paris", "Rome", "Bern", "Vienna", "Madrid"},
                            true,
                            {},
                            {},
                            {}};
        const QString path = dir.filePath("sites.graphml");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(QByteArray::fromStdString(rel::WriteGraphFile(file, rel::GraphFormat::GraphML)));
        return path;
    }
    // The result field as a number (the form writes it with its locale's separator).
    static double result(const TMainForm* f) {
        return f->Edit25->text().replace(',', '.').toDouble();
    }
    // The title as the window manager shows it: "*" where the graph has changed since.
    static QString ShownTitle(const QWidget& window) {
        QString title = window.windowTitle();
        return title.replace("[*]", window.isWindowModified() ? "*" : "");
    }

    static void query(TMainForm* f, const char* s, const char* t, const char* d) {
        f->Edit29->setText(s);
        f->Edit30->setText(t);
        f->Edit26->setText(d);
    }

private slots:
    void init() {
        unexpectedModals.clear();
        connect(&modalWatch, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                unexpectedModals << modal->windowTitle();
                modal->close();
            }
        });
        modalWatch.start(20);
        makeForm(Comma);
        QSettings().clear(); // no recent files from an earlier run
    }
    void cleanup() {
        modalWatch.stop();
        modalWatch.disconnect();
        form.reset();
        QVERIFY2(unexpectedModals.isEmpty(),
                 qPrintable("modal dialog: " + unexpectedModals.join(", ")));
    }

    void componentsCarryTheirNamesAndTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const char* rows[][2] = {
            {"Label8", "Network"},
            {"Label4", "Graph (KAO,FO format)"},
            {"Label1", "KAO"},
            {"EditKAO", "0,2,3,4,8,10"},
            {"Label2", "FO"},
            {"EditFO", "4,5,4,4,1,2,3,5,1,4"},
            {"Label6", "Edge reliability"},
            {"PEdit", "0,5"},
            {"Label3", "Terminal vertices"},
            {"Edit29", "1"},
            {"Edit30", "4"},
            {"Label75", "Network diameter"},
            {"Edit26", "4"},
            {"Label7", "Graph generation"},
            {"Label14", "Number of vertex"},
            {"Edit7", "50"},
            {"Label24", "Number of edges"},
            {"Edit8", "70"},
            {"Button3", "Generate NM graph"},
            {"Label5", "2-Terminal diameter  constrained network reliability calculation"},
            {"DiamConstrRelCalc", "Calculate"},
            {"Label73", "Calculation time (h:m:s)"},
            {"L117", "--"},
            {"Label92", "Result:"},
            {"Edit25", ""}};
        for (auto& row : rows) QTest::newRow(row[0]) << QString(row[0]) << QString(row[1]);
    }
    void componentsCarryTheirNamesAndTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), text);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            QCOMPARE(e->text(), text);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), text);
        else
            QFAIL("unexpected kind of component");
    }

    void windowLook() {
        QCOMPARE(form->windowTitle(), QString("Reliability"));
        QCOMPARE(form->size(), QSize(976, 628));
        QVERIFY(button("DiamConstrRelCalc")->font().bold());
        QCOMPARE(button("Button3")->font().pixelSize(), 19);
        QCOMPARE(edit("EditKAO")->font().pixelSize(), 13);
        QCOMPARE(edit("Edit29")->font().pixelSize(), 14);
        QCOMPARE(label("L117")->font().pixelSize(), 14);
        // Terminal fields side by side; the generation group to the right of the graph fields.
        QCOMPARE(edit("Edit29")->y(), edit("Edit30")->y());
        QVERIFY(edit("Edit30")->x() > edit("Edit29")->x());
        QVERIFY(label("Label7")->x() > edit("EditKAO")->geometry().right());
        const QRect before = edit("EditKAO")->geometry();
        form->resize(1200, 800);
        QCOMPARE(edit("EditKAO")->geometry(), before);
        form->resize(976, 628);
        // A picture of the default window to look at.
        QVERIFY(form->grab().save(QDir::current().filePath("main-window.png")));
    }

    void tabOrderFollowsTheForm() {
        const char* order[] = {"Edit25", "DiamConstrRelCalc", "Edit29", "Edit30", "Edit26",
                               "EditFO", "EditKAO",           "PEdit",  "Edit8",  "Edit7",
                               "Button3"};
        // The next widget that takes focus by Tab, as QWidget::focusNextChild would find it.
        auto next = [](QWidget* w) {
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        for (std::size_t i = 1; i < std::size(order); ++i)
            QCOMPARE(next(form->findChild<QWidget*>(order[i - 1]))->objectName(),
                     QString(order[i]));
    }

    void defaultsCalculate_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("reliability");
        QTest::addColumn<QString>("result");
        QTest::newRow("comma") << Comma << "0,5"
                               << "0,625";
        QTest::newRow("point") << Point << "0.5"
                               << "0.625";
    }
    void defaultsCalculate() {
        QFETCH(QLocale, locale);
        QFETCH(QString, reliability);
        QFETCH(QString, result);
        makeForm(locale);
        QCOMPARE(edit("PEdit")->text(), reliability);
        calculate();
        QCOMPARE(edit("Edit25")->text(), result);
        QCOMPARE(label("L117")->text(), QString("0:00:00"));
        QVERIFY(sink->messages.isEmpty());
        QVERIFY(sink->errors.isEmpty());
    }

    // Each row: field texts to set, then what the command shows and leaves.
    void calculateSequence_data() {
        QTest::addColumn<QStringList>("fields"); // name=value pairs
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("result"); // "" when Edit25 and L117 keep their marks
        QTest::newRow("bad bound before graph check")
            << QStringList{"EditKAO=", "Edit26=x"} << QStringList{}
            << QStringList{"'x' is not a valid integer value."} << "";
        QTest::newRow("terminals unread after a rejected graph")
            << QStringList{"EditKAO=0,2,3,4,8,9", "Edit29=bad"} << QStringList{"Missing Graph"}
            << QStringList{} << "";
        QTest::newRow("empty graph")
            << QStringList{"EditKAO=0", "EditFO="} << QStringList{"Empty Graph", "Missing Graph"}
            << QStringList{} << "";
        QTest::newRow("empty KAO")
            << QStringList{"EditKAO="} << QStringList{"Missing Graph"} << QStringList{} << "";
        QTest::newRow("trailing comma") << QStringList{"EditKAO=0,2,3,4,8,10,"} << QStringList{}
                                        << QStringList{"'' is not a valid integer value."} << "";
        QTest::newRow("point where comma")
            << QStringList{"PEdit=0.5"} << QStringList{}
            << QStringList{"'0.5' is not a valid floating point value."} << "";
        QTest::newRow("reliability above one")
            << QStringList{"PEdit=1,5"} << QStringList{"Missing Graph"} << QStringList{} << "";
        QTest::newRow("one vertex, reliability unread")
            << QStringList{"EditKAO=0,0", "EditFO=", "PEdit=zz", "Edit30=1"} << QStringList{}
            << QStringList{} << "1";
        QTest::newRow("terminal 65537 is 1")
            << QStringList{"Edit29=65537"} << QStringList{} << QStringList{} << "0,625";
        QTest::newRow("bound 65540 is 4")
            << QStringList{"Edit26=65540"} << QStringList{} << QStringList{} << "0,625";
        // No bound: 1 - (1 - p)(1 - p^2) from 1 to 4, and from 2 to 3 through 4 alone.
        QTest::newRow("no bound") << QStringList{"Edit26=none"} << QStringList{} << QStringList{}
                                  << "0,625";
        QTest::newRow("no bound, any case") << QStringList{"Edit29=2", "Edit30=3", "Edit26= None "}
                                            << QStringList{} << QStringList{} << "0,25";
        QTest::newRow("too far gives 0") << QStringList{"Edit29=2", "Edit30=3", "Edit26=1"}
                                         << QStringList{} << QStringList{} << "0";
        QTest::newRow("sure edges give 1")
            << QStringList{"PEdit=1"} << QStringList{} << QStringList{} << "1";
        QTest::newRow("terminal beyond n")
            << QStringList{"Edit30=6"} << QStringList{"The terminal vertices must be from 1 to 5."}
            << QStringList{} << "";
        QTest::newRow("terminal zero")
            << QStringList{"Edit29=0"} << QStringList{"The terminal vertices must be from 1 to 5."}
            << QStringList{} << "";
    }
    void calculateSequence() {
        QFETCH(QStringList, fields);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, errors);
        QFETCH(QString, result);
        for (const QString& field : fields) {
            const qsizetype eq = field.indexOf('=');
            edit(qPrintable(field.left(eq)))->setText(field.mid(eq + 1));
        }
        edit("Edit25")->setText("unchanged");
        label("L117")->setText("unchanged");
        calculate();
        QCOMPARE(sink->messages, messages);
        QCOMPARE(sink->errors, errors);
        QCOMPARE(edit("Edit25")->text(), result.isEmpty() ? QString("unchanged") : result);
        QCOMPARE(label("L117")->text() == "unchanged", result.isEmpty());
    }

    // The unreliability under the result, in scientific form with the locale's separator, where
    // the result itself has rounded to 1; the form's controls keep their places.
    void unreliabilityShowsBesideTheResult() {
        const QRect result = edit("Edit25")->geometry(),
                    button = form->DiamConstrRelCalc->geometry();
        calculate();
        QCOMPARE(label("LabelQ")->text(), QString("Unreliability: 3,75e-01"));
        edit("PEdit")->setText("0,99999999");
        calculate();
        QCOMPARE(edit("Edit25")->text(), QString("1"));
        QCOMPARE(label("LabelQ")->text(), QString("Unreliability: 2,0e-16"));
        QCOMPARE(edit("Edit25")->geometry(), result);
        QCOMPARE(form->DiamConstrRelCalc->geometry(), button);
        QVERIFY(!label("LabelQ")->geometry().intersects(result));
        QVERIFY(label("LabelQ")->geometry().bottom() <= 628);
        edit("PEdit")->setText("0,5");
    }

    void returnInAFieldRunsItsCommand() {
        QTest::keyClick(edit("Edit26"), Qt::Key_Return);
        waitIdle();
        QCOMPARE(edit("Edit25")->text(), QString("0,625"));
        edit("Edit7")->setText("6");
        edit("Edit8")->setText("15");
        QTest::keyClick(edit("Edit8"), Qt::Key_Return);
        QCOMPARE(edit("EditFO")->text().split(',').size(), 30);
    }

    void generateFillsTheGraphFields() {
        edit("Edit25")->setText("kept");
        label("L117")->setText("kept");
        generate();
        const QStringList kao = edit("EditKAO")->text().split(',');
        QCOMPARE(kao.size(), 51);
        QCOMPARE(kao.front(), QString("0"));
        QCOMPARE(kao.back(), QString("140"));
        QCOMPARE(edit("EditFO")->text().split(',').size(), 140);
        QCOMPARE(edit("PEdit")->text(), QString("0,5"));
        QCOMPARE(edit("Edit25")->text(), QString("kept"));
        QCOMPARE(label("L117")->text(), QString("kept"));
        // The generated graph calculates.
        edit("Edit29")->setText("1");
        edit("Edit30")->setText("50");
        edit("Edit26")->setText("6");
        calculate();
        QVERIFY(sink->messages.isEmpty());
        QVERIFY(sink->errors.isEmpty());
        bool ok = false;
        const double r = QLocale(Comma).toDouble(edit("Edit25")->text(), &ok);
        QVERIFY(ok);
        QVERIFY(r >= 0.0 && r <= 1.0);
    }

    void largestGeneratedGraphFitsTheFields() {
        edit("Edit7")->setText("20000");
        edit("Edit8")->setText("32767");
        generate();
        QVERIFY(sink->messages.isEmpty());
        QCOMPARE(edit("EditKAO")->text().split(',').size(), 20001);
        QCOMPARE(edit("EditFO")->text().split(',').size(), 65534);
        // The text reads back and is accepted: it calculates without a message.
        edit("Edit29")->setText("1");
        edit("Edit30")->setText("20000");
        edit("Edit26")->setText("0");
        calculate();
        QVERIFY(sink->messages.isEmpty());
        QVERIFY(sink->errors.isEmpty());
        QCOMPARE(edit("Edit25")->text(), QString("0"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void refusedCountsChangeNothing_data() {
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("message");
        QTest::newRow("too few edges")
            << "50"
            << "10"
            << "With 50 vertices the number of edges must be from 49 to 1225.";
        QTest::newRow("too many edges")
            << "5"
            << "11"
            << "With 5 vertices the number of edges must be from 4 to 10.";
        QTest::newRow("no vertices") << "0"
                                     << "0"
                                     << "The number of vertices must be from 1 to 32768.";
        QTest::newRow("65536 is 0") << "65536"
                                    << "0"
                                    << "The number of vertices must be from 1 to 32768.";
    }
    void refusedCountsChangeNothing() {
        QFETCH(QString, n);
        QFETCH(QString, m);
        QFETCH(QString, message);
        edit("Edit7")->setText(n);
        edit("Edit8")->setText(m);
        generate();
        QCOMPARE(sink->messages, QStringList{message});
        QCOMPARE(edit("EditKAO")->text(), QString("0,2,3,4,8,10"));
        QCOMPARE(edit("EditFO")->text(), QString("4,5,4,4,1,2,3,5,1,4"));
    }

    void badCountTextIsAnIntegerError() {
        edit("Edit8")->setText("70 ");
        generate();
        QCOMPARE(sink->errors, QStringList{"'70 ' is not a valid integer value."});
        QCOMPARE(edit("EditKAO")->text(), QString("0,2,3,4,8,10"));
    }

    void longRunStaysResponsiveAndCancels() {
        startLongRun();
        QCOMPARE(button("DiamConstrRelCalc")->text(), QString("Cancel"));
        for (const char* name : {"EditKAO", "EditFO", "PEdit", "Edit29", "Edit30", "Edit26"})
            QVERIFY2(edit(name)->isReadOnly(), name);
        QVERIFY(!button("Button3")->isEnabled());
        // The GUI thread keeps serving its timers while the calculation runs.
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, [&ticks] { ++ticks; });
        beat.start(20);
        QTest::qWait(1300);
        QVERIFY(form->IsRunning());
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QCOMPARE(label("L117")->text(), QString("0:00:01")); // ticks once a second
        QVERIFY(form->StatusText().startsWith("Calculating..."));
        // Guaranteed bounds, in the comma locale, while it runs (a loaded machine may take a
        // little longer to show the first).
        QTRY_VERIFY2_WITH_TIMEOUT(form->StatusText().contains("; the value lies between 0,9"),
                                  qPrintable(form->StatusText()), 10000);
        QVERIFY(form->IsRunning());
        QTest::mouseClick(button("DiamConstrRelCalc"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 1000);
        // Cancel leaves the bounds in the result area, marked as bounds.
        QCOMPARE(form->StatusText(), QString("Cancelled: the value lies between the bounds shown, "
                                             "not calculated exactly"));
        checkLongRunBounds();
        // 1.3 s of search narrows them well.
        const QString shown = edit("Edit25")->text();
        QVERIFY2(shown.startsWith("between 0,9"), qPrintable(shown));
        QVERIFY(label("LabelQ")->text().startsWith("Unreliability: between "));
        QCOMPARE(button("DiamConstrRelCalc")->text(), QString("Calculate"));
        QVERIFY(!edit("EditKAO")->isReadOnly());
        QVERIFY(button("Button3")->isEnabled());
        QVERIFY(sink->errors.isEmpty());
    }

    void escapeCancels() {
        startLongRun();
        QTest::keyClick(edit("Edit29"), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsRunning(), 1000);
        QVERIFY(form->StatusText().startsWith("Cancelled: the value lies between"));
        // Return in a field during a run starts nothing and cancels nothing.
        startLongRun();
        QTest::keyClick(edit("Edit26"), Qt::Key_Return);
        QTest::qWait(200);
        QVERIFY(form->IsRunning());
        form->CancelCalculation();
        waitIdle();
    }

    void closingDuringARunEndsCleanly() {
        startLongRun();
        form.reset(); // cancels and joins the worker
        QVERIFY(!form);
        QTest::qWait(50); // a late report from the worker must find nothing to touch
    }

    void missingGraphStatusNamesTheRule() {
        edit("EditFO")->setText("4,5,4,4,1,2,3,5,1,3");
        calculate();
        QCOMPARE(sink->messages, QStringList{"Missing Graph"});
        QCOMPARE(form->StatusText(),
                 QString("Missing Graph: FO: vertex 4 lists 5, but 5 does not list 4"));
    }

    void resultIsReadOnlyAndStatusNamesTheEngine() {
        QVERIFY(edit("Edit25")->isReadOnly());
        calculate();
        QVERIFY2(form->StatusText().startsWith("Calculated in "), qPrintable(form->StatusText()));
        QVERIFY(form->StatusText().contains(" by "));
        QVERIFY(form->StatusText().contains(" ms "));
    }

    void memoryBudgetErrorKeepsTheFields() {
        rel::FactoringOptions options;
        options.memoryBytes = std::size_t(1) << 20;
        form->SetCalculationOptions(options);
        startLongRun();
        waitIdle();
        QCOMPARE(sink->errors, QStringList{"The calculation needs more than 1 MiB of memory."});
        // The bounds known when it stopped take the result's place.
        checkLongRunBounds();
        QVERIFY2(form->StatusText().startsWith("Stopped: The calculation needs more than 1 MiB of "
                                               "memory: the value lies between the bounds shown"),
                 qPrintable(form->StatusText()));
    }

    void windowFitsTheScreenAndKeepsEverythingReachable() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize room = window.screen()->availableGeometry().size();
        QVERIFY2(window.width() <= room.width() && window.height() <= room.height(),
                 qPrintable(QString("%1x%2 in %3x%4, minimum %5x%6")
                                .arg(window.width())
                                .arg(window.height())
                                .arg(room.width())
                                .arg(room.height())
                                .arg(window.minimumSizeHint().width())
                                .arg(window.minimumSizeHint().height())));
        QCOMPARE(window.Form()->size(), QSize(976, 628));
        // Scrolled to the end, the bottom row of the form is inside the visible area.
        QScrollArea* scroll = window.Scroll();
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QWidget* result = window.Form()->Edit25;
        const QRect shown = QRect(result->mapTo(scroll->viewport(), QPoint(0, 0)), result->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
        QCOMPARE(ShownTitle(window), QString("Reliability"));
        QVERIFY(!window.windowIcon().isNull());
        // The status bar follows the form.
        QTest::mouseClick(window.Form()->DiamConstrRelCalc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Form()->IsRunning(), 60000);
        QVERIFY(window.StatusLine().startsWith("Calculated in "));
        QVERIFY(window.grab().save(QDir::current().filePath(
            QString("application-window-%1x.png").arg(window.devicePixelRatio()))));
    }

    void profilePanelHoldsTheSeriesAndExports() {
        ReliabilityWindow window(Point, sink);
        window.show();
        QVERIFY(!window.ProfileDock()->isVisible()); // the form's window is unchanged without it
        window.ProfileDock()->show();
        ProfilePanel* panel = window.Profile();
        // The default query, s = 1, t = 4, D = 4, p = 0.5: R(1) = 0.5, R(d) = 0.625 from d = 2;
        // R(p) = p + (1 - p) p^2.
        QTest::mouseClick(panel->findChild<QPushButton*>("ProfileRun"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 60000);
        const QList<QPointF> bound = panel->BoundSeries()->points();
        QVERIFY(bound.size() >= 4);
        QCOMPARE(bound[0], QPointF(1, 0.5));
        QCOMPARE(bound[1], QPointF(2, 0.625));
        QCOMPARE(bound.back().y(), 0.625);
        QCOMPARE(panel->BoundMarker()->points(), QList<QPointF>{QPointF(4, 0.625)});
        const QList<QPointF> curve = panel->PSeries()->points();
        QCOMPARE(curve.size(), 101);
        for (const QPointF& point : curve) {
            const double p = point.x();
            QVERIFY(qAbs(point.y() - (p + (1 - p) * p * p)) < 1e-12);
        }
        QCOMPARE(panel->PMarker()->points(), QList<QPointF>{QPointF(0.5, 0.625)});
        QVERIFY(panel->StatusText().contains("0.625"));

        QTemporaryDir dir;
        QVERIFY(panel->ExportCsv(dir.filePath("bound.csv")));
        QFile bounds(dir.filePath("bound.csv"));
        QVERIFY(bounds.open(QIODevice::ReadOnly));
        QVERIFY(bounds.readAll().startsWith("d,reliability\n1,0.5\n2,0.625\n"));
        QVERIFY(panel->ExportPng(dir.filePath("bound.png")));
        QVERIFY(QFileInfo(dir.filePath("bound.png")).size() > 0);
        panel->Tabs()->setCurrentIndex(1);
        QVERIFY(panel->ExportSvg(dir.filePath("p.svg")));
        QFile drawing(dir.filePath("p.svg"));
        QVERIFY(drawing.open(QIODevice::ReadOnly));
        QVERIFY(drawing.readAll().contains("<svg"));
        QVERIFY(panel->ExportCsv(dir.filePath("p.csv")));
        QFile values(dir.filePath("p.csv"));
        QVERIFY(values.open(QIODevice::ReadOnly));
        QVERIFY(values.readAll().startsWith("p,reliability\n0,0\n"));
        QVERIFY(window.grab().save(QDir::current().filePath("profile-panel.png")));
    }

    // Both panels stacked beside the form: a summary that wraps onto more lines after a run
    // makes its panel taller instead of running over the panel below.
    void stackedPanelsShowTheirWholeText() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ProfileDock()->show();
        window.GraphDock()->show();
        const auto [kao, fo] = GridTexts(4, 4);
        window.Form()->EditKAO->setText(kao);
        window.Form()->EditFO->setText(fo);
        window.Form()->PEdit->setText("0,9");
        window.Form()->Edit30->setText("16");
        window.Form()->Edit26->setText("6");
        ProfilePanel* panel = window.Profile();
        QTest::mouseClick(panel->findChild<QPushButton*>("ProfileRun"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 60000);
        auto* status = panel->findChild<QLabel*>("ProfileStatus");
        QVERIFY(status->text().contains("stays at"));
        // Narrow enough that the summary takes several lines.
        window.resize(window.minimumSizeHint().width(), window.height());
        QTest::qWait(50);
        QApplication::processEvents();
        QVERIFY2(status->heightForWidth(status->width()) > status->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(status->width())));
        // Each label is whole, and reachable: scrolled to, it lies in its panel's visible part.
        for (QDockWidget* dock : {window.ProfileDock(), window.GraphDock()}) {
            auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
            QVERIFY(scroll);
            for (QLabel* text : dock->findChildren<QLabel*>()) {
                if (!text->isVisible() || !text->wordWrap() || text->text().isEmpty()) continue;
                QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                         qPrintable(text->objectName() + ": " + QString::number(text->height()) +
                                    " < " + QString::number(text->heightForWidth(text->width()))));
                scroll->ensureWidgetVisible(text, 0, 0);
                const QRect shown(text->mapTo(scroll->viewport(), QPoint(0, 0)), text->size());
                QVERIFY2(scroll->viewport()->rect().contains(shown),
                         qPrintable(text->objectName()));
            }
        }
        const QRect profileArea(window.ProfileDock()->mapTo(&window, QPoint(0, 0)),
                                window.ProfileDock()->size());
        const QRect graphArea(window.GraphDock()->mapTo(&window, QPoint(0, 0)),
                              window.GraphDock()->size());
        QVERIFY(!profileArea.intersects(graphArea));
        QVERIFY(window.grab().save(QDir::current().filePath("stacked-panels.png")));
        // Alone beside the form, the profile scrolls at most by what its least height lacks
        // (not at all where it fits): it is never stretched past its view to its preferred
        // height.
        window.GraphDock()->hide();
        QTest::qWait(50);
        QApplication::processEvents();
        auto* profileScroll = qobject_cast<QScrollArea*>(window.ProfileDock()->widget());
        const int lacking = panel->minimumSizeHint().height() - profileScroll->viewport()->height();
        QVERIFY2(profileScroll->verticalScrollBar()->maximum() <= std::max(0, lacking),
                 qPrintable(QString::number(profileScroll->verticalScrollBar()->maximum())));
        QCOMPARE(panel->width(), profileScroll->viewport()->width());
    }

    // The profile beside the form asks for a steady width: a chart view's own hint follows its
    // size, and the dock once grew with it until the form was squeezed to a sliver. Where the
    // screen holds both (main_window_wide_screen runs this on one of 1920 x 1200), the form
    // stays whole.
    void profileBesideTheFormLeavesTheFormWhole() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ProfileDock()->show();
        QTest::qWait(300);
        QApplication::processEvents();
        const QSize hint = window.ProfileDock()->sizeHint();
        window.resize(window.width() + 400, window.height());
        QTest::qWait(300);
        QApplication::processEvents();
        QCOMPARE(window.ProfileDock()->sizeHint(), hint);
        QVERIFY(hint.width() < 2 * window.ProfileDock()->minimumSizeHint().width());
        const int room = window.screen()->availableGeometry().width();
        if (room < window.Form()->minimumWidth() + hint.width() + 60)
            QSKIP("the screen is too narrow for the form and the profile side by side");
        window.resize(window.minimumSize());
        window.ProfileDock()->hide();
        window.ProfileDock()->show();
        QTest::qWait(300);
        QApplication::processEvents();
        QVERIFY2(window.Scroll()->viewport()->width() >= window.Form()->minimumWidth(),
                 qPrintable(QString("%1 < %2")
                                .arg(window.Scroll()->viewport()->width())
                                .arg(window.Form()->minimumWidth())));
        QVERIFY(window.grab().save(QDir::current().filePath("profile-beside-form.png")));
    }

    // A panel beside the form keeps the width it needs once shown and filled (its least width
    // grows then), and a status line longer than the screen is wide (a file's notes) is cut, not
    // made room for.
    void dockedPanelIsNotCutAtItsEdge() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString text = "Opened a file: " + QString("a note, ").repeated(400);
        window.ShowStatus(text);
        QCOMPARE(window.StatusLine(), text);
        window.GraphDock()->show();
        QTest::qWait(50);
        QApplication::processEvents();
        QDockWidget* dock = window.GraphDock();
        QVERIFY(dock->isVisible());
        // Where the screen holds the form's least width and the panel's (not at twice the
        // scale of the test screen), the window fits it and the panel is inside the window.
        const QRect room = window.screen()->availableGeometry();
        if (window.minimumSizeHint().width() <= room.width()) {
            QVERIFY(window.width() <= room.width());
            const QRect shown(dock->mapTo(&window, QPoint(0, 0)), dock->size());
            QVERIFY2(window.rect().contains(shown), qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                                                   .arg(shown.x())
                                                                   .arg(shown.y())
                                                                   .arg(shown.width())
                                                                   .arg(shown.height())
                                                                   .arg(window.width())
                                                                   .arg(window.height())));
        }
        // The panel, filled, is not cut at the dock's edge.
        QVERIFY2(window.Graph()->width() <= window.Graph()->parentWidget()->width(),
                 qPrintable(QString("%1 in %2")
                                .arg(window.Graph()->width())
                                .arg(window.Graph()->parentWidget()->width())));
        QCOMPARE(window.findChild<QLabel*>("StatusLine")->toolTip(), text);
    }

    void profileRunCancels() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        const auto [kao, fo] = GridTexts(7, 7);
        window.Form()->EditKAO->setText(kao);
        window.Form()->EditFO->setText(fo);
        window.Form()->PEdit->setText("0,9");
        window.Form()->Edit30->setText("49");
        ProfilePanel* panel = window.Profile();
        auto* run = panel->findChild<QPushButton*>("ProfileRun");
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(panel->IsRunning());
        QCOMPARE(run->text(), QString("Cancel"));
        QTest::qWait(200);
        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 1000);
        QCOMPARE(panel->StatusText(), QString("Cancelled"));
        QVERIFY(panel->BoundSeries()->points().isEmpty());
    }

    // Profile in a German window: the summary, the axes and the CSV. The CSV holds each bound's
    // value as the calculation of that bound alone gives it, in the shortest decimals, with a
    // point whatever the locale; the current-D marker lies inside both axes.
    void profileSpeaksTheLocaleAndExportsShortestValues() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        f->PEdit->setText("0,3");
        ProfilePanel* panel = window.Profile();
        QTest::mouseClick(panel->findChild<QPushButton*>("ProfileRun"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 60000);
        rel::Graph G;
        ReadGraph(*f, G);
        const double top = rel::CalcDiamConstrReliab(G, 1, 4, 4);
        QVERIFY2(panel->StatusText().startsWith("Calculated in "), qPrintable(panel->StatusText()));
        QVERIFY2(panel->StatusText().endsWith(
                     QString(" ms. R rises from D = 1 and stays at %1 from D = 2.")
                         .arg(QString::fromStdString(rel::FormatGeneral(top, ',')))),
                 qPrintable(panel->StatusText()));
        for (QChart* chart : {panel->BoundSeries()->chart(), panel->PSeries()->chart()}) {
            QVERIFY(chart->localizeNumbers());
            QCOMPARE(chart->locale(), Comma);
        }
        // The marker of D = 4, R = top, inside the axes (not on their ends).
        for (QAbstractAxis* axis : panel->BoundMarker()->attachedAxes()) {
            auto* values = qobject_cast<QValueAxis*>(axis);
            const double at = axis->orientation() == Qt::Horizontal ? 4.0 : top;
            QVERIFY(values->min() < at && at < values->max());
        }
        QTemporaryDir dir;
        QVERIFY(panel->ExportCsv(dir.filePath("bound.csv")));
        QFile bounds(dir.filePath("bound.csv"));
        QVERIFY(bounds.open(QIODevice::ReadOnly));
        QStringList lines = QString(bounds.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), QString("d,reliability"));
        QVERIFY(lines.size() >= 3);
        for (const QString& line : lines) {
            const auto d = std::uint16_t(line.section(',', 0, 0).toUInt());
            QCOMPARE(line, QString("%1,%2").arg(d).arg(QString::fromStdString(
                               rel::FormatShortest(rel::CalcDiamConstrReliab(G, 1, 4, d)))));
        }
        QVERIFY(!lines.join('\n').contains("0000000"));
        // A name typed without an extension gets the chosen type's.
        QCOMPARE(SuffixOfFilter("PNG pictures (*.png)"), QString(".png"));
        QCOMPARE(SuffixOfFilter("Graph files (*.graphml *.xml)"), QString(".graphml"));
        QCOMPARE(SuffixOfFilter("All files"), QString());
    }

    // The profile and the calculation never run at once, and a profile holds the form's fields
    // as a calculation does, with its time and progress on its status line.
    void profileAndCalculationRunOneAtATime() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        const auto [kao, fo] = GridTexts(7, 7);
        f->EditKAO->setText(kao);
        f->EditFO->setText(fo);
        f->PEdit->setText("0,9");
        f->Edit30->setText("49");
        f->Edit26->setText("30");
        ProfilePanel* panel = window.Profile();
        auto* run = panel->findChild<QPushButton*>("ProfileRun");
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(panel->IsRunning());
        QVERIFY(f->IsRunning() && !f->IsCalculating());
        QVERIFY(!f->DiamConstrRelCalc->isEnabled());
        QVERIFY(!f->Button3->isEnabled());
        QVERIFY(f->EditKAO->isReadOnly() && f->Edit26->isReadOnly());
        QVERIFY(!window.findChild<QAction*>("OpenAction")->isEnabled());
        QTest::keyClick(f->Edit26, Qt::Key_Return); // Return calculates nothing meanwhile
        QVERIFY(!f->IsCalculating());
        QTRY_VERIFY_WITH_TIMEOUT(panel->StatusText().contains(" steps, "), 5000);
        QVERIFY2(panel->StatusText().startsWith("Calculating the profile... 0:00:0"),
                 qPrintable(panel->StatusText()));
        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 2000);
        QVERIFY(f->DiamConstrRelCalc->isEnabled() && !f->EditKAO->isReadOnly());
        // And the other way round: no profile while the form calculates.
        QTest::mouseClick(f->DiamConstrRelCalc, Qt::LeftButton);
        QVERIFY(f->IsCalculating());
        QVERIFY(!run->isEnabled());
        QTest::mouseClick(f->DiamConstrRelCalc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f->IsRunning(), 2000);
        QVERIFY(run->isEnabled());
    }

    // Every shortcut the window promises is bound explicitly, whatever the platform's keys, and
    // triggers its action.
    void shortcutsTriggerTheirActions() {
        ReliabilityWindow window(Point, sink);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        for (auto [name, keys] :
             {std::pair{"OpenAction", "Ctrl+O"}, std::pair{"SaveAsAction", "Ctrl+Shift+S"},
              std::pair{"QuitAction", "Ctrl+Q"}, std::pair{"CopyResultAction", "Ctrl+Shift+C"},
              std::pair{"UndoAction", "Ctrl+Z"}, std::pair{"GraphAction", "Ctrl+G"},
              std::pair{"ProfileAction", "Ctrl+P"}, std::pair{"ShortcutsAction", "F1"}}) {
            auto* action = window.findChild<QAction*>(name);
            QVERIFY2(action, name);
            QCOMPARE(action->shortcut(), QKeySequence(keys));
            // Counted instead of run: no dialog, no quitting.
            action->disconnect(&window);
            action->disconnect(window.Form());
            action->setEnabled(true);
            int fired = 0;
            connect(action, &QAction::triggered, this, [&fired] { ++fired; });
            QTest::keySequence(&window, QKeySequence(keys));
            QVERIFY2(fired == 1, name);
        }
    }

    // Title and status follow the graph: a file's name, "*" once edited, a generated graph
    // untitled; Undo brings back the graph a replacement dropped, with its title.
    void titleStatusAndUndoFollowTheGraph() {
        QTemporaryDir dir;
        const QString sites = writeSites(dir);
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : window.focusWidget(),
                 f->Edit29);
        QVERIFY(window.OpenFile(sites));
        QCOMPARE(ShownTitle(window), QString("sites.graphml - Reliability"));
        const QString kao = f->EditKAO->text(), fo = f->EditFO->text();
        f->Edit7->setText("5");
        f->Edit8->setText("6");
        QTest::mouseClick(f->Button3, Qt::LeftButton);
        QCOMPARE(ShownTitle(window), QString("Reliability*"));
        QCOMPARE(window.StatusLine(), QString("Generated an NM graph: 5 vertices, 6 edges"));
        QVERIFY(f->VertexNames().empty() && !f->HasPerEdge());
        auto* undo = window.findChild<QAction*>("UndoAction");
        QVERIFY(undo->isEnabled());
        undo->trigger();
        QCOMPARE(f->EditKAO->text(), kao);
        QCOMPARE(f->EditFO->text(), fo);
        QVERIFY(f->HasPerEdge());
        QCOMPARE(f->VertexNames().at(2), std::string("Rome"));
        QCOMPARE(ShownTitle(window), QString("sites.graphml* - Reliability"));
        // Dropping the per-edge values is taken back the same way.
        const auto values = f->PerEdge();
        f->DropPerEdgeValues();
        QVERIFY(!f->HasPerEdge());
        undo->trigger();
        QVERIFY(f->HasPerEdge());
        QCOMPARE(f->PerEdge(), values);
        // The first Undo took back the open as well: then nothing is left.
        undo->trigger();
        QCOMPARE(f->EditKAO->text(), QString("0,2,3,4,8,10"));
        QCOMPARE(ShownTitle(window), QString("Reliability*"));
        QVERIFY(!undo->isEnabled());
        // Saving names the file; an edit marks it; a refused command clears an old rule.
        QVERIFY(window.SaveFile(dir.filePath("saved.gml")));
        QCOMPARE(ShownTitle(window), QString("saved.gml - Reliability"));
        f->Edit26->setText("3");
        QCOMPARE(ShownTitle(window), QString("saved.gml - Reliability")); // not the graph
        f->EditFO->setText("2,1");
        QCOMPARE(ShownTitle(window), QString("saved.gml* - Reliability"));
        QVERIFY(!window.SaveFile(dir.filePath("bad.gml")));
        QVERIFY(window.StatusLine().startsWith("Missing Graph: "));
        f->EditFO->setText(fo);
        f->Edit26->setText("x");
        calculate(f);
        QCOMPARE(window.StatusLine(), QString());
        sink->messages.clear();
        sink->errors.clear();
    }

    // On a named graph a click in the drawing writes the vertex's name, and a name in s or t
    // marks its vertex as a number does.
    void drawingWritesNamesAndMarksNamedTerminals() {
        QTemporaryDir dir;
        const QString sites = writeSites(dir);
        ReliabilityWindow window(Point, sink);
        window.show();
        QVERIFY(window.OpenFile(sites));
        window.Graph()->Tabs()->setCurrentIndex(1);
        GraphView* view = window.Graph()->View();
        QTest::qWait(50);
        const QPoint at = view->mapFromScene(view->VertexPosition(3));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(window.Form()->Edit29->text(), QString("Rome"));
        window.Form()->Edit30->setText("@Madrid");
        view->Recolour();
        int marked = 0;
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* disc = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
                if (disc->brush().color() != QColor(250, 250, 250)) {
                    QVERIFY(disc->data(0).toInt() == 3 || disc->data(0).toInt() == 6);
                    ++marked;
                }
        QCOMPARE(marked, 2);
    }

    // Parallel links of a file without reliabilities: the field stays one value for every link,
    // so that a doubled link works with 1 - (1 - p)^2 at whatever p the field holds when the
    // form calculates (as the tool's --p does); they move and go with their edge, and Undo
    // and Generate set them as the graph they came with.
    void parallelLinksTakeTheFieldsValueEachTime() {
        QTemporaryDir dir;
        const QString path = dir.filePath("doubled.gml");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // 1-2 twice (one of them written 2-1), 2-3 once, and a direct 1-3.
        out.write("graph [ node [ id 1 ] node [ id 2 ] node [ id 3 ]\n"
                  "edge [ source 1 target 2 ] edge [ source 2 target 1 ]\n"
                  "edge [ source 2 target 3 ] edge [ source 1 target 3 ] ]\n");
        out.close();
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        QVERIFY(window.OpenFile(path));
        QVERIFY(window.StatusLine().contains("1 parallel link merged"));
        QVERIFY(!f->HasPerEdge());
        QVERIFY(f->PEdit->isEnabled());
        // By hand, s = 1, t = 3, D = 2: 1 - (1 - r p)(1 - p) with r = 1 - (1 - p)^2.
        auto exact = [](double p) {
            const double r = 1 - (1 - p) * (1 - p);
            return 1 - (1 - r * p) * (1 - p);
        };
        query(f, "1", "3", "2");
        for (const char* p : {"0,5", "0,9", "0,25"}) {
            f->PEdit->setText(p);
            calculate(f);
            const double value = QLocale(QLocale::German).toDouble(f->Edit25->text());
            const double want = exact(QLocale(QLocale::German).toDouble(p));
            QVERIFY2(qAbs(value - want) < 1e-14, qPrintable(f->Edit25->text()));
        }
        // The profile's curve against p counts both links of 1-2 too, and marks the field's p on
        // it.
        f->PEdit->setText("0,5");
        ProfilePanel* panel = window.Profile();
        QTest::mouseClick(panel->findChild<QPushButton*>("ProfileRun"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsRunning(), 60000);
        const QList<QPointF> curve = panel->PSeries()->points();
        QCOMPARE(curve.size(), 101);
        for (int i : {10, 50, 90}) QVERIFY(qAbs(curve[i].y() - exact(i / 100.0)) < 1e-14);
        QCOMPARE(panel->PMarker()->points().size(), 1);
        QVERIFY(qAbs(panel->PMarker()->points()[0].y() - exact(0.5)) < 1e-14);
        // At D = 1 only the direct link counts; the doubled edge alone, from 1 to 2: 1 - q^2.
        f->PEdit->setText("0,9");
        query(f, "1", "2", "1");
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0,99"));
        QCOMPARE(f->EdgeReliability(2, 1), std::optional<double>(1 - 0.1 * 0.1));
        QCOMPARE(f->EdgeReliability(2, 3), std::optional<double>(0.9));
        // Typing one edge's value keeps the others' as they were, the doubled edge's included.
        EdgeTableModel* model = window.Graph()->Model();
        int doubled = -1, single = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto u = model->data(model->index(row, 0), Qt::EditRole).toInt();
            const auto v = model->data(model->index(row, 1), Qt::EditRole).toInt();
            if (TMainForm::KeyOf(u, v) == TMainForm::EdgeKey{1, 2}) doubled = row;
            if (TMainForm::KeyOf(u, v) == TMainForm::EdgeKey{2, 3}) single = row;
        }
        QVERIFY(doubled >= 0 && single >= 0);
        QCOMPARE(model->data(model->index(doubled, 2), Qt::DisplayRole).toString(),
                 QString("0,99"));
        // The doubled edge moved to 2-3's place is one edge of two links still; removed, its
        // links go with it.
        QVERIFY(model->setData(model->index(single, 1), "4", Qt::EditRole));
        QVERIFY(model->setData(model->index(doubled, 0), "3", Qt::EditRole));
        QCOMPARE(f->Links(), (TMainForm::EdgeLinks{{{2, 3}, 2}}));
        model->RemoveEdge(doubled);
        QVERIFY(f->Links().empty());
        // Generate makes a graph of single links; Undo brings back the file's graph with its
        // links.
        QVERIFY(window.OpenFile(path));
        f->Edit7->setText("5");
        f->Edit8->setText("6");
        QTest::mouseClick(f->findChild<QPushButton*>("Button3"), Qt::LeftButton);
        QVERIFY(f->Links().empty());
        f->Undo();
        QCOMPARE(f->Links(), (TMainForm::EdgeLinks{{{1, 2}, 2}}));
        query(f, "1", "2", "1");
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0,99"));
    }

    // The Tab cycle visits the form's fields and buttons only: no invisible stop.
    void tabVisitsOnlyTheFormsControls() {
        ReliabilityWindow window(Point, sink);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), window.Form()->Edit29);
        QStringList stops;
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(stops, (QStringList{"Edit30", "Edit26", "EditFO", "EditKAO", "PEdit", "Edit8",
                                     "Edit7", "Button3", "Edit25", "DiamConstrRelCalc", "Edit29"}));
    }

    // Files the window saves open again under a German process locale, in every format.
    void filesRoundTripUnderAGermanProcessLocale() {
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) QSKIP("no German locale here");
        QTemporaryDir dir;
        const QString sites = writeSites(dir);
        ReliabilityWindow window(Comma, sink);
        QVERIFY(window.OpenFile(sites));
        query(window.Form(), "3", "6", "4");
        calculate(window.Form());
        const QString result = window.Form()->Edit25->text();
        for (const char* name : {"de.graphml", "de.gml", "de.txt", "de.kao"}) {
            QVERIFY(window.SaveFile(dir.filePath(name)));
            ReliabilityWindow again(Comma, sink);
            QVERIFY2(again.OpenFile(dir.filePath(name)), name);
            query(again.Form(), "3", "6", "4");
            calculate(again.Form());
            QCOMPARE(again.Form()->Edit25->text(), result);
        }
        std::setlocale(LC_ALL, previous.c_str());
        QVERIFY(sink->errors.isEmpty());
    }

    // Settings (the recent files) in a folder of this run's own: runs side by side do not meet.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }

    void openCalculateSaveAndReopen() {
        QTemporaryDir dir;
        const QString sites = writeSites(dir);
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        QVERIFY(window.OpenFile(sites));
        QVERIFY(sink->errors.isEmpty());
        // Each edge has its own value: the common field says so and takes no typing.
        QCOMPARE(f->PEdit->text(), QString("per edge"));
        QVERIFY(!f->PEdit->isEnabled());
        QVERIFY(f->HasPerEdge());
        QCOMPARE(f->VertexNames().at(2), std::string("Rome"));
        QVERIFY(window.GraphDock()->isVisible());
        QVERIFY(window.StatusLine().startsWith("Opened sites.graphml: 6 vertices"));
        QCOMPARE(window.RecentFiles().value(0), QFileInfo(sites).absoluteFilePath());

        // Rome to Madrid within 4 edges, against the brute force over all 2^8 edge states.
        for (auto [s, t, d] : {std::tuple{"3", "6", "4"}, std::tuple{"1", "3", "2"}}) {
            query(f, s, t, d);
            calculate(f);
            const double expected =
                reltest::BruteForce(6, siteEdges, std::uint16_t(atoi(s)), std::uint16_t(atoi(t)),
                                    std::uint32_t(atoi(d)));
            QVERIFY2(qAbs(result(f) - expected) < 1e-12, qPrintable(f->Edit25->text()));
        }
        query(f, "3", "6", "4");
        calculate(f);
        const QString before = f->Edit25->text();
        // s and t take names, @name and #number by the rule of every front end.
        for (auto [s, t] : {std::pair{"Rome", "Madrid"}, std::pair{"@Rome", "#6"}}) {
            f->Edit25->setText("unchanged");
            query(f, s, t, "4");
            calculate(f);
            QCOMPARE(f->Edit25->text(), before);
        }
        query(f, "Oslo", "6", "4");
        calculate(f);
        QCOMPARE(sink->errors,
                 QStringList{"No vertex is called 'Oslo', and it is not a vertex number."});
        sink->errors.clear();
        query(f, "@Oslo", "6", "4");
        calculate(f);
        QCOMPARE(sink->errors, QStringList{"No vertex is called 'Oslo'."});
        sink->errors.clear();

        // Saved in every format that reads back, and opened in a fresh window: the same result.
        for (const char* name : {"copy.gml", "copy.txt", "copy.kao", "copy.graphml"}) {
            QVERIFY(window.SaveFile(dir.filePath(name)));
            ReliabilityWindow again(Comma, sink);
            QVERIFY(again.OpenFile(dir.filePath(name)));
            QVERIFY(again.Form()->HasPerEdge());
            query(again.Form(), "3", "6", "4");
            calculate(again.Form());
            QCOMPARE(again.Form()->Edit25->text(), before);
            const bool named = QString(name).endsWith("ml");
            QCOMPARE(again.Form()->VertexNames().size(), named ? std::size_t(6) : std::size_t(0));
        }
        QVERIFY(window.SaveFile(dir.filePath("drawing.dot")));
        QVERIFY(sink->errors.isEmpty());
        // A graph that breaks the rules is not saved; the status line names the rule.
        const QString fo = f->EditFO->text();
        f->EditFO->setText("2,1");
        QVERIFY(!window.SaveFile(dir.filePath("broken.graphml")));
        QCOMPARE(sink->messages, QStringList{"Missing Graph"});
        QVERIFY(window.StatusLine().startsWith("Missing Graph: "));
        QVERIFY(!QFile::exists(dir.filePath("broken.graphml")));
        f->EditFO->setText(fo);
        QCOMPARE(window.RecentFiles().size(), 5); // the DOT file is for drawing, not for opening

        // With each edge's own value, an empty KAO is no graph: the form says so, as it does
        // with one value for every edge, for Calculate, Save As and the profile alike.
        sink->messages.clear();
        const QString kao = f->EditKAO->text();
        f->EditKAO->setText("");
        QTest::keyClick(f->EditKAO, Qt::Key_Return);
        QCOMPARE(sink->messages, QStringList{"Missing Graph"});
        QVERIFY(!window.SaveFile(dir.filePath("empty.graphml")));
        QVERIFY(!QFile::exists(dir.filePath("empty.graphml")));
        f->EditKAO->setText(kao);
    }

    void editingTheEdgeTable() {
        ReliabilityWindow window(Comma, sink);
        window.show();
        TMainForm* f = window.Form();
        window.GraphDock()->show();
        GraphPanel* panel = window.Graph();
        EdgeTableModel* model = panel->Model();
        // The default graph: edges 1-4, 1-5, 2-4, 3-4, 4-5, all at the common 0,5.
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->data(model->index(0, 2), Qt::DisplayRole).toString(), QString("0,5"));
        QVERIFY(!f->HasPerEdge());

        // A reliability of its own for the edge 1-4: every other edge keeps 0,5.
        QVERIFY(model->setData(model->index(0, 2), "0,9", Qt::EditRole));
        QVERIFY(f->HasPerEdge());
        QCOMPARE(f->PEdit->text(), QString("per edge"));
        query(f, "1", "4", "4");
        calculate(f);
        std::vector<rel::WeightedEdge> edges{
            {1, 4, 0.9}, {1, 5, 0.5}, {2, 4, 0.5}, {3, 4, 0.5}, {4, 5, 0.5}};
        QVERIFY(qAbs(result(f) - reltest::BruteForce(5, edges, 1, 4, 4)) < 1e-12);

        // Bad values change nothing and say why.
        QVERIFY(!model->setData(model->index(1, 2), "1,5", Qt::EditRole));
        QCOMPARE(panel->NoteLabel()->text(), QString("The reliability 1,5 is outside [0, 1]."));
        QVERIFY(!model->setData(model->index(1, 1), "1", Qt::EditRole));
        QCOMPARE(panel->NoteLabel()->text(), QString("The edge 1-1 would be a loop."));
        QVERIFY(!model->setData(model->index(1, 1), "4", Qt::EditRole));
        QCOMPARE(panel->NoteLabel()->text(), QString("The edge 1-4 is already row 1."));

        // Moving the edge 1-5 to 1-3 rewrites KAO and FO; its own value moves with it.
        QVERIFY(model->setData(model->index(1, 1), "3", Qt::EditRole));
        QCOMPARE(f->EditKAO->text(), QString("0,2,3,5,9,10"));
        const rel::Graph G = rel::ReadGraphText(f->EditKAO->text().toStdString(),
                                                f->EditFO->text().toStdString(), "0", '.');
        QCOMPARE(rel::CheckGraph(G), rel::GraphVerdict::Accepted);
        QCOMPARE(f->EdgeReliability(1, 3), std::optional<double>(0.5));
        calculate(f);
        edges = {{1, 4, 0.9}, {1, 3, 0.5}, {2, 4, 0.5}, {3, 4, 0.5}, {4, 5, 0.5}};
        QVERIFY(qAbs(result(f) - reltest::BruteForce(5, edges, 1, 4, 4)) < 1e-12);

        // Typed KAO and FO reach the table a moment later; a new edge has no value yet and the
        // calculation says which.
        f->EditKAO->setText("0,1,2");
        f->EditFO->setText("2,1");
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(model->index(0, 2), Qt::DisplayRole).toString(), QString("none"));
        query(f, "1", "2", "1");
        QTest::mouseClick(f->DiamConstrRelCalc, Qt::LeftButton);
        QCOMPARE(sink->errors.value(0),
                 QString("The edge 1-2 has no reliability of its own: give it one in the Edges "
                         "table, or use one reliability for every edge."));
        // Back to one value for every edge: the field has its old text again.
        QTest::mouseClick(panel->findChild<QPushButton*>("OneReliability"), Qt::LeftButton);
        QCOMPARE(f->PEdit->text(), QString("0,5"));
        QVERIFY(f->PEdit->isEnabled());
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0,5"));
        // Adding an edge writes it into KAO and FO.
        QTest::mouseClick(panel->findChild<QPushButton*>("AddEdge"), Qt::LeftButton);
        QCOMPARE(f->EditKAO->text(), QString("0,2,3,4"));
        QCOMPARE(model->rowCount(), 2);
        panel->Table()->setCurrentIndex(model->index(0, 0));
        QTest::mouseClick(panel->findChild<QPushButton*>("RemoveEdge"), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(f->EditKAO->text(), QString("0,1,1,2"));
        QVERIFY(sink->messages.isEmpty());
    }

    void badFilesKeepTheForm_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("truncated")
            << "cut.graphml" << QByteArray("<?xml version=\"1.0\"?>\n<graphml>\n<graph>\n<node id=")
            << "cut.graphml:4: Couldn't find end of Start Tag node.";
        QTest::newRow("loop") << "loop.txt" << QByteArray("1 2 0.5\n2 2 0.5\n")
                              << "loop.txt:2: the edge 2-2 is a loop.";
        QTest::newRow("outside")
            << "p.gml"
            << QByteArray("graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p 2 ] ]")
            << "p.gml:1: the edge 1-2 has the reliability 2, outside [0, 1].";
        QTest::newRow("dot") << "g.dot" << QByteArray("graph { 1 -- 2 }")
                             << "g.dot: DOT files can be written but not read.";
        QTest::newRow("empty") << "none.kao" << QByteArray("")
                               << "none.kao: expected a KAO=... and an FO=... line.";
    }
    void badFilesKeepTheForm() {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile out(dir.filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        ReliabilityWindow window(Comma, sink);
        QVERIFY(!window.OpenFile(dir.filePath(name)));
        QCOMPARE(sink->errors, QStringList{error});
        QCOMPARE(window.Form()->EditKAO->text(), QString("0,2,3,4,8,10"));
        QCOMPARE(window.Form()->PEdit->text(), QString("0,5"));
        QVERIFY(!window.OpenFile(dir.filePath("missing.txt")));
        QVERIFY(sink->errors.value(1).startsWith("Cannot open "));
    }

    void aFileWithOneReliabilityFillsTheField() {
        QTemporaryDir dir;
        QFile out(dir.filePath("ring.txt"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("1 2 0.25\n2 3 0.25\n3 1 0.25\n");
        out.close();
        ReliabilityWindow window(Comma, sink);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Dropped on the window.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.filePath("ring.txt"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(window.Form()->EditKAO->text(), QString("0,2,4,6"));
        QCOMPARE(window.Form()->PEdit->text(), QString("0,25"));
        QVERIFY(!window.Form()->HasPerEdge());
        QVERIFY(!window.GraphDock()->isVisible());
        QCOMPARE(ShownTitle(window), QString("ring.txt - Reliability"));
        // Generating a graph goes back to plain numbers.
        window.Form()->SetVertexNames({"a", "b", "c"});
        window.Form()->Edit7->setText("5");
        window.Form()->Edit8->setText("6");
        QTest::mouseClick(window.Form()->Button3, Qt::LeftButton);
        QVERIFY(window.Form()->VertexNames().empty());
    }

    // The note after "Link importance": the unreliability in the form's number format, and,
    // where a smaller bound's measures stood for the query's, which bound.
    void importanceNoteSaysWhichBound() {
        rel::ImportanceResult result;
        result.unreliability = 1.5e-7;
        QCOMPARE(ImportanceNote(result, '.'),
                 QString("Criticality for this query (unreliability 1.5e-07): the higher, the "
                         "more the query depends on the link."));
        result.pinchedAt = 18;
        QCOMPARE(ImportanceNote(result, ','),
                 QString("Criticality for this query (unreliability 1,5e-07; the measures at D = "
                         "18, which no larger bound changes within rounding): the higher, the "
                         "more the query depends on the link."));
    }

    // "Link importance" fills the criticality column and can colour the drawing; a change of the
    // query makes the values go. The default query at p = 1/2: Q = 3/8; the direct link 1-4 is
    // down whenever the query fails (criticality 1), 1-5 and 4-5 a third of the time, 2-4 and
    // 3-4 lie on no path to t.
    void importanceFillsItsColumnAndColoursTheDrawing() {
        ReliabilityWindow window(Point, sink);
        window.show();
        window.GraphDock()->show();
        GraphPanel* panel = window.Graph();
        QTest::mouseClick(panel->ImportanceButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !panel->IsCalculatingImportance(); }, 10000));
        QTest::qWait(20);
        auto column = [&] {
            QStringList texts;
            for (int row = 0; row < panel->Model()->rowCount(); ++row)
                texts << panel->Model()->index(row, 3).data().toString();
            return texts;
        };
        QCOMPARE(panel->Model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("criticality"));
        QCOMPARE(column(), (QStringList{"1.0e+00", "3.333333e-01", "0", "0", "3.333333e-01"}));
        // Shown whole, not cut to "3.3...", in the panel at its narrowest and in a large font.
        auto* table = panel->findChild<QTableView*>("EdgeTable");
        QVERIFY(table);
        QFont large = table->font();
        large.setPointSize(16);
        table->setFont(large);
        window.resizeDocks({window.GraphDock()}, {panel->minimumWidth()}, Qt::Horizontal);
        QApplication::processEvents();
        QVERIFY(table->columnWidth(3) >= table->fontMetrics().horizontalAdvance("3.333333e-01"));
        QVERIFY(!(panel->Model()->flags(panel->Model()->index(0, 3)) & Qt::ItemIsEditable));
        QVERIFY(window.Form()->DiamConstrRelCalc->isEnabled());
        // The drawing, red by criticality when asked.
        panel->Tabs()->setCurrentIndex(1);
        QTest::qWait(50);
        panel->ImportanceColours()->setChecked(true);
        auto penOf = [&](uint u, uint v) {
            for (QGraphicsItem* item : panel->View()->scene()->items())
                if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
                    if (line->data(1).toUInt() == u && line->data(2).toUInt() == v)
                        return line->pen().color();
            return QColor();
        };
        QCOMPARE(penOf(1, 4), QColor(200, 20, 20));
        QCOMPARE(penOf(2, 4), QColor(215, 215, 215));
        // Another bound: the values no longer describe the query.
        window.Form()->Edit26->setText("3");
        QCOMPARE(column(), (QStringList{"", "", "", "", ""}));
        QCOMPARE(penOf(1, 4), Shade(0.5));
    }

    void drawingSetsTerminalsAndGivesWayToANotice() {
        ReliabilityWindow window(Point, sink);
        window.show();
        window.GraphDock()->show();
        GraphPanel* panel = window.Graph();
        panel->Tabs()->setCurrentIndex(1);
        QVERIFY(panel->DrawingShown());
        GraphView* view = panel->View();
        QTest::qWait(50);
        // 5 discs, 5 labels, 5 lines.
        QCOMPARE(view->scene()->items().size(), 15);
        auto click = [&](std::uint16_t v, Qt::MouseButton button) {
            const QPoint at = view->mapFromScene(view->VertexPosition(v));
            QTest::mouseClick(view->viewport(), button, Qt::NoModifier, at);
        };
        click(3, Qt::LeftButton);
        QCOMPARE(window.Form()->Edit29->text(), QString("3"));
        click(5, Qt::RightButton);
        QCOMPARE(window.Form()->Edit30->text(), QString("5"));
        QVERIFY(window.grab().save(QDir::current().filePath("graph-drawing.png")));

        // A graph of 2500 edges gets a notice instead.
        window.Form()->Edit7->setText("1000");
        window.Form()->Edit8->setText("2500");
        QTest::mouseClick(window.Form()->Button3, Qt::LeftButton);
        panel->Refresh();
        QVERIFY(!panel->DrawingShown());
        QCOMPARE(panel->DrawingNotice()->text(),
                 QString("The graph has 2,500 edges: too many to draw (at most 2,000)."));
        QCOMPARE(panel->Model()->rowCount(), 2500);
    }

    // Shift+click marks further terminals (purple, listed in the field); Calculate then gives
    // the chance that every pair of them is joined. On the default graph at p = 1/2 and D = 2,
    // 1, 4 and 5 need two of the triangle's three links: 1/2; 1 and 4 alone: 5/8.
    void shiftClickAddsTerminals() {
        ReliabilityWindow window(Point, sink);
        window.show();
        window.GraphDock()->show();
        GraphPanel* panel = window.Graph();
        panel->Tabs()->setCurrentIndex(1);
        QVERIFY(panel->DrawingShown());
        GraphView* view = panel->View();
        QTest::qWait(50);
        TMainForm* f = window.Form();
        auto shiftClick = [&](std::uint16_t v) {
            const QPoint at = view->mapFromScene(view->VertexPosition(v));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
        };
        auto fill = [&](std::uint16_t v) {
            for (QGraphicsItem* item : view->scene()->items())
                if (auto* disc = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
                    if (disc->data(0).toUInt() == v) return disc->brush().color();
            return QColor();
        };
        query(f, "1", "4", "2");
        shiftClick(5);
        QCOMPARE(f->MoreTerminals(), QString("5"));
        QCOMPARE(panel->MoreTerminalsField()->text(), QString("5"));
        QCOMPARE(f->Edit29->text(), QString("1")); // s and t stay
        QCOMPARE(fill(5), QColor(130, 70, 190));
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0.5"));
        QVERIFY2(f->StatusText().endsWith(", every pair of 3 terminals"),
                 qPrintable(f->StatusText()));
        // Marking s or t again changes nothing; a second Shift+click takes a vertex off.
        shiftClick(1);
        QCOMPARE(f->MoreTerminals(), QString("5, 1"));
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0.5"));
        shiftClick(5);
        shiftClick(1);
        QCOMPARE(f->MoreTerminals(), QString());
        QCOMPARE(fill(5), QColor(250, 250, 250));
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0.625"));
        QVERIFY(!f->StatusText().contains("terminals"));
        // Typed: every vertex of the graph, all pairs within 3 (both pendant links, two of the
        // triangle's links): 1/8.
        QTest::keyClicks(panel->MoreTerminalsField(), "2, 3,5");
        QCOMPARE(f->MoreTerminals(), QString("2, 3,5"));
        QCOMPARE(fill(3), QColor(130, 70, 190));
        f->Edit26->setText("3");
        calculate(f);
        QCOMPARE(f->Edit25->text(), QString("0.125"));
        // A vertex the graph lacks is refused, and the result stays.
        panel->MoreTerminalsField()->setText("9");
        f->SetMoreTerminals("9");
        sink->errors.clear();
        calculate(f);
        QCOMPARE(sink->errors, QStringList{"More terminals: the vertices must be from 1 to 5."});
        QCOMPARE(f->Edit25->text(), QString("0.125"));
        // Link importance for 1, 4 and 5 at D = 2: each triangle link matters (criticality 1/2),
        // the pendant links not at all.
        f->SetMoreTerminals("5");
        f->Edit26->setText("2");
        QTest::mouseClick(panel->ImportanceButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsCalculatingImportance(), 60000);
        QVERIFY2(f->HasImportance(), qPrintable(panel->NoteLabel()->text()));
        QCOMPARE(f->ImportanceOf(1, 4)->criticality, 0.5);
        QCOMPARE(f->ImportanceOf(2, 4)->criticality, 0.0);
        // The profile: R(1) = 1/8 (all three triangle links), 1/2 from D = 2; R(p) at D = 2 is
        // the chance of two links of three, 3p^2 - 2p^3.
        window.ProfileDock()->show();
        ProfilePanel* profile = window.Profile();
        QTest::mouseClick(profile->findChild<QPushButton*>("ProfileRun"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!profile->IsRunning(), 60000);
        const QList<QPointF> bound = profile->BoundSeries()->points();
        QCOMPARE(bound[0], QPointF(1, 0.125));
        QCOMPARE(bound[1], QPointF(2, 0.5));
        for (const QPointF& point : profile->PSeries()->points()) {
            const double p = point.x();
            QVERIFY(qAbs(point.y() - (3 * p * p - 2 * p * p * p)) < 1e-12);
        }
        QVERIFY2(profile->StatusText().contains(", every pair of 3 terminals. "),
                 qPrintable(profile->StatusText()));
        // A change of the terminals makes the values go.
        f->SetMoreTerminals("");
        QVERIFY(!f->HasImportance());
        QVERIFY(window.grab().save(QDir::current().filePath("more-terminals.png")));
    }

    void durationFormat_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00:00";
        QTest::newRow("under a second") << qint64(999) << "0:00:00";
        QTest::newRow("hour minute second") << qint64(3725000) << "1:02:05";
        QTest::newRow("past a day") << qint64(90061000) << "25:01:01";
    }
    void durationFormat() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(FormatDuration(ms, Point), text);
        QCOMPARE(FormatDuration(ms, Comma), text);
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
