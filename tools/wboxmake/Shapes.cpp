/*
 * Turns the text of ground shapes into outlines, tests names and points, and cuts the ground into
 * triangles. Read fills an Outline, while Locate and Triangulate take outlines in either direction
 * and share one even-odd test. Triangulate first collects the x of side ends and crossings, then
 * the points on each of those lines, and only then walks the slabs between them, because each step
 * needs the finished lists of the one before. Nothing is kept between calls.
 */
#include "Shapes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

namespace Shapes {

namespace {

// Coordinates closer than this are one (the crossings of sides are worked
// out apart for each side).
constexpr double kSame = 1e-9;

// The sum is signed by the direction of the corners, so Read takes its absolute value. Corners
// (0,0), (2,0), (2,1), (0,1) add 0 + 2 + 2 + 0, which gives 2; the reverse order gives -2.
double Area(const Outline& outline)
{
    double twice = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % outline.size()];
        twice += a.x * b.z - b.x * a.z;
    }
    return twice / 2;
}

// A side of an outline, its ends ordered by x.
struct Side {
    Point a, b;
    bool Vertical() const { return b.x - a.x < kSame; }
};

double ZAt(const Side& side, double x)
{
    // Beyond its ends a side keeps the end's z, since callers may ask up to kSame outside it. A
    // side with equal x at both ends always returns here or just below, so the division never
    // meets zero.
    if (x <= side.a.x)
        return side.a.z;
    if (x >= side.b.x)
        return side.b.z;
    return side.a.z + (side.b.z - side.a.z) * (x - side.a.x) / (side.b.x - side.a.x);
}

// Even-odd: inside when a ray toward +x crosses the outline an odd number of
// times.
bool Inside(const Outline& outline, double x, double z)
{
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const Point& a = outline[i];
        const Point& b = outline[j];
        // One end counts as above and the other as not above, so a ray through a corner shared by
        // two sides is not counted twice by a passing outline. The first test also rules out b.z
        // == a.z before the division.
        if ((a.z > z) != (b.z > z) && x < a.x + (b.x - a.x) * (z - a.z) / (b.z - a.z))
            inside = !inside;
    }
    return inside;
}

// Sorted values with those closer than kSame merged into the first.
void Merge(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    std::vector<double> merged;
    for (double v : values) {
        // The distance is taken from the last value kept, not the last one seen, so a chain of
        // close values cannot collapse into one: 0, 0.8e-9, 1.6e-9 leaves 0 and 1.6e-9.
        if (merged.empty() || v - merged.back() > kSame)
            merged.push_back(v);
    }
    values.swap(merged);
}

// The index of the value nearest to v.
int Nearest(const std::vector<double>& values, double v)
{
    const auto at = std::lower_bound(values.begin(), values.end(), v);
    size_t i = size_t(at - values.begin());
    // The list must not be empty. For 0 and 4, v = 1 finds index 1 and steps back to 0, while v =
    // 2 is a tie and stays at 1.
    if (i == values.size() || (i > 0 && v - values[i - 1] < values[i] - v))
        --i;
    return int(i);
}

// Where two sides cross inside both, as the x of the crossing.
bool CrossingX(const Side& p, const Side& q, double& x)
{
    const double rx = p.b.x - p.a.x, rz = p.b.z - p.a.z;
    const double sx = q.b.x - q.a.x, sz = q.b.z - q.a.z;
    const double denominator = rx * sz - rz * sx;
    // Parallel sides have no single crossing. Where they overlap, their ends already give
    // Triangulate its lines.
    if (std::fabs(denominator) < 1e-15)
        return false;
    const double t = ((q.a.x - p.a.x) * sz - (q.a.z - p.a.z) * sx) / denominator;
    const double u = ((q.a.x - p.a.x) * rz - (q.a.z - p.a.z) * rx) / denominator;
    // t and u are the fractions along p and q. Touching at an end is left out because that end's x
    // is already a line. Sides (0,0)-(4,4) and (0,4)-(4,0) give t = u = 0.5 and x = 2.
    if (t <= 0 || t >= 1 || u <= 0 || u >= 1)
        return false;
    x = p.a.x + t * rx;
    return true;
}

} // namespace

bool Read(std::istream& words, Outline& outline, std::string& error)
{
    std::string kind;
    words >> kind;
    std::vector<double> numbers;
    for (double v; words >> v;)
        numbers.push_back(v);
    std::string extra;
    // The number loop ends by failing, and without this reset the next read would fail too and
    // leftover words would go unnoticed.
    words.clear();
    if (words >> extra) {
        error = "unexpected \"" + extra + "\"";
        return false;
    }
    for (double v : numbers) {
        if (!std::isfinite(v) || std::fabs(v) > 1e6) {
            error = "a coordinate beyond a million";
            return false;
        }
    }
    outline.clear();
    if (kind == "rect") {
        if (numbers.size() != 4 || !(numbers[0] < numbers[1]) || !(numbers[2] < numbers[3])) {
            error = "rect needs X0 X1 Z0 Z1, X0 below X1 and Z0 below Z1";
            return false;
        }
        outline = {
            {numbers[0], numbers[2]}, {numbers[1], numbers[2]}, {numbers[1], numbers[3]}, {numbers[0], numbers[3]}};
        return true;
    }
    if (kind == "polygon") {
        if (numbers.size() < 6 || numbers.size() % 2 != 0) {
            error = "polygon needs three corners or more, X Z each";
            return false;
        }
        for (size_t i = 0; i < numbers.size(); i += 2)
            outline.push_back({numbers[i], numbers[i + 1]});
        if (std::fabs(Area(outline)) < 1e-6) {
            error = "the polygon has no area";
            return false;
        }
        return true;
    }
    error = "a shape is rect or polygon";
    return false;
}

bool IsName(const std::string& name)
{
    // PlacesScript writes names unquoted as table keys, where these words would not parse.
    static const char* const kReserved[] = {"and", "break", "do", "else", "elseif", "end", "false",
                                            "for", "function", "if", "in", "local", "nil", "not",
                                            "or", "repeat", "return", "then", "true", "until", "while"};
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char* word : kReserved) {
        if (name == word)
            return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

Where Locate(const Outline& outline, Point point)
{
    constexpr double kEdge = 1e-6;
    for (size_t i = 0; i < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % outline.size()];
        const double dx = b.x - a.x, dz = b.z - a.z;
        const double squared = dx * dx + dz * dz;
        // t is the nearest point of the side as a fraction of its length, held to its ends. A
        // repeated corner has no length, so t = 0 measures to the corner itself.
        const double t =
            squared > 0 ? std::clamp(((point.x - a.x) * dx + (point.z - a.z) * dz) / squared, 0.0, 1.0) : 0.0;
        if (std::hypot(point.x - (a.x + t * dx), point.z - (a.z + t * dz)) < kEdge)
            return Where::Edge;
    }
    return Inside(outline, point.x, point.z) ? Where::Inside : Where::Outside;
}

Triangulation Triangulate(const std::vector<Outline>& grounds, const std::vector<Outline>& holes)
{
    std::vector<Side> sides;
    std::vector<double> lines;
    for (const std::vector<Outline>* set : {&grounds, &holes}) {
        for (const Outline& outline : *set) {
            for (size_t i = 0; i < outline.size(); ++i) {
                Point a = outline[i], b = outline[(i + 1) % outline.size()];
                // A side this short has no usable direction.
                if (std::hypot(b.x - a.x, b.z - a.z) < kSame)
                    continue;
                // ZAt, Vertical and the slab test rely on a being the end with the smaller x.
                if (b.x < a.x || (b.x == a.x && b.z < a.z))
                    std::swap(a, b);
                sides.push_back({a, b});
                lines.push_back(a.x);
                lines.push_back(b.x);
            }
        }
    }
    for (size_t i = 0; i < sides.size(); ++i) {
        for (size_t j = i + 1; j < sides.size(); ++j) {
            double x;
            if (CrossingX(sides[i], sides[j], x))
                lines.push_back(x);
        }
    }
    Merge(lines);

    // The points on each line: where every side that reaches it meets it.
    std::vector<std::vector<double>> onLine(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const Side& side : sides) {
            if (side.a.x - kSame > lines[i] || side.b.x + kSame < lines[i])
                continue;
            if (side.Vertical()) {
                // A vertical side bounds no trapezoid from below or above, but its ends must still
                // become corners on this line.
                onLine[i].push_back(side.a.z);
                onLine[i].push_back(side.b.z);
            } else {
                onLine[i].push_back(ZAt(side, lines[i]));
            }
        }
        Merge(onLine[i]);
    }

    Triangulation out;
    std::map<std::pair<int, int>, int> numbered;
    auto vertex = [&](int line, int index) {
        // The key is the place in the lists, not the coordinates, so the slabs on both sides of a
        // line get the same vertex number. The candidate number is used only when the key is new.
        const auto [at, added] = numbered.emplace(std::make_pair(line, index), int(out.points.size()));
        if (added)
            out.points.push_back({lines[size_t(line)], onLine[size_t(line)][size_t(index)]});
        return at->second;
    };
    auto triangle = [&](int a, int b, int c) {
        const Point& p = out.points[size_t(a)];
        const Point& q = out.points[size_t(b)];
        const Point& r = out.points[size_t(c)];
        // Up is +y: counter-clockwise seen from above when (q - p) x (r - p)
        // points up.
        const double up = (q.z - p.z) * (r.x - p.x) - (q.x - p.x) * (r.z - p.z);
        // Callers may pass corners in either order. For (0,0), (1,0), (0,1) up is -1, so the last
        // two are swapped.
        if (up > 0)
            out.triangles.push_back({a, b, c});
        else
            out.triangles.push_back({a, c, b});
    };

    for (size_t slab = 0; slab + 1 < lines.size(); ++slab) {
        const double x0 = lines[slab], x1 = lines[slab + 1], middle = (x0 + x1) / 2;
        std::vector<const Side*> across;
        for (const Side& side : sides) {
            if (!side.Vertical() && side.a.x <= x0 + kSame && side.b.x >= x1 - kSame)
                across.push_back(&side);
        }
        // Sides do not cross within a slab, as each crossing is itself a line, so their order at
        // the middle holds across it.
        std::sort(across.begin(), across.end(),
                  [&](const Side* p, const Side* q) { return ZAt(*p, middle) < ZAt(*q, middle); });
        for (size_t k = 0; k + 1 < across.size(); ++k) {
            const Side& low = *across[k];
            const Side& high = *across[k + 1];
            const double z = (ZAt(low, middle) + ZAt(high, middle)) / 2;
            // Sides that coincide, such as the common edge of two grounds, enclose nothing between
            // them.
            if (ZAt(high, middle) - ZAt(low, middle) < kSame)
                continue;
            // No side runs between low and high, so one probe point decides for the whole
            // trapezoid. A hole wins over any number of grounds.
            const bool ground = std::any_of(grounds.begin(), grounds.end(),
                                            [&](const Outline& o) { return Inside(o, middle, z); });
            const bool hole =
                std::any_of(holes.begin(), holes.end(), [&](const Outline& o) { return Inside(o, middle, z); });
            if (!ground || hole)
                continue;
            // The trapezoid's corners on its two ends, bottom to top, and
            // the triangles between them: each has two corners on one end,
            // the next one up taken from the end where the new side is
            // shorter.
            std::vector<int> left, right;
            // Heights are snapped to the line's list, and points between the two corners are taken
            // along, so a corner of the neighbouring slab becomes a vertex here too. Where low and
            // high meet, both indices are equal and that end has one vertex.
            const int l0 = Nearest(onLine[slab], ZAt(low, x0)), l1 = Nearest(onLine[slab], ZAt(high, x0));
            const int r0 = Nearest(onLine[slab + 1], ZAt(low, x1)), r1 = Nearest(onLine[slab + 1], ZAt(high, x1));
            for (int i = l0; i <= l1; ++i)
                left.push_back(vertex(int(slab), i));
            for (int i = r0; i <= r1; ++i)
                right.push_back(vertex(int(slab + 1), i));
            auto length = [&](int a, int b) {
                const Point& p = out.points[size_t(a)];
                const Point& q = out.points[size_t(b)];
                return std::hypot(p.x - q.x, p.z - q.z);
            };
            size_t i = 0, j = 0;
            // Each pass moves up one step on one end, so ends of 2 and 4 vertices give 1 + 3
            // triangles. When one end is used up the other supplies the rest, and equal lengths go
            // to the left.
            while (i + 1 < left.size() || j + 1 < right.size()) {
                if (i + 1 < left.size() &&
                    (j + 1 == right.size() || length(left[i + 1], right[j]) <= length(left[i], right[j + 1]))) {
                    triangle(left[i], left[i + 1], right[j]);
                    ++i;
                } else {
                    triangle(left[i], right[j + 1], right[j]);
                    ++j;
                }
            }
        }
    }
    return out;
}

} // namespace Shapes
