/*
 * Calculates and draws two curves for the form's graph: reliability against the bound D, and
 * against a common edge reliability p at the current D. RunOrCancel copies the query out of the
 * form and starts a background calculation; Tick shows its progress each second, and Finish takes
 * the outcome and fills the charts and the summary. SetRunning keeps button, timer and form in
 * step, so each start must be matched by one call with false, from Finish or StopAndWait. The
 * exports work on whichever chart the current tab shows.
 */
#include "ui/ProfilePanel.h"

#include "formats/SafeWrite.h"
#include "reliability/KTerminal.h"
#include "textform/Numbers.h"
#include "ui/ReliabilityUnit.h"
#include "ui/SaveDialog.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

// An axis over [from, to] with a margin on both sides, so that a marker at either end shows whole,
// and ticks every `step` from `anchor`.
void SetAxis(QValueAxis* axis, double from, double to, double margin, double step, double anchor) {
    // Dynamic ticks stand at anchor + k * step, whatever the range is. Evenly spread ticks would
    // start at the margin's edge: here 0 to 1 with margin 0.04 and step 0.2 gives a range of -0.04
    // to 1.04, but labels at 0.0, 0.2 up to 1.0.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(anchor);
    axis->setTickInterval(step);
    axis->setRange(from - margin, to + margin);
}

// A chart view that asks for a steady size. QGraphicsView's own hint is its scene's size, which
// the chart view keeps equal to the view's: each widening of the dock made the panel ask for
// more, until the form beside it was squeezed to a sliver.
class ChartView : public QChartView {
public:
    using QChartView::QChartView;
    // Depends only on the fixed minimum: the 420 x 300 set in MakeChart gives a steady 520 x 360.
    QSize sizeHint() const override { return minimumSize() + QSize(100, 60); }
};

// The chart takes over both series and both axes, and the view takes over the chart, so deleting
// the view frees them all. The range of x is left to the caller.
QChartView* MakeChart(const QString& title, const QString& xTitle, QLineSeries* line,
                      QScatterSeries* marker, const QLocale& locale) {
    auto* chart = new QChart;
    chart->setTitle(title);
    // Axis numbers with the form's decimal separator.
    chart->setLocalizeNumbers(true);
    chart->setLocale(locale);
    chart->legend()->hide();
    chart->addSeries(line);
    // Added after the line, so that the marker is drawn on top of it.
    chart->addSeries(marker);
    auto* x = new QValueAxis;
    x->setTitleText(xTitle);
    auto* y = new QValueAxis;
    y->setTitleText("R");
    y->setLabelFormat("%.1f");
    SetAxis(y, 0.0, 1.0, 0.04, 0.2, 0.0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // An axis can be attached only once it belongs to the same chart as the series, so this
    // follows addAxis. The casts give both pointers one type for the list.
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(marker)}) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    marker->setMarkerSize(10.0);
    auto* view = new ChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 300);
    return view;
}

QValueAxis* XAxis(QChartView* view) {
    // Relies on MakeChart adding exactly one horizontal axis, a QValueAxis; callers use the
    // pointer without a test.
    return qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
}

} // namespace

ProfilePanel::ProfilePanel(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("ProfilePanel");
    run_ = new QPushButton("Calculate profile", this);
    run_->setObjectName("ProfileRun");
    run_->setToolTip("The reliability at every bound from the s-t distance up, and as a "
                     "function of p at the current bound, for the form's graph and terminals.");
    boundSeries_ = new QLineSeries;
    boundSeries_->setObjectName("BoundSeries");
    boundMarker_ = new QScatterSeries;
    boundMarker_->setObjectName("BoundMarker");
    pSeries_ = new QLineSeries;
    pSeries_->setObjectName("PSeries");
    pMarker_ = new QScatterSeries;
    pMarker_->setObjectName("PMarker");
    byBound_ = MakeChart("Reliability against the bound", "D", boundSeries_, boundMarker_,
                         form_->Locale());
    byP_ = MakeChart("Reliability against p at the current D", "p", pSeries_, pMarker_,
                     form_->Locale());
    XAxis(byP_)->setLabelFormat("%.1f");
    // p always runs from 0 to 1, so this axis is set once; the D axis depends on the result and is
    // set in Finish.
    SetAxis(XAxis(byP_), 0.0, 1.0, 0.03, 0.2, 0.0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("ProfileTabs");
    tabs_->addTab(byBound_, "R against D");
    tabs_->addTab(byP_, "R against p");

    auto* png = new QPushButton("PNG...", this);
    auto* svg = new QPushButton("SVG...", this);
    auto* csv = new QPushButton("CSV...", this);
    png->setToolTip("Save the chart shown as a PNG picture.");
    svg->setToolTip("Save the chart shown as an SVG drawing.");
    csv->setToolTip("Save the data of the chart shown as comma-separated values.");
    ticker_ = new QTimer(this);
    // Only the interval is set here; SetRunning starts and stops the timer with the calculation.
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &ProfilePanel::Tick);
    status_ = new QLabel(this);
    status_->setObjectName("ProfileStatus");
    status_->setWordWrap(true);
    // Room for the summary's two lines from the start, so that the panel keeps its height.
    status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing());

    auto* exports = new QHBoxLayout;
    exports->addWidget(new QLabel("Export the chart shown:", this));
    exports->addWidget(png);
    exports->addWidget(svg);
    exports->addWidget(csv);
    exports->addStretch();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(run_);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(tabs_, 1);
    layout->addLayout(exports);
    layout->addWidget(status_);

    // One button for both actions: RunOrCancel tells them apart by IsRunning(), and SetRunning
    // changes the label to match.
    connect(run_, &QPushButton::clicked, this, &ProfilePanel::RunOrCancel);
    // One calculation at a time: no profile while the form calculates.
    connect(form_, &TMainForm::RunningChanged, this,
            [this] { run_->setEnabled(!form_->IsCalculating()); });
    // The three buttons share AskAndExport and differ in the file filter and the member function
    // that writes.
    connect(png, &QPushButton::clicked, this,
            [this] { AskAndExport("PNG pictures (*.png)", &ProfilePanel::ExportPng); });
    connect(svg, &QPushButton::clicked, this,
            [this] { AskAndExport("SVG drawings (*.svg)", &ProfilePanel::ExportSvg); });
    connect(csv, &QPushButton::clicked, this,
            [this] { AskAndExport("Comma-separated values (*.csv)", &ProfilePanel::ExportCsv); });
}

ProfilePanel::~ProfilePanel() {
    // The calculation's callback holds this panel's pointer, so it must have ended before the
    // members go.
    StopAndWait();
}

QString ProfilePanel::StatusText() const {
    return status_->text();
}

void ProfilePanel::RunOrCancel() {
    if (IsRunning()) {
        // Only the request is made here; button and status change when the outcome arrives in
        // Finish as Cancelled.
        calculation_.Cancel();
        return;
    }
    if (form_->IsRunning()) return;
    rel::Graph G;
    std::vector<std::uint16_t> K;
    std::uint16_t D = 0;
    // A query the form can't read starts nothing, and the charts keep their last curves.
    if (!form_->ReadQuery(G, K, D)) return;
    // Taken now because K is moved into the calculation below and is empty afterwards; Finish
    // needs the count for its summary.
    terminals_ = K.size();
    // With each edge's own reliability there is no one p to mark on the curve of a common p for
    // every link; an edge of several links counts each of them in the curve.
    const double p = form_->CommonReliability().value_or(std::nan(""));
    // Worked out before the start, since the calculation gets its own data and doesn't touch the
    // form's widgets.
    std::vector<std::uint32_t> links = LinksPerEntry(*form_, G);
    // G, K and links are moved into the first function, so later edits in the form can't change a
    // running profile. D and p travel with the second one: the markers show the query that was
    // calculated, not what the fields hold by then.
    calculation_.Start(
        this, form_->CalculationOptions(),
        [G = std::move(G), K = std::move(K), D,
         links = std::move(links)](const rel::FactoringOptions& options) {
            return Curves{rel::ReliabilityProfile(G, K, std::nullopt, options),
                          rel::ReliabilityPolynomial(G, K, D, options, links)};
        },
        [this, D, p](const Outcome& outcome) { Finish(outcome, D, p); });
    SetRunning(true);
    clock_.start();
    status_->setText("Calculating the profile...");
}

void ProfilePanel::Tick() {
    if (!IsRunning()) return;
    // Relaxed loads are enough: the two counters are only displayed, and nothing depends on their
    // being from the same moment.
    const auto steps = calculation_.Progress().steps.load(std::memory_order_relaxed);
    const auto bytes = calculation_.Progress().bytes.load(std::memory_order_relaxed);
    const QLocale& locale = form_->Locale();
    // Bytes divided by 2^20, so 3,145,728 shows as 3.0 MiB, with the separators of the form's
    // locale.
    status_->setText("Calculating the profile... " + FormatDuration(clock_.elapsed(), locale) +
                     ", " + locale.toString(qulonglong(steps)) + " steps, " +
                     locale.toString(double(bytes) / double(1 << 20), 'f', 1) + " MiB in use");
}

void ProfilePanel::StopAndWait() {
    // The state is reset only if a calculation was there to stop; the destructor can therefore
    // call this again after the window has done so.
    if (calculation_.StopAndWait()) SetRunning(false);
}

void ProfilePanel::Finish(const Outcome& outcome, std::uint16_t D, double p) {
    // Before any of the returns, so that the button and the form are free again after each kind of
    // outcome, and before the error box, which may keep control until it is closed.
    SetRunning(false);
    if (outcome.kind == Outcome::Cancelled) {
        status_->setText("Cancelled");
        return;
    }
    if (outcome.kind == Outcome::Failed) {
        const QString error = QString::fromStdString(outcome.failure.message);
        status_->setText("Stopped: " + error);
        form_->Sink().ShowError(this, error);
        return;
    }
    // Reached only with a full result; a cancelled or failed run leaves the earlier curves and
    // data in place.
    profile_ = outcome.result.profile;
    polynomial_ = outcome.result.polynomial;

    // R against D: from the distance to a little beyond the point where it stops changing.
    QList<QPointF> points;
    // Two bounds past the point of constancy show the flat end, and D is included so that its
    // marker is on the chart. With constantFrom = 5 and D = 4 the last bound is 7; with D = 9 it
    // is 9.
    const std::uint32_t last =
        std::max<std::uint32_t>(profile_.constantFrom + 2, D) + (profile_.joined ? 0 : 1);
    // A D below the distance starts the curve at D, where R is still 0, so the marker isn't cut
    // off. Unjoined terminals have no distance and start at 0.
    const std::uint32_t first = profile_.joined ? std::min<std::uint32_t>(profile_.from, D) : 0;
    // d is 32 bits wide because last can exceed 65535: a 16-bit counter would wrap round and never
    // pass it.
    for (std::uint32_t d = first; d <= last; ++d) points.append({double(d), profile_.at(d)});
    boundSeries_->replace(points);
    boundMarker_->replace({QPointF(D, profile_.at(D))});
    QValueAxis* axis = XAxis(byBound_);
    // Whole bounds only: one tick per bound while ten fit, else every few bounds.
    axis->setLabelFormat("%.0f");
    // The end is at least one past the start, so a curve of a single bound still has an axis of
    // some width and a tick step above 0.
    const std::uint32_t end = std::max(last, first + 1), span = end - first;
    // From 2 to 7 the span is 5 and the step ceil(0.5) = 1; a span of 25 gives ceil(2.5) = 3. A
    // whole step from a whole anchor keeps the ticks on whole bounds.
    SetAxis(axis, first, end, 0.03 * span, std::ceil(span / 10.0), first);

    QList<QPointF> curve;
    // 101 points; each p is computed from the integer i, so no rounding adds up and the last one
    // is exactly 1.
    for (int i = 0; i <= 100; ++i) curve.append({i / 100.0, polynomial_.Value(i / 100.0)});
    pSeries_->replace(curve);
    // NaN stands for edges with reliabilities of their own. The marker of an earlier run is
    // cleared, since it would mark a p that doesn't apply.
    if (std::isnan(p))
        pMarker_->clear();
    else
        pMarker_->replace({QPointF(p, polynomial_.Value(p))});

    const QLocale& locale = form_->Locale();
    // The time runs from the start in RunOrCancel to here, so it includes building the curves. Two
    // terminals are the plain s-t case; only more of them are mentioned.
    status_->setText(
        "Calculated in " + locale.toString(clock_.elapsed()) + " ms" +
        (terminals_ > 2
             ? ", every pair of " + locale.toString(qulonglong(terminals_)) + " terminals. "
             : QString(". ")) +
        (profile_.joined ? QString("R rises from D = %1 and stays at %2 from D = %3.")
                               .arg(profile_.from)
                               .arg(QString::fromStdString(rel::FormatGeneral(
                                   profile_.values.back(), form_->DecimalSeparator())))
                               .arg(profile_.constantFrom)
         : terminals_ > 2 ? QString("Some of the terminals cannot reach each other: R = 0 at "
                                    "every bound.")
                          : QString("t cannot be reached from s: R = 0 at every bound.")));
}

void ProfilePanel::SetRunning(bool running) {
    run_->setText(running ? "Cancel" : "Calculate profile");
    if (running)
        ticker_->start();
    else
        ticker_->stop();
    // The form is told as well, because the window and the form hold back their own commands while
    // something runs.
    form_->SetProfileRunning(running);
}

QChartView* ProfilePanel::CurrentView() const {
    // Index 0 is the bound chart because the constructor adds that tab first; changing the tab
    // order would swap the exports.
    return tabs_->currentIndex() == 0 ? byBound_ : byP_;
}

bool ProfilePanel::ExportPng(const QString& path) const {
    // Grabs the view as it is drawn on the screen, so the picture's size follows the panel's.
    return CurrentView()->grab().save(path, "PNG");
}

bool ProfilePanel::ExportSvg(const QString& path) const {
    QChartView* view = CurrentView();
    QSvgGenerator svg;
    svg.setFileName(path);
    // Size and view box both match the view, so the drawing keeps the proportions seen on the
    // screen.
    svg.setSize(view->size());
    svg.setViewBox(view->rect());
    svg.setTitle(view->chart()->title());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    view->render(&painter);
    // The painter must end before the file is looked for, as that finishes the output; the test
    // then catches a path where no file came about.
    return painter.end() && QFile::exists(path);
}

bool ProfilePanel::ExportCsv(const QString& path) const {
    // Numbers as the shortest decimals that read back to the same doubles, with a point in every
    // locale (the comma separates the fields).
    const QLineSeries* series = CurrentView() == byBound_ ? boundSeries_ : pSeries_;
    // The same choice of series decides the heading and the points, so the column name matches the
    // data. Before the first calculation the series is empty and only the heading is written.
    std::string text = series == boundSeries_ ? "d,reliability\n" : "p,reliability\n";
    for (const QPointF& point : series->points())
        text += rel::FormatShortest(point.x()) + ',' + rel::FormatShortest(point.y()) + '\n';
    // WriteFileSafely returns a message on failure and nothing on success, hence the negation.
    // AskAndExport shows its own text instead of that message.
    return !rel::WriteFileSafely(path.toStdString(), text);
}

void ProfilePanel::AskAndExport(const QString& filter,
                                bool (ProfilePanel::*save)(const QString&) const) {
    const QString path = AskSavePath(this, "Export", filter);
    if (path.isEmpty()) return;
    if (!(this->*save)(path)) form_->Sink().ShowError(this, "Cannot write " + path + ".");
}
