// Where to draw the vertices of a graph.
#pragma once

#include "graph/TypesUnit.h"

#include <utility>
#include <vector>

namespace rel {

// Positions of the vertices for a drawing: x and y per vertex (index v - 1), from igraph's
// Kamada-Kawai layout (Fruchterman-Reingold above 500 vertices), seeded so that the same graph
// is always drawn the same way. Throws std::runtime_error when igraph fails.
std::vector<std::pair<double, double>> GraphLayout(const Graph& G);

} // namespace rel
