#include "ui/GraphPanel.h"

#include "formats/GraphFiles.h"
#include "graph/GraphLayout.h"
#include "graph/GraphOperations.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"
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

#include <cmath>
#include <set>

namespace {

// The graph of KAO and FO alone, when they form one; the reliabilities are the form's business.
std::optional<rel::Graph> FieldsGraph(const TMainForm& form, QString* problem) {
    try {
        rel::Graph G = rel::ReadGraphText(form.EditKAO->text().toStdString(),
                                          form.EditFO->text().toStdString(), "0", '.');
        if (rel::CheckGraph(G) == rel::GraphVerdict::Rejected) {
            *problem = "KAO and FO are not a graph: " +
                       QString::fromStdString(rel::ConventionError(G).value_or(""));
            return std::nullopt;
        }
        return G;
    } catch (const rel::ConversionError& e) {
        *problem = "KAO and FO are not a graph: " + QString::fromStdString(e.what());
        return std::nullopt;
    }
}

QString VertexLabel(const TMainForm& form, std::uint16_t v) {
    const auto& names = form.VertexNames();
    if (v >= 1 && v <= names.size()) return QString::fromStdString(names[v - 1]);
    return QString::number(v);
}

// Light grey for an edge that never works to dark blue for one that always does.
QColor Shade(std::optional<double> p) {
    if (!p) return QColor(200, 60, 60);
    const double w = std::clamp(*p, 0.0, 1.0);
    auto mix = [w](int from, int to) { return int(std::lround(from + (to - from) * w)); };
    return QColor(mix(215, 20), mix(215, 60), mix(215, 160));
}

constexpr int VertexKey = 0; // item data: the vertex number of a vertex's disc
constexpr double Radius = 9;

} // namespace

// ---------------------------------------------------------------------------------------------

EdgeTableModel::EdgeTableModel(TMainForm* form, QObject* parent)
    : QAbstractTableModel(parent), form_(form) {}

int EdgeTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(edges_.size());
}

int EdgeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant EdgeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= edges_.size()) return {};
    const auto [u, v] = edges_[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // Named vertices show their names after their numbers; editing takes the number.
        if (index.column() < 2) {
            const std::uint16_t end = index.column() == 0 ? u : v;
            if (role == Qt::EditRole || form_->VertexNames().size() < end) return end;
            return QString("%1  %2").arg(end).arg(VertexLabel(*form_, end));
        }
        const auto p = form_->EdgeReliability(u, v);
        if (!p) return role == Qt::EditRole ? QString() : QStringLiteral("none");
        return QString::fromStdString(rel::FormatGeneral(*p, form_->DecimalSeparator()));
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() < 2) return VertexLabel(*form_, index.column() == 0 ? u : v);
        if (!form_->EdgeReliability(u, v))
            return QStringLiteral("This edge has no reliability yet: type one.");
        return form_->HasPerEdge() ? QStringLiteral("The reliability of this edge.")
                                   : QStringLiteral("The reliability of every edge; typing "
                                                    "one here gives each edge its own.");
    }
    if (role == Qt::ForegroundRole && index.column() == 2 && !form_->HasPerEdge())
        return QColor(Qt::darkGray);
    if (role == Qt::TextAlignmentRole)
        return int(
            (index.column() < 2 && !form_->VertexNames().empty() ? Qt::AlignLeft : Qt::AlignRight) |
            Qt::AlignVCenter);
    return {};
}

QVariant EdgeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* titles[] = {"u", "v", "p"};
    return section >= 0 && section < 3 ? QString(titles[section]) : QString();
}

Qt::ItemFlags EdgeTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!form_->IsRunning()) flags |= Qt::ItemIsEditable;
    return flags;
}

bool EdgeTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || form_->IsRunning()) return false;
    const std::size_t row = std::size_t(index.row());
    if (row >= edges_.size()) return false;
    const QString text = value.toString().trimmed();
    const auto [u, v] = edges_[row];
    if (index.column() == 2) {
        double p = 0;
        try {
            // The form's separator, or a point.
            std::string token = text.toStdString();
            if (form_->DecimalSeparator() != '.')
                std::replace(token.begin(), token.end(), '.', form_->DecimalSeparator());
            p = rel::ParseFloat(token, form_->DecimalSeparator());
        } catch (const rel::ConversionError& e) {
            emit Note(QString::fromStdString(e.what()));
            return false;
        }
        if (!(p >= 0.0 && p <= 1.0)) {
            emit Note("The reliability " + text + " is outside [0, 1].");
            return false;
        }
        // The first own value gives every edge its own, starting from the common one.
        TMainForm::EdgeReliabilities values = form_->PerEdge();
        if (!form_->HasPerEdge())
            for (const auto& [a, b] : edges_)
                if (auto common = form_->EdgeReliability(a, b)) values[{a, b}] = *common;
        values[TMainForm::KeyOf(u, v)] = p;
        form_->SetPerEdge(std::move(values));
        emit Note({});
        return true;
    }
    bool ok = false;
    const uint end = text.toUInt(&ok);
    if (!ok || end < 1 || end > 65535) {
        emit Note("'" + text + "' is not a vertex number from 1 to 65535.");
        return false;
    }
    auto edge = edges_[row];
    (index.column() == 0 ? edge.first : edge.second) = std::uint16_t(end);
    if (edge.first == edge.second) {
        emit Note(QString("The edge %1-%2 would be a loop.").arg(edge.first).arg(edge.second));
        return false;
    }
    const auto key = TMainForm::KeyOf(edge.first, edge.second);
    for (std::size_t other = 0; other < edges_.size(); ++other)
        if (other != row && TMainForm::KeyOf(edges_[other].first, edges_[other].second) == key) {
            emit Note(QString("The edge %1-%2 is already row %3.")
                          .arg(key.first)
                          .arg(key.second)
                          .arg(other + 1));
            return false;
        }
    // An edge's own value moves with it.
    if (form_->HasPerEdge()) {
        TMainForm::EdgeReliabilities values = form_->PerEdge();
        if (auto found = values.find(TMainForm::KeyOf(u, v)); found != values.end()) {
            const double p = found->second;
            values.erase(found);
            values[key] = p;
            form_->SetPerEdge(std::move(values));
        }
    }
    edges_[row] = edge;
    WriteBack(std::max<std::size_t>(vertices_, key.second));
    emit dataChanged(index, index);
    emit Note({});
    return true;
}

void EdgeTableModel::SetGraph(const rel::Graph& G) {
    beginResetModel();
    edges_.clear();
    for (const rel::WeightedEdge& e : rel::GraphEdges(G)) edges_.push_back({e.u, e.v});
    vertices_ = G.KAO.size() - 1;
    endResetModel();
}

void EdgeTableModel::RefreshReliabilities() {
    if (!edges_.empty()) emit dataChanged(index(0, 2), index(int(edges_.size()) - 1, 2));
}

bool EdgeTableModel::AddEdge() {
    if (2 * (edges_.size() + 1) > rel::MaxFOEntries) return false;
    std::set<std::pair<std::uint16_t, std::uint16_t>> present;
    for (const auto& [a, b] : edges_) present.insert(TMainForm::KeyOf(a, b));
    // The first pair not yet joined; with every pair joined, a new vertex.
    for (std::size_t u = 1; u <= vertices_ + 1 && u <= 65535; ++u)
        for (std::size_t v = u + 1; v <= vertices_ + 1 && v <= 65535; ++v)
            if (!present.contains({std::uint16_t(u), std::uint16_t(v)})) {
                beginInsertRows({}, int(edges_.size()), int(edges_.size()));
                edges_.push_back({std::uint16_t(u), std::uint16_t(v)});
                endInsertRows();
                WriteBack(std::max(vertices_, v));
                return true;
            }
    return false;
}

void EdgeTableModel::RemoveEdge(int row) {
    if (row < 0 || std::size_t(row) >= edges_.size()) return;
    beginRemoveRows({}, row, row);
    edges_.erase(edges_.begin() + row);
    endRemoveRows();
    WriteBack(vertices_);
}

void EdgeTableModel::WriteBack(std::size_t vertices) {
    std::vector<rel::WeightedEdge> edges;
    for (const auto& [a, b] : edges_) edges.push_back({a, b, 0.0});
    vertices_ = vertices;
    ShowGraph(*form_, rel::GraphFromEdges(vertices, edges));
}

// ---------------------------------------------------------------------------------------------

GraphView::GraphView(TMainForm* form, QWidget* parent) : QGraphicsView(parent), form_(form) {
    setObjectName("GraphView");
    setScene(new QGraphicsScene(this));
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setToolTip("Wheel: zoom. Drag: move. Left click on a vertex: make it s. Right click: make "
               "it t.");
}

void GraphView::Draw(const rel::Graph& G) {
    graph_ = G;
    scene()->clear();
    positions_.clear();
    const auto layout = rel::GraphLayout(G);
    if (layout.empty()) return;
    // Spread the layout so that neighbours sit some five radii apart.
    double span = 1;
    for (const auto& [x, y] : layout) span = std::max({span, std::abs(x), std::abs(y)});
    const double scale = 40.0 * std::sqrt(double(layout.size())) / span;
    for (const auto& [x, y] : layout) positions_.push_back({x * scale, y * scale});

    for (const rel::WeightedEdge& e : rel::GraphEdges(G)) {
        auto* line = scene()->addLine(QLineF(positions_[e.u - 1], positions_[e.v - 1]));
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
        label->setData(VertexKey, int(v));
    }
    setSceneRect(scene()->itemsBoundingRect().adjusted(-30, -30, 30, 30));
    resetTransform();
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    fitted_ = true;
    Recolour();
}

void GraphView::Recolour() {
    // s and t as the calculation reads them (16-bit syntax); a field it refuses marks nothing.
    auto terminal = [](const QLineEdit* edit) -> uint {
        try {
            return rel::ParseInteger16(edit->text().toStdString());
        } catch (const rel::ConversionError&) {
            return 0;
        }
    };
    const uint s = terminal(form_->Edit29), t = terminal(form_->Edit30);
    for (QGraphicsItem* item : scene()->items()) {
        if (auto* disc = qgraphicsitem_cast<QGraphicsEllipseItem*>(item)) {
            const uint v = disc->data(VertexKey).toUInt();
            const QColor fill = v == s   ? QColor(40, 160, 70)
                                : v == t ? QColor(210, 80, 40)
                                         : QColor(250, 250, 250);
            disc->setBrush(fill);
            disc->setPen(QPen(QColor(60, 60, 60), v == s || v == t ? 2.5 : 1.2));
        } else if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item)) {
            const auto u = std::uint16_t(line->data(1).toUInt()),
                       v = std::uint16_t(line->data(2).toUInt());
            const auto p = form_->EdgeReliability(u, v);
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
    const double steps = event->angleDelta().y() / 120.0;
    const double factor = std::pow(1.2, steps);
    // Not beyond a vertex filling the view, nor a drawing smaller than a stamp.
    const double zoom = transform().m11() * factor;
    if (zoom > 20 || zoom < 0.02) return;
    scale(factor, factor);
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
        if (form_->IsRunning()) return;
        QLineEdit* field = event->button() == Qt::RightButton ? form_->Edit30 : form_->Edit29;
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
            field->setText(QString::number(v));
            Recolour();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------

GraphPanel::GraphPanel(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("GraphPanel");
    setMinimumWidth(380);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("GraphTabs");

    auto* edgesPage = new QWidget;
    table_ = new QTableView;
    table_->setObjectName("EdgeTable");
    model_ = new EdgeTableModel(form, this);
    table_->setModel(model_);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* add = new QPushButton("Add edge");
    add->setObjectName("AddEdge");
    auto* remove = new QPushButton("Remove edge");
    remove->setObjectName("RemoveEdge");
    oneReliability_ = new QPushButton("One reliability for every edge");
    oneReliability_->setObjectName("OneReliability");
    oneReliability_->setToolTip("Forget the edges' own reliabilities and use the Edge "
                                "reliability field for every edge.");
    note_ = new QLabel;
    note_->setObjectName("EdgeNote");
    note_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* edgesLayout = new QVBoxLayout(edgesPage);
    edgesLayout->addWidget(table_);
    edgesLayout->addLayout(buttons);
    edgesLayout->addWidget(oneReliability_);
    edgesLayout->addWidget(note_);
    tabs_->addTab(edgesPage, "Edges");

    drawingStack_ = new QStackedWidget;
    view_ = new GraphView(form);
    notice_ = new QLabel;
    notice_->setObjectName("DrawingNotice");
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    drawingStack_->addWidget(view_);
    drawingStack_->addWidget(notice_);
    tabs_->addTab(drawingStack_, "Drawing");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs_);

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(250);
    connect(settle_, &QTimer::timeout, this, &GraphPanel::Refresh);
    for (QLineEdit* field : {form->EditKAO, form->EditFO})
        connect(field, &QLineEdit::textChanged, settle_, qOverload<>(&QTimer::start));
    connect(form, &TMainForm::ReliabilitiesChanged, this, [this] {
        model_->RefreshReliabilities();
        oneReliability_->setEnabled(form_->HasPerEdge());
        view_->Recolour();
    });
    connect(form->PEdit, &QLineEdit::textChanged, this, [this] {
        model_->RefreshReliabilities();
        view_->Recolour();
    });
    for (QLineEdit* field : {form->Edit29, form->Edit30})
        connect(field, &QLineEdit::textChanged, view_, &GraphView::Recolour);
    connect(model_, &EdgeTableModel::Note, note_, &QLabel::setText);
    connect(add, &QPushButton::clicked, this, [this] {
        if (model_->AddEdge()) {
            Refresh();
            table_->scrollToBottom();
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const QModelIndex current = table_->currentIndex();
        if (current.isValid()) {
            model_->RemoveEdge(current.row());
            Refresh();
        }
    });
    connect(oneReliability_, &QPushButton::clicked, form, &TMainForm::UseOneReliability);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { RefreshDrawing(); });
    connect(form, &TMainForm::RunningChanged, this, [add, remove, this](bool running) {
        add->setEnabled(!running);
        remove->setEnabled(!running);
        oneReliability_->setEnabled(!running && form_->HasPerEdge());
    });
    oneReliability_->setEnabled(false);
    Refresh();
}

bool GraphPanel::DrawingShown() const {
    return drawingStack_->currentWidget() == view_ && !view_->scene()->items().isEmpty();
}

void GraphPanel::Refresh() {
    settle_->stop();
    QString problem;
    const auto G = FieldsGraph(*form_, &problem);
    graphValid_ = G.has_value();
    if (G) {
        graph_ = *G;
        model_->SetGraph(graph_);
        note_->setText({});
    } else {
        graph_ = {};
        model_->SetGraph(rel::Graph{{0}, {}, {}});
        note_->setText(problem);
    }
    drawingStale_ = true;
    RefreshDrawing();
}

void GraphPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RefreshDrawing();
}

void GraphPanel::RefreshDrawing() {
    // The layout is only worth its time when the drawing is in sight.
    if (!drawingStale_ || !isVisible() || tabs_->currentWidget() != drawingStack_) return;
    drawingStale_ = false;
    const std::size_t edges = graph_.FO.size() / 2;
    if (!graphValid_) {
        notice_->setText(note_->text());
        drawingStack_->setCurrentWidget(notice_);
    } else if (edges > MaxDrawnEdges) {
        notice_->setText(QString("The graph has %1 edges: too many to draw (at most %2).")
                             .arg(QLocale().toString(qulonglong(edges)),
                                  QLocale().toString(qulonglong(MaxDrawnEdges))));
        drawingStack_->setCurrentWidget(notice_);
    } else if (graph_.KAO.size() - 1 > MaxDrawnVertices) {
        // The layout runs on this thread: thousands of vertices would freeze the window.
        notice_->setText(QString("The graph has %1 vertices: too many to draw (at most %2).")
                             .arg(QLocale().toString(qulonglong(graph_.KAO.size() - 1)),
                                  QLocale().toString(qulonglong(MaxDrawnVertices))));
        drawingStack_->setCurrentWidget(notice_);
    } else {
        view_->Draw(graph_);
        drawingStack_->setCurrentWidget(view_);
    }
}
