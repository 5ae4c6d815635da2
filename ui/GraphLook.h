// How the graph panel shows a graph: vertex labels and the shade of an edge by its reliability.
#pragma once

#include "ui/ReliabilityUnit.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

inline QString VertexLabel(const TMainForm& form, std::uint16_t v) {
    const auto& names = form.VertexNames();
    if (v >= 1 && v <= names.size() && !names[v - 1].empty())
        return QString::fromStdString(names[v - 1]);
    return QString::number(v);
}

// Light grey for an edge that never matters to deep red for one that is down whenever the query
// fails (criticality 1).
inline QColor Heat(double criticality) {
    const double w = std::clamp(criticality, 0.0, 1.0);
    auto mix = [w](int from, int to) { return int(std::lround(from + (to - from) * w)); };
    return QColor(mix(215, 200), mix(215, 20), mix(215, 20));
}

// Light grey for an edge that never works to dark blue for one that always does.
inline QColor Shade(std::optional<double> p) {
    if (!p) return QColor(200, 60, 60);
    const double w = std::clamp(*p, 0.0, 1.0);
    auto mix = [w](int from, int to) { return int(std::lround(from + (to - from) * w)); };
    return QColor(mix(215, 20), mix(215, 60), mix(215, 160));
}