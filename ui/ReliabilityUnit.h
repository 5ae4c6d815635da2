// The main form: the inputs of a reliability query and of the graph generator.
//
// Data flow
//   "Calculate":  EditKAO, EditFO, PEdit --ReadGraph--> Graph;  Edit26 --> D
//                 Graph --CheckGraph--> "Empty Graph" / "Missing Graph", or on:
//                 Edit29, Edit30 --> s, t; MoreTerminals (the graph panel's field) --> further
//                 terminals, when it lists any                  (all of it on the GUI thread)
//                 --RunQuery on a worker thread-->  queued back to the GUI thread:
//                 Edit25 (general format), L117 (elapsed time), the status line
//                 While it runs: "Calculate" reads "Cancel" (Esc too), the graph and bound fields
//                 are read-only, L117 ticks each second and the status line shows progress.
//                 A cancel or an error leaves Edit25 and L117 as they were.
//   "Generate NM graph":  Edit7, Edit8 --> N, M --GenerateNMGraph--> ShowGraph --> EditKAO, EditFO
//                 (and back to one reliability for every edge, without vertex names)
//   Per-edge reliabilities (a file, or the Edges table): SetPerEdge keeps one value per edge
//                 {u, v}; PEdit shows "per edge" and is disabled, and ReadGraph takes P from
//                 these values instead of PEdit. UseOneReliability goes back to PEdit.
//   Merged parallel links of a file without reliabilities (SetLinks): with PEdit's value, each
//                 such edge works when any of its links does.
// Every command reads the fields anew; between commands the form keeps the status line, the
// per-edge values and the vertex names of an opened file.
// Messages and errors go through a MessageSink so that tests can watch them without a modal loop.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/Anytime.h"
#include "reliability/CalcOptions.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Importance.h"
#include "ui/BackgroundRun.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Where the window's message boxes go.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A fixed text in a box with an OK button ("Empty Graph", "Missing Graph").
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An error that ended a command, in an error box titled with the application's title.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The real boxes, modal, as the user sees them.
class MessageBoxSink : public MessageSink {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
};

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // locale gives the decimal separator and the time separator (the system's by default).
    explicit TMainForm(QLocale locale = QLocale::system(),
                       std::shared_ptr<MessageSink> sink = std::make_shared<MessageBoxSink>(),
                       QWidget* parent = nullptr);

    QLabel* Label8;
    QLabel* Label4;
    QLabel* Label1;
    QLineEdit* EditKAO;
    QLabel* Label2;
    QLineEdit* EditFO;
    QLabel* Label6;
    QLineEdit* PEdit;
    QLabel* Label3;
    QLineEdit* Edit29;
    QLineEdit* Edit30;
    QLabel* Label75;
    QLineEdit* Edit26;
    QLabel* Label7;
    QLabel* Label14;
    QLineEdit* Edit7;
    QLabel* Label24;
    QLineEdit* Edit8;
    QPushButton* Button3;
    QLabel* Label5;
    QPushButton* DiamConstrRelCalc;
    QLabel* Label73;
    QLabel* L117;
    QLabel* Label92;
    QLineEdit* Edit25;
    QLabel* LabelQ; // "Unreliability: 2.0e-24" after a calculation

    ~TMainForm() override;

    char DecimalSeparator() const { return separator_; }
    MessageSink& Sink() const { return *sink_; }

    // Whether a calculation is running in the background: the form's own or the profile's.
    bool IsRunning() const { return run_.IsRunning() || profileRunning_; }
    // Whether the form's own calculation is running.
    bool IsCalculating() const { return run_.IsRunning(); }
    // The profile panel's run holds the form as the form's own does: fields read-only, no
    // Calculate and no Generate until it ends (one calculation at a time).
    void SetProfileRunning(bool running);
    const QLocale& Locale() const { return locale_; }
    // The status line: progress, the last run's time and engine, "Cancelled".
    QString StatusText() const { return status_; }
    // Options of the next calculation (engine, memory budget); the stop token is the form's.
    void SetCalculationOptions(const rel::FactoringOptions& options) { options_ = options; }
    const rel::FactoringOptions& CalculationOptions() const { return options_; }

    // One reliability per edge, keyed by its ends (smaller first).
    using EdgeKey = std::pair<std::uint16_t, std::uint16_t>;
    using EdgeReliabilities = std::map<EdgeKey, double>;
    // The key of the edge {u, v}: its ends, smaller first.
    static EdgeKey KeyOf(std::uint16_t u, std::uint16_t v) {
        return u < v ? EdgeKey{u, v} : EdgeKey{v, u};
    }
    bool HasPerEdge() const { return perEdge_.has_value(); }
    const EdgeReliabilities& PerEdge() const;
    // Uses these values for the calculation; PEdit shows "per edge" and is disabled.
    void SetPerEdge(EdgeReliabilities values);
    // Back to PEdit's one value for every edge, as it was before.
    void UseOneReliability();
    // The reliability of one edge: its own, or PEdit's value (nothing when PEdit is no number),
    // for every link of an edge that stands for several.
    std::optional<double> EdgeReliability(std::uint16_t u, std::uint16_t v) const;
    // PEdit's one value for every link, when there are no per-edge values and it is a number
    // from 0 to 1.
    std::optional<double> CommonReliability() const;

    // Edges of an opened file that stand for several parallel links the file gives no
    // reliability (only those of more than one link): with PEdit's one value each link works
    // with it, so that such an edge works with 1 - (1 - p)^links. Kept with the graph they came
    // with: an edge moved in the Edges table takes its links along, a removed one drops them,
    // and a whole-graph replacement sets them anew. Own per-edge values take their place.
    using EdgeLinks = std::map<EdgeKey, std::uint32_t>;
    const EdgeLinks& Links() const { return links_; }
    void SetLinks(EdgeLinks links);

    // The importance of each edge for the query in the fields, once calculated (the graph
    // panel's "Link importance"); forgotten as soon as the graph, a reliability, s, t or the
    // bound changes, so that it never describes another query.
    void SetImportance(const std::vector<rel::EdgeImportance>& edges);
    const rel::EdgeImportance* ImportanceOf(std::uint16_t u, std::uint16_t v) const;
    bool HasImportance() const { return !importance_.empty(); }

    // Names of the vertices from an opened file (names[v - 1], "" for a vertex without one of
    // its own); empty for plain numbers. sharedNames: the file's labels several vertices share.
    using SharedNames = std::map<std::string, std::vector<std::uint16_t>>;
    const std::vector<std::string>& VertexNames() const { return names_; }
    void SetVertexNames(std::vector<std::string> names, SharedNames sharedNames = {}) {
        names_ = std::move(names);
        sharedNames_ = std::move(sharedNames);
    }

    // Whole-graph replacements (Generate, an opened file, dropping the per-edge values) can be
    // taken back: RememberForUndo keeps the graph fields, the per-edge values, the names and the
    // window's title as they are; Undo brings back the latest kept (emitting Restored).
    void RememberForUndo();
    bool CanUndo() const { return !undo_.empty(); }
    void Undo();
    // Drops the per-edge values for PEdit's one value, as a replacement Undo takes back.
    void DropPerEdgeValues();

    // Reads and checks the fields as "Calculate" does, showing the same messages; false when
    // one of them ended the reading.
    bool ReadQuery(rel::Graph& G, std::uint16_t& s, std::uint16_t& t, std::uint16_t& D);
    // The same with the further terminals: K holds s, t and those of MoreTerminals, each once.
    bool ReadQuery(rel::Graph& G, std::vector<std::uint16_t>& K, std::uint16_t& D);

    // Terminals besides s and t (the graph panel's field and Shift+click): a list as the
    // command line takes it, names or numbers separated by commas. With any, a calculation gives
    // the probability that every pair of the terminals is joined within D.
    const QString& MoreTerminals() const { return moreTerminals_; }
    void SetMoreTerminals(const QString& text);
    // Adds vertex v to the further terminals, or takes it off when it is listed.
    void ToggleMoreTerminal(std::uint16_t v);
    // The vertices MoreTerminals lists in a graph of n vertices; throws with the message for
    // the user at the first that is none. Empty for an empty field.
    std::vector<std::uint16_t> ReadMoreTerminals(std::size_t n) const;
    // The same without a message: the vertices read, those the field does not name left out.
    std::vector<std::uint16_t> MoreTerminalsOrNone(std::size_t n) const;
    // "Missing Graph" for a graph that breaks the conventions, with the rule on the status line.
    void ReportMissingGraph(const rel::Graph& G);
    // The vertex of the s or t field in a graph of n vertices: a name, @name, #number or a
    // number (see Terminals.h). Throws with the message for the user when it is none.
    std::uint16_t ReadTerminal(const QLineEdit* edit, std::size_t n) const;
    // The same without a message: 0 when the field names no vertex from 1 to n.
    std::uint16_t TerminalOrNone(const QLineEdit* edit, std::size_t n) const;

public slots:
    // "Calculate", or "Cancel" while a calculation runs.
    void DiamConstrRelCalcClick();
    void Button3Click();
    // Asks a running calculation to stop; it ends within a fraction of a second.
    void CancelCalculation();
    // Cancels a running calculation and waits for its thread (closing the window).
    void StopAndWait();

protected:
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void StatusChanged(const QString& text);
    void RunningChanged(bool running);
    // The per-edge values were set, changed or dropped.
    void ReliabilitiesChanged();
    // Edge importances were calculated, or forgotten.
    void ImportanceChanged();
    // "Generate NM graph" replaced the graph.
    void GraphGenerated();
    // Undo brought back a graph; title is the window's title of its time.
    void Restored(const QString& title);
    void UndoAvailable(bool available);
    // The further terminals changed.
    void MoreTerminalsChanged(const QString& text);

private:
    using Run = BackgroundRun<rel::AnytimeResult>;
    using Outcome = Run::Outcome;
    void StartCalculation(rel::Graph G, std::vector<std::uint16_t> K, std::uint16_t D);
    void Finish(const Outcome& outcome);
    void ShowBounds(const rel::AnytimeResult& run);
    void SetRunning(bool running);
    void UpdateLocks();
    void SetStatus(const QString& text);
    void Tick();

    QLocale locale_;
    char separator_;
    std::shared_ptr<MessageSink> sink_;
    rel::FactoringOptions options_;
    Run run_;
    bool profileRunning_ = false;
    QTimer* ticker_ = nullptr;
    QElapsedTimer clock_;
    QString timeBefore_;
    QString status_;
    std::optional<EdgeReliabilities> perEdge_;
    EdgeLinks links_;
    std::map<EdgeKey, rel::EdgeImportance> importance_;
    QString commonP_; // PEdit's text while it shows "per edge"
    QString commonPTip_;
    std::vector<std::string> names_;
    SharedNames sharedNames_;
    QString moreTerminals_;
    std::size_t terminalCount_ = 2; // of the running calculation
    // The bounds of the running calculation's bound search, for the status line.
    std::shared_ptr<rel::BoundsMeter> meter_;
    struct Snapshot {
        QString kao, fo, p, commonP;
        std::optional<EdgeReliabilities> perEdge;
        EdgeLinks links;
        std::vector<std::string> names;
        SharedNames sharedNames;
        QString title;
    };
    std::vector<Snapshot> undo_; // the latest last
};

// The graph of the form's fields (KAO, FO, edge reliability, read in that order). With per-edge
// values, P comes from them instead of PEdit; without, an edge of several links (Links) gets
// what its links give together.
// Throws rel::ConversionError at the first text that is not a number, and for an edge without a
// value of its own.
void ReadGraph(const TMainForm& form, rel::Graph& G);

// The number of links behind each FO entry of G (the form's graph), from the form's Links, as
// ReliabilityPolynomial takes them: empty when no edge stands for several, 1 for an entry that
// names no vertex of G.
std::vector<std::uint32_t> LinksPerEntry(const TMainForm& form, const rel::Graph& G);

// Whether G may be calculated; shows "Empty Graph" for a KAO of one number and nothing else.
bool CheckGraph(TMainForm& form, const rel::Graph& G);

// Writes KAO and FO of G into EditKAO and EditFO.
void ShowGraph(TMainForm& form, const rel::Graph& G);

// A duration as hours, minutes and seconds with the locale's time separator: "0:00:05".
QString FormatDuration(qint64 milliseconds, const QLocale& locale);
