// The graph panel: the form's graph as an editable table of edges and as a drawing.
//
// Data flow
//   EditKAO, EditFO (edited, generated or opened) --a quarter second later--> ReadGraphText
//       --> the Edges table (u, v, p) and, while it shows, the drawing (igraph's layout)
//   The form's per-edge values or PEdit --> the p column and the shading of the edges
//   Editing u or v, "Add edge", "Remove edge" --> ShowGraph --> EditKAO, EditFO
//   Editing p --> TMainForm::SetPerEdge (every other edge keeps the value it had)
//   "One reliability for every edge" --> TMainForm::UseOneReliability
//   A click on a vertex: left --> Edit29 (s), right --> Edit30 (t)
// The panel holds no graph of its own: it reads the form's fields each time they change.
#pragma once

#include "graph/TypesUnit.h"

#include <QAbstractTableModel>
#include <QGraphicsView>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTabWidget;
class QTimer;
class TMainForm;

// The edges of the form's graph, one row each: u, v and the reliability.
class EdgeTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit EdgeTableModel(TMainForm* form, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // u and v: a vertex number other than the other end, not an edge already listed; p: a number
    // from 0 to 1. A refused value shows in the panel's note and changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows of a graph (every edge once, in the order of its first FO entry).
    void SetGraph(const rel::Graph& G);
    // The p column anew, after the form's reliabilities changed.
    void RefreshReliabilities();
    // Adds an edge between the first two vertices not yet joined; false when there is none.
    bool AddEdge();
    void RemoveEdge(int row);
    std::pair<std::uint16_t, std::uint16_t> Edge(int row) const { return edges_[std::size_t(row)]; }

signals:
    // Why an edit was refused, or an empty text after a good one.
    void Note(const QString& text);

private:
    // Writes the rows back into KAO and FO.
    void WriteBack(std::size_t vertices);

    TMainForm* form_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> edges_;
    std::size_t vertices_ = 0;
};

// The drawing: vertices at igraph's layout, s and t in colour, edges darker and wider the more
// reliable they are. The wheel zooms, dragging pans, a left click makes a vertex s and a right
// click makes it t.
class GraphView : public QGraphicsView {
    Q_OBJECT

public:
    explicit GraphView(TMainForm* form, QWidget* parent = nullptr);

    void Draw(const rel::Graph& G);
    // Colours s and t and shades the edges anew.
    void Recolour();
    // The scene position of vertex v (1..n) in the last drawing.
    QPointF VertexPosition(std::uint16_t v) const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TMainForm* form_;
    bool fitted_ = true; // the whole drawing in view, until the user zooms
    rel::Graph graph_;
    std::vector<QPointF> positions_;
};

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
    bool DrawingShown() const;

public slots:
    // Reads the form's graph now (instead of a quarter second after the last change).
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshDrawing();

    TMainForm* form_;
    QTabWidget* tabs_;
    QTableView* table_;
    EdgeTableModel* model_;
    QPushButton* oneReliability_;
    QLabel* note_;
    QStackedWidget* drawingStack_;
    GraphView* view_;
    QLabel* notice_;
    QTimer* settle_;
    rel::Graph graph_;
    bool graphValid_ = false;
    bool drawingStale_ = true;
};
