// The graph panel's table: the edges of the form's graph, editable.
#pragma once

#include "graph/TypesUnit.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <utility>
#include <vector>

class TMainForm;

// The edges of the form's graph, one row each: u, v, the reliability and, once calculated, the
// edge's criticality for the query (read only).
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
    // The p and criticality columns anew, after the form's reliabilities or importances changed.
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
