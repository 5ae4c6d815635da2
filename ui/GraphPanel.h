// The graph panel: the form's graph as an editable table of edges and as a drawing.
//
// Data flow
//   EditKAO, EditFO (edited, generated or opened) --a quarter second later--> ReadGraphText
//       --> the Edges table (u, v, p) and, while it shows, the drawing (igraph's layout)
//   The form's per-edge values or PEdit --> the p column and the shading of the edges
//   Editing u or v, "Add edge", "Remove edge" --> ShowGraph --> EditKAO, EditFO
//   Editing p --> TMainForm::SetPerEdge (every other edge keeps the value it had)
//   "One reliability for every edge" --> TMainForm::UseOneReliability
//   A click on a vertex: left --> Edit29 (s), right --> Edit30 (t); Shift+click and the
//   "More terminals" field --> TMainForm::SetMoreTerminals (further terminals, purple)
// The panel holds no graph of its own: it reads the form's fields each time they change.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/Importance.h"
#include "ui/BackgroundRun.h"
#include "ui/EdgeTableModel.h"
#include "ui/GraphView.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTabWidget;
class QTimer;
class TMainForm;

// The note under the drawing once "Link importance" has run: the unreliability in the form's
// number format (separator), and the bound the measures are from where a smaller one stood for
// the query's (result.pinchedAt).
QString ImportanceNote(const rel::ImportanceResult& result, char separator);

class GraphPanel : public QWidget {
    Q_OBJECT

public:
    // Graphs with more edges get a notice instead of a drawing.
    static constexpr std::size_t MaxDrawnEdges = 2000;
    static constexpr std::size_t MaxDrawnVertices = 2000;

    explicit GraphPanel(TMainForm* form, QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    EdgeTableModel* Model() const { return model_; }
    GraphView* View() const { return view_; }
    QTabWidget* Tabs() const { return tabs_; }
    QLabel* NoteLabel() const { return note_; }
    QLabel* DrawingNotice() const { return notice_; }
    QPushButton* ImportanceButton() const { return importance_; }
    QCheckBox* ImportanceColours() const { return heat_; }
    QLineEdit* MoreTerminalsField() const { return more_; }
    bool IsCalculatingImportance() const { return importanceRun_.IsRunning(); }
    bool DrawingShown() const;

public slots:
    // Reads the form's graph now (instead of a quarter second after the last change).
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshDrawing();
    // "Link importance": every edge's importance for the form's query, in the background (the
    // form is held as for a calculation); "Cancel" while it runs.
    void ImportanceOrCancel();

    TMainForm* form_;
    QTabWidget* tabs_;
    QTableView* table_;
    EdgeTableModel* model_;
    QPushButton* oneReliability_;
    QPushButton* importance_;
    QCheckBox* heat_;
    QLineEdit* more_;
    BackgroundRun<rel::ImportanceResult> importanceRun_;
    QLabel* note_;
    QStackedWidget* drawingStack_;
    GraphView* view_;
    QLabel* notice_;
    QTimer* settle_;
    rel::Graph graph_;
    bool graphValid_ = false;
    bool drawingStale_ = true;
};
