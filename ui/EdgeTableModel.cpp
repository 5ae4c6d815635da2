/*
 * Serves the edges of a graph to a table view and turns edits of its cells into changes of the
 * form. The rows are a local list of vertex pairs with a vertex count beside it; names,
 * reliabilities and importances are looked up in the form whenever a cell is asked for. Changing
 * an end, adding a row or removing one alters that list and then rebuilds the form's graph from
 * the whole of it, while a new p goes to the form alone. SetGraph is the way back: it replaces the
 * list with the edges of a given graph.
 */
#include "ui/EdgeTableModel.h"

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

#include <cmath>
#include <set>

EdgeTableModel::EdgeTableModel(TMainForm* form, QObject* parent)
    : QAbstractTableModel(parent), form_(form) {}

// The table is flat: a valid parent is a cell, and cells have no rows beneath them.
int EdgeTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(edges_.size());
}

int EdgeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant EdgeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= edges_.size()) return {};
    const auto [u, v] = edges_[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // Named vertices show their names after their numbers; editing takes the number.
        if (index.column() < 2) {
            const std::uint16_t end = index.column() == 0 ? u : v;
            // Vertices count from 1 and names from 0, so vertex 5 reads names[4]. The size is
            // tested first because the list of names may be shorter than the vertex numbers in the
            // rows.
            if (role == Qt::EditRole || form_->VertexNames().size() < end ||
                form_->VertexNames()[end - 1].empty())
                return end;
            return QString("%1  %2").arg(end).arg(VertexLabel(*form_, end));
        }
        if (index.column() == 3) {
            // The criticality, in scientific form: it spans many orders of magnitude.
            const rel::EdgeImportance* importance = form_->ImportanceOf(u, v);
            // The cell stays blank as long as the form holds no importance for this edge.
            if (!importance) return QString();
            return QString::fromStdString(
                rel::FormatScientific(importance->criticality, form_->DecimalSeparator()));
        }
        const auto p = form_->EdgeReliability(u, v);
        // An edge without a value shows "none", but its editor opens empty, so the word never has
        // to be deleted before typing a number.
        if (!p) return role == Qt::EditRole ? QString() : QStringLiteral("none");
        return QString::fromStdString(rel::FormatGeneral(*p, form_->DecimalSeparator()));
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() < 2) return VertexLabel(*form_, index.column() == 0 ? u : v);
        if (index.column() == 3) {
            const rel::EdgeImportance* importance = form_->ImportanceOf(u, v);
            if (!importance)
                return QStringLiteral("Press \"Link importance\" to see how much this edge "
                                      "matters for the query.");
            const char separator = form_->DecimalSeparator();
            auto show = [separator](double x) {
                return QString::fromStdString(rel::FormatScientific(x, separator));
            };
            return QString("Criticality %1: the chance that this edge is down when the query "
                           "fails, and the query would not have failed with it up.\n"
                           "Birnbaum importance R(p = 1) - R(p = 0): %2\n"
                           "Gain if it never failed, R(p = 1) - R: %3")
                .arg(show(importance->criticality), show(importance->birnbaum),
                     show(importance->gain));
        }
        if (!form_->EdgeReliability(u, v))
            return QStringLiteral("This edge has no reliability yet: type one.");
        return form_->HasPerEdge() ? QStringLiteral("The reliability of this edge.")
                                   : QStringLiteral("The reliability of every edge; typing "
                                                    "one here gives each edge its own.");
    }
    // Grey marks a p that comes from the common field; once the edges have their own values the
    // view's default colour returns.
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
    // Rows are numbered from 1, the numbering setData also uses when it names the row of a
    // duplicate edge.
    if (orientation == Qt::Vertical) return section + 1;
    static const char* titles[] = {"u", "v", "p", "criticality"};
    return section >= 0 && section < 4 ? QString(titles[section]) : QString();
}

Qt::ItemFlags EdgeTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Criticality, column 3, is a result and stays read only. The other columns are locked during
    // a calculation; setData tests this again, since an editor opened before the start can still
    // hand in its text.
    if (!form_->IsRunning() && index.column() < 3) flags |= Qt::ItemIsEditable;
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
            // With a comma as the separator, a typed 0.95 becomes 0,95 before parsing, so either
            // spelling is read.
            if (form_->DecimalSeparator() != '.')
                std::replace(token.begin(), token.end(), '.', form_->DecimalSeparator());
            p = rel::ParseFloat(token, form_->DecimalSeparator());
        } catch (const rel::ConversionError& e) {
            emit Note(QString::fromStdString(e.what()));
            return false;
        }
        // The range is tested in negated form so that NaN, which fails both comparisons, is
        // refused too.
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
        // An empty note clears the refusal of an earlier attempt.
        emit Note({});
        return true;
    }
    bool ok = false;
    // The conversion fails on empty text, negative numbers and names, so an end is entered by
    // number only. The upper limit is the largest value a 16-bit end can hold.
    const uint end = text.toUInt(&ok);
    if (!ok || end < 1 || end > 65535) {
        emit Note("'" + text + "' is not a vertex number from 1 to 65535.");
        return false;
    }
    // The change is made on a copy: the row itself stays as it was until the loop and duplicate
    // tests have passed.
    auto edge = edges_[row];
    (index.column() == 0 ? edge.first : edge.second) = std::uint16_t(end);
    if (edge.first == edge.second) {
        emit Note(QString("The edge %1-%2 would be a loop.").arg(edge.first).arg(edge.second));
        return false;
    }
    const auto key = TMainForm::KeyOf(edge.first, edge.second);
    // The row being edited is left out, or retyping the number it already has would be reported as
    // a duplicate of itself.
    for (std::size_t other = 0; other < edges_.size(); ++other)
        if (other != row && TMainForm::KeyOf(edges_[other].first, edges_[other].second) == key) {
            emit Note(QString("The edge %1-%2 is already row %3.")
                          .arg(key.first)
                          .arg(key.second)
                          .arg(other + 1));
            return false;
        }
    // An edge's links move with it.
    if (TMainForm::EdgeLinks links = form_->Links(); links.contains(TMainForm::KeyOf(u, v))) {
        links[key] = links[TMainForm::KeyOf(u, v)];
        links.erase(TMainForm::KeyOf(u, v));
        form_->SetLinks(std::move(links));
    }
    // An edge's own value moves with it.
    if (form_->HasPerEdge()) {
        TMainForm::EdgeReliabilities values = form_->PerEdge();
        if (auto found = values.find(TMainForm::KeyOf(u, v)); found != values.end()) {
            // The value is copied out first because erasing the entry invalidates found. Erasing
            // before storing also keeps the value when the old and the new key are the same.
            const double p = found->second;
            values.erase(found);
            values[key] = p;
            form_->SetPerEdge(std::move(values));
        }
    }
    edges_[row] = edge;
    // The vertex count can grow here but not shrink: with 6 vertices, changing an end to 9 gives
    // 9, and 7 and 8 exist without edges. The row is stored first because WriteBack reads the
    // list.
    WriteBack(std::max<std::size_t>(vertices_, key.second));
    emit dataChanged(index, index);
    emit Note({});
    return true;
}

void EdgeTableModel::SetGraph(const rel::Graph& G) {
    // The list may change only between the begin and end calls, which make attached views drop
    // their old indexes.
    beginResetModel();
    edges_.clear();
    for (const rel::WeightedEdge& e : rel::GraphEdges(G)) edges_.push_back({e.u, e.v});
    // KAO has one entry more than there are vertices, so it must not be empty here: a graph
    // without vertices is passed as KAO = {0}, which gives 0.
    vertices_ = G.KAO.size() - 1;
    endResetModel();
}

void EdgeTableModel::RefreshReliabilities() {
    // With no rows the last index would be row -1, so nothing is announced.
    if (!edges_.empty()) emit dataChanged(index(0, 2), index(int(edges_.size()) - 1, 3));
}

bool EdgeTableModel::AddEdge() {
    // Each edge takes two entries in FO, so the edge about to be added is counted in before the
    // limit is tested.
    if (2 * (edges_.size() + 1) > rel::MaxFOEntries) return false;
    std::set<std::pair<std::uint16_t, std::uint16_t>> present;
    for (const auto& [a, b] : edges_) present.insert(TMainForm::KeyOf(a, b));
    // The first pair not yet joined; with every pair joined, a new vertex.
    for (std::size_t u = 1; u <= vertices_ + 1 && u <= 65535; ++u)
        for (std::size_t v = u + 1; v <= vertices_ + 1 && v <= 65535; ++v)
            if (!present.contains({std::uint16_t(u), std::uint16_t(v)})) {
                // The new row goes to the end, so the first and last inserted positions both equal
                // the old size.
                beginInsertRows({}, int(edges_.size()), int(edges_.size()));
                edges_.push_back({std::uint16_t(u), std::uint16_t(v)});
                endInsertRows();
                // When v lies above the present count, the edge brings in a new vertex and the
                // count rises to v.
                WriteBack(std::max(vertices_, v));
                return true;
            }
    return false;
}

void EdgeTableModel::RemoveEdge(int row) {
    if (row < 0 || std::size_t(row) >= edges_.size()) return;
    // Its links go with it: an edge added later between the same two vertices is one link.
    const auto [u, v] = edges_[std::size_t(row)];
    // erase returns how many entries went, so the form's links are set again only when this edge
    // had some.
    if (TMainForm::EdgeLinks links = form_->Links(); links.erase(TMainForm::KeyOf(u, v)))
        form_->SetLinks(std::move(links));
    beginRemoveRows({}, row, row);
    edges_.erase(edges_.begin() + row);
    endRemoveRows();
    // The vertex count is kept, so a vertex that loses its last edge stays in the graph, isolated.
    WriteBack(vertices_);
}

// Rebuilds the complete graph from the rows on every call; nothing is patched in place. The count
// passed in must be no smaller than the largest end in the rows.
void EdgeTableModel::WriteBack(std::size_t vertices) {
    std::vector<rel::WeightedEdge> edges;
    // The 0.0 carries no information: this table reads reliabilities from the form and never from
    // the graph it writes.
    for (const auto& [a, b] : edges_) edges.push_back({a, b, 0.0});
    vertices_ = vertices;
    ShowGraph(*form_, rel::GraphFromEdges(vertices, edges));
}

// ---------------------------------------------------------------------------------------------
