// The profile panel: the reliability against the bound D and against the edge reliability p.
//
// Data flow
//   "Calculate profile":  the form's fields --TMainForm::ReadQuery--> graph, s, t, D (the form's
//                         messages on bad input)
//                         --ReliabilityProfile and ReliabilityPolynomial on a worker thread-->
//                         queued back: the series "R against D" (current D marked) and
//                         "R against p" (current p marked), the status line
//   Export:               the current chart as PNG or SVG, its data as CSV
// While it runs the button reads "Cancel", the form is held as in its own run (one calculation at
// a time) and the status line ticks with the time, steps and memory; a cancel or an error leaves
// the charts as they were.
#pragma once

#include "ui/BackgroundRun.h"

#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <thread>

class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTabWidget;
class QTimer;
class TMainForm;

class ProfilePanel : public QWidget {
    Q_OBJECT

public:
    explicit ProfilePanel(TMainForm* form, QWidget* parent = nullptr);
    ~ProfilePanel() override;

    bool IsRunning() const { return calculation_.IsRunning(); }
    QString StatusText() const;

    QLineSeries* BoundSeries() const { return boundSeries_; }
    QScatterSeries* BoundMarker() const { return boundMarker_; }
    QLineSeries* PSeries() const { return pSeries_; }
    QScatterSeries* PMarker() const { return pMarker_; }
    QTabWidget* Tabs() const { return tabs_; }

    // The current chart as a picture, its data as CSV; false when the file cannot be written.
    bool ExportPng(const QString& path) const;
    bool ExportSvg(const QString& path) const;
    bool ExportCsv(const QString& path) const;

public slots:
    // Starts the profile of the form's query, or cancels the running one.
    void RunOrCancel();
    void StopAndWait();

private:
    // What one run gives: the profile against D and the polynomial's counts at the form's D.
    struct Curves {
        rel::Profile profile;
        rel::Polynomial polynomial;
    };
    using Outcome = BackgroundRun<Curves>::Outcome;
    std::size_t terminals_ = 2; // of the run shown (s, t and any more)
    void Finish(const Outcome& outcome, std::uint16_t D, double p);
    void SetRunning(bool running);
    void Tick();
    QChartView* CurrentView() const;
    void AskAndExport(const QString& filter, bool (ProfilePanel::*save)(const QString&) const);

    TMainForm* form_;
    QPushButton* run_;
    QTabWidget* tabs_;
    QChartView* byBound_;
    QChartView* byP_;
    QLineSeries* boundSeries_;
    QScatterSeries* boundMarker_;
    QLineSeries* pSeries_;
    QScatterSeries* pMarker_;
    QLabel* status_;
    QTimer* ticker_;
    QElapsedTimer clock_;
    BackgroundRun<Curves> calculation_;
    // The last results, for the CSV export.
    rel::Profile profile_;
    rel::Polynomial polynomial_;
};
