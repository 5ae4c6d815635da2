// The graph panel's drawing.
#pragma once

#include "graph/TypesUnit.h"

#include <QGraphicsView>

#include <vector>

class TMainForm;

// The drawing: vertices at igraph's layout, s and t in colour, edges darker and wider the more
// reliable they are. The wheel zooms, dragging pans, a left click makes a vertex s and a right
// click makes it t, a Shift+click adds it to the further terminals (purple) or takes it off.
class GraphView : public QGraphicsView {
    Q_OBJECT

public:
    explicit GraphView(TMainForm* form, QWidget* parent = nullptr);

    void Draw(const rel::Graph& G);
    // Colours s and t and shades the edges anew.
    void Recolour();
    // Colours the links by their criticality (where calculated) instead of their reliability.
    void ColourByImportance(bool on) {
        byImportance_ = on;
        Recolour();
    }
    // The scene position of vertex v (1..n) in the last drawing.
    QPointF VertexPosition(std::uint16_t v) const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TMainForm* form_;
    bool fitted_ = true; // the whole drawing in view, until the user zooms
    bool byImportance_ = false;
    rel::Graph graph_;
    std::vector<QPointF> positions_;
};
