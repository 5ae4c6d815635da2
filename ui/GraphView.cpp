/*
 * Draws a graph as lines, discs and labels in a scene and turns clicks on a vertex into terminals
 * of the form. Draw rebuilds the scene from a layout and ends in Recolour, which sets pens,
 * brushes and edge hints from the form's present values without moving an item, so it can run
 * alone whenever those values change. Each item carries its vertex number, or 0 for a line, as
 * data, and the mouse handler tells vertices from edges by it.
 */
#include "ui/GraphView.h"

#include "graph/GraphLayout.h"
#include "graph/GraphOperations.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"
#include "ui/GraphLook.h"
#include "ui/ReliabilityUnit.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr int VertexKey = 0; // item data: the vertex number of a vertex's disc
constexpr double Radius = 9;

} // namespace

GraphView::GraphView(TMainForm* form, QWidget* parent) : QGraphicsView(parent), form_(form) {
    setObjectName("GraphView");
    setScene(new QGraphicsScene(this));
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setToolTip("Wheel: zoom. Drag: move. Left click on a vertex: make it s. Right click: make "
               "it t. Shift+click: add it to the more terminals, or take it off.");
}

void GraphView::Draw(const rel::Graph& G) {
    graph_ = G;
    scene()->clear();
    positions_.clear();
    const auto layout = rel::GraphLayout(G);
    if (layout.empty()) return;
    // Spread the layout so that neighbours sit some five radii apart.
    double span = 1;
    // Starting at 1 keeps the division below defined when every coordinate is 0, as for a lone
    // vertex at the origin.
    for (const auto& [x, y] : layout) span = std::max({span, std::abs(x), std::abs(y)});
    // The farthest coordinate ends up at 40 * sqrt(n), so the area grows with the vertex count and
    // the density stays alike: 100 vertices with a span of 8 get scale 50 and reach out to 400.
    const double scale = 40.0 * std::sqrt(double(layout.size())) / span;
    for (const auto& [x, y] : layout) positions_.push_back({x * scale, y * scale});

    for (const rel::WeightedEdge& e : rel::GraphEdges(G)) {
        auto* line = scene()->addLine(QLineF(positions_[e.u - 1], positions_[e.v - 1]));
        // 0 is no vertex number, so a click on an edge falls through to the drag; keys 1 and 2
        // hold the ends for Recolour.
        line->setData(VertexKey, 0);
        line->setData(1, e.u);
        line->setData(2, e.v);
        line->setZValue(0);
    }
    for (std::size_t v = 1; v <= positions_.size(); ++v) {
        const QPointF at = positions_[v - 1];
        auto* disc = scene()->addEllipse(at.x() - Radius, at.y() - Radius, 2 * Radius, 2 * Radius);
        disc->setData(VertexKey, int(v));
        disc->setZValue(1);
        disc->setToolTip(VertexLabel(*form_, std::uint16_t(v)));
        auto* label = scene()->addSimpleText(VertexLabel(*form_, std::uint16_t(v)));
        label->setPos(at + QPointF(Radius, -2.2 * Radius));
        label->setZValue(2);
        // The label carries the number too, so a click on the name counts as one on the disc.
        label->setData(VertexKey, int(v));
    }
    setSceneRect(scene()->itemsBoundingRect().adjusted(-30, -30, 30, 30));
    resetTransform();
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    fitted_ = true;
    Recolour();
}

void GraphView::Recolour() {
    // s and t as the calculation reads them (names too); a field it refuses marks nothing.
    const std::size_t n = form_->EditKAO->text().count(',');
    // KAO has one entry more than there are vertices, so its commas count them: "0,2,4,6" gives n
    // = 3.
    const uint s = form_->TerminalOrNone(form_->Edit29, n),
               t = form_->TerminalOrNone(form_->Edit30, n);
    const std::vector<std::uint16_t> more = form_->MoreTerminalsOrNone(n);
    for (QGraphicsItem* item : scene()->items()) {
        if (auto* disc = qgraphicsitem_cast<QGraphicsEllipseItem*>(item)) {
            const uint v = disc->data(VertexKey).toUInt();
            const bool further = std::find(more.begin(), more.end(), v) != more.end();
            const QColor fill = v == s    ? QColor(40, 160, 70)
                                : v == t  ? QColor(210, 80, 40)
                                : further ? QColor(130, 70, 190)
                                          : QColor(250, 250, 250);
            disc->setBrush(fill);
            disc->setPen(QPen(QColor(60, 60, 60), v == s || v == t || further ? 2.5 : 1.2));
        } else if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item)) {
            const auto u = std::uint16_t(line->data(1).toUInt()),
                       v = std::uint16_t(line->data(2).toUInt());
            const auto p = form_->EdgeReliability(u, v);
            // Null with the mode off or no value for this edge; the edge then falls back to the
            // shade of its reliability.
            const rel::EdgeImportance* importance =
                byImportance_ ? form_->ImportanceOf(u, v) : nullptr;
            // Width follows the value: criticality 0.5 gives 3, reliability 0.9 gives 3.7, and an
            // edge without a reliability gets 1.9 in Shade's red.
            if (importance)
                line->setPen(
                    QPen(Heat(importance->criticality), 1.0 + 4.0 * importance->criticality));
            else
                line->setPen(QPen(Shade(p), 1.0 + 3.0 * p.value_or(0.3)));
            line->setToolTip(QString("%1-%2: %3")
                                 .arg(VertexLabel(*form_, u), VertexLabel(*form_, v),
                                      p ? QString::fromStdString(
                                              rel::FormatGeneral(*p, form_->DecimalSeparator()))
                                        : QString("no reliability")));
        }
    }
}

QPointF GraphView::VertexPosition(std::uint16_t v) const {
    return v >= 1 && v <= positions_.size() ? positions_[v - 1] : QPointF();
}

void GraphView::wheelEvent(QWheelEvent* event) {
    // A common wheel notch is 120 units: one step up multiplies the zoom by 1.2, two by 1.44, one
    // down divides it by 1.2.
    const double steps = event->angleDelta().y() / 120.0;
    const double factor = std::pow(1.2, steps);
    // Not beyond a vertex filling the view, nor a drawing smaller than a stamp.
    const double zoom = transform().m11() * factor;
    // The view is never rotated here, so m11 is the zoom itself. At the upper limit a disc of
    // radius 9 is 360 pixels wide.
    if (zoom > 20 || zoom < 0.02) return;
    scale(factor, factor);
    // From now on a resize keeps the user's zoom, until Draw fits the view again.
    fitted_ = false;
}

void GraphView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    if (fitted_ && !positions_.empty()) fitInView(sceneRect(), Qt::KeepAspectRatio);
}

void GraphView::mousePressEvent(QMouseEvent* event) {
    for (QGraphicsItem* item : items(event->position().toPoint())) {
        const int v = item->data(VertexKey).toInt();
        if (v <= 0) continue;
        // During a run a click on a vertex is swallowed, so it changes no terminal and starts no
        // drag.
        if (form_->IsRunning()) return;
        if (event->button() == Qt::LeftButton && event->modifiers() & Qt::ShiftModifier) {
            form_->ToggleMoreTerminal(std::uint16_t(v));
            return;
        }
        QLineEdit* field = event->button() == Qt::RightButton ? form_->Edit30 : form_->Edit29;
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
            // By name where the vertex has one of its own, as the user knows it.
            const auto& names = form_->VertexNames();
            field->setText(std::size_t(v) <= names.size() && !names[std::size_t(v) - 1].empty()
                               ? QString::fromStdString(names[std::size_t(v) - 1])
                               : QString::number(v));
            Recolour();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------
