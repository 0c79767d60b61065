// The walk-box tool's shapes on the ground: outlines (rectangles, polygons)
// and the triangles of the ground they leave walkable.
#pragma once

#include <array>
#include <istream>
#include <string>
#include <vector>

namespace Shapes {

struct Point {
    double x = 0, z = 0;
};

// Corners in order, either way round.
using Outline = std::vector<Point>;

// "rect X0 X1 Z0 Z1" or "polygon X Z X Z X Z ..." from the rest of a line.
bool Read(std::istream& words, Outline& outline, std::string& error);

// Letters, digits and "_", not starting with a digit, and no word Lua
// keeps for itself: a Lua name.
bool IsName(const std::string& name);

// Where a point lies against an outline: inside it, on one of its sides
// (closer than a millionth of a unit), or outside.
enum class Where { Outside, Edge, Inside };
Where Locate(const Outline& outline, Point point);

struct Triangulation {
    std::vector<Point> points;
    // Counter-clockwise seen from above (+y up, x right, z ahead).
    std::vector<std::array<int, 3>> triangles;
};

// The ground inside any of the grounds and outside every hole, cut into
// triangles that meet edge to edge (a corner of one never lies on the side
// of another), so that neighbours share their two vertices. Outlines may
// overlap and cross: the ground is cut into slabs across x at every corner
// and crossing, each slab into the trapezoids between the sides that cross
// it, and each walkable trapezoid into triangles between the corners on
// its two ends.
Triangulation Triangulate(const std::vector<Outline>& grounds, const std::vector<Outline>& holes);

} // namespace Shapes
