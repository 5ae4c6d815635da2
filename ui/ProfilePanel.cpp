#include "ui/ProfilePanel.h"

#include "textform/Numbers.h"
#include "ui/ReliabilityUnit.h"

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
#include <QTextStream>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

QChartView* MakeChart(const QString& title, const QString& xTitle, QLineSeries* line,
                      QScatterSeries* marker) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->addSeries(line);
    chart->addSeries(marker);
    auto* x = new QValueAxis;
    x->setTitleText(xTitle);
    auto* y = new QValueAxis;
    y->setTitleText("R");
    y->setRange(0.0, 1.0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(marker)}) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    marker->setMarkerSize(10.0);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 300);
    return view;
}

QValueAxis* XAxis(QChartView* view) {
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
    byBound_ = MakeChart("Reliability against the bound", "D", boundSeries_, boundMarker_);
    byP_ = MakeChart("Reliability against p at the current D", "p", pSeries_, pMarker_);
    XAxis(byP_)->setRange(0.0, 1.0);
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
    status_ = new QLabel(this);
    status_->setObjectName("ProfileStatus");
    status_->setWordWrap(true);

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

    connect(run_, &QPushButton::clicked, this, &ProfilePanel::RunOrCancel);
    connect(png, &QPushButton::clicked, this,
            [this] { AskAndExport("PNG pictures (*.png)", &ProfilePanel::ExportPng); });
    connect(svg, &QPushButton::clicked, this,
            [this] { AskAndExport("SVG drawings (*.svg)", &ProfilePanel::ExportSvg); });
    connect(csv, &QPushButton::clicked, this,
            [this] { AskAndExport("Comma-separated values (*.csv)", &ProfilePanel::ExportCsv); });
}

ProfilePanel::~ProfilePanel() {
    StopAndWait();
}

QString ProfilePanel::StatusText() const {
    return status_->text();
}

void ProfilePanel::RunOrCancel() {
    if (IsRunning()) {
        calculation_.Cancel();
        return;
    }
    rel::Graph G;
    std::uint16_t s = 0, t = 0, D = 0;
    if (!form_->ReadQuery(G, s, t, D)) return;
    // With each edge's own reliability there is no one p to mark on the curve of a common p.
    const double p = G.P.empty() || form_->HasPerEdge() ? std::nan("") : G.P.front();
    calculation_.Start(
        this, form_->CalculationOptions(),
        [G = std::move(G), s, t, D](const rel::FactoringOptions& options) {
            return Curves{rel::ReliabilityProfile(G, s, t, std::nullopt, options),
                          rel::ReliabilityPolynomial(G, s, t, D, options)};
        },
        [this, D, p](const Outcome& outcome) { Finish(outcome, D, p); });
    SetRunning(true);
    status_->setText("Calculating the profile...");
}

void ProfilePanel::StopAndWait() {
    if (calculation_.StopAndWait()) SetRunning(false);
}

void ProfilePanel::Finish(const Outcome& outcome, std::uint16_t D, double p) {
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
    profile_ = outcome.result.profile;
    polynomial_ = outcome.result.polynomial;

    // R against D: from the distance to a little beyond the point where it stops changing.
    QList<QPointF> points;
    const std::uint32_t last =
        std::max<std::uint32_t>(profile_.constantFrom + 2, D) + (profile_.joined ? 0 : 1);
    const std::uint32_t first = profile_.joined ? std::min<std::uint32_t>(profile_.from, D) : 0;
    for (std::uint32_t d = first; d <= last; ++d) points.append({double(d), profile_.at(d)});
    boundSeries_->replace(points);
    boundMarker_->replace({QPointF(D, profile_.at(D))});
    QValueAxis* axis = XAxis(byBound_);
    axis->setRange(first, std::max(last, first + 1));
    // Whole bounds only: one tick per bound while they fit.
    axis->setLabelFormat("%d");
    const std::uint32_t span = std::max(last, first + 1) - first;
    axis->setTickCount(span <= 10 ? int(span) + 1 : 11);

    QList<QPointF> curve;
    for (int i = 0; i <= 100; ++i) curve.append({i / 100.0, polynomial_.Value(i / 100.0)});
    pSeries_->replace(curve);
    if (std::isnan(p))
        pMarker_->clear();
    else
        pMarker_->replace({QPointF(p, polynomial_.Value(p))});

    status_->setText(
        profile_.joined
            ? QString("R rises from D = %1 and stays at %2 from D = %3.")
                  .arg(profile_.from)
                  .arg(QString::fromStdString(rel::FormatGeneral(profile_.values.back(), '.')))
                  .arg(profile_.constantFrom)
            : QString("t cannot be reached from s: R = 0 at every bound."));
}

void ProfilePanel::SetRunning(bool running) {
    run_->setText(running ? "Cancel" : "Calculate profile");
}

QChartView* ProfilePanel::CurrentView() const {
    return tabs_->currentIndex() == 0 ? byBound_ : byP_;
}

bool ProfilePanel::ExportPng(const QString& path) const {
    return CurrentView()->grab().save(path, "PNG");
}

bool ProfilePanel::ExportSvg(const QString& path) const {
    QChartView* view = CurrentView();
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(view->size());
    svg.setViewBox(view->rect());
    svg.setTitle(view->chart()->title());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    view->render(&painter);
    return painter.end() && QFile::exists(path);
}

bool ProfilePanel::ExportCsv(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&file);
    const QLineSeries* series = CurrentView() == byBound_ ? boundSeries_ : pSeries_;
    out << (series == boundSeries_ ? "d,reliability\n" : "p,reliability\n");
    for (const QPointF& point : series->points())
        out << QString::number(point.x(), 'g', 17) << ',' << QString::number(point.y(), 'g', 17)
            << '\n';
    out.flush();
    return file.error() == QFileDevice::NoError;
}

void ProfilePanel::AskAndExport(const QString& filter,
                                bool (ProfilePanel::*save)(const QString&) const) {
    const QString path = QFileDialog::getSaveFileName(this, "Export", QString(), filter);
    if (path.isEmpty()) return;
    if (!(this->*save)(path)) form_->Sink().ShowError(this, "Cannot write " + path + ".");
}
