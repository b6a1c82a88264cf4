#include "movie/movie_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "companions/picture_image.h"
#include "companions/poster.h"
#include "platform/common/text_helpers.h"

namespace {

std::string name_of(const std::string& path) { return upper_case(stem_part(path)); }

bool has_area(const PictureTrailer& t) {
    return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.xside) &&
           std::isfinite(t.yside) && t.xside > 0 && t.yside > 0;
}

bool same_kind(const PictureTrailer& a, const PictureTrailer& b) {
    if ((a.julia != 0) != (b.julia != 0)) return false;
    return a.julia == 0 || (a.seed_x == b.seed_x && a.seed_y == b.seed_y);
}

double centre(double low, double side) { return low + side / 2; }

}  // namespace

bool read_chain(const std::string& picture_path, const std::string& from_path, Chain* chain,
                std::string* error, int* status) {
    chain->pictures.clear();
    chain->notes.clear();
    ChainPicture last{name_of(picture_path), picture_path, {}};
    *status = 1;
    if (!read_picture_trailer(picture_path, &last.trailer, error)) return false;
    if (!has_area(last.trailer)) {
        *error = picture_path + ": the picture's region is empty or reversed";
        return false;
    }
    const std::string folder = folder_prefix(picture_path);
    std::vector<ChainPicture> walk = {last};
    std::set<std::string> met = {last.name};
    std::string parent = trailer_parent(last.trailer);
    // The whole chain, however long: it ends at the first of its line, at a
    // picture that cannot start the flight, or where it comes back to a
    // picture already on it.
    while (!parent.empty()) {
        const std::string upper = upper_case(parent);
        // A picture that is its own parent is the first of its line.
        if (parent == walk.back().name || upper == walk.back().name) break;
        std::string why;
        if (met.count(upper) != 0) {
            why = walk.back().name + "'s parent " + upper +
                  " is already on the chain (the parents go round in a circle)";
        } else if (is_picture_name(parent.c_str()) == 0) {
            why = "the parent name " + parent + " is no picture name";
        }
        ChainPicture older{upper, folder + parent, {}};
        // A failed read leaves the reader's own reason in why.
        if (why.empty() && read_picture_trailer(older.path, &older.trailer, &why)) {
            if (!has_area(older.trailer))
                why = older.path + ": the picture's region is empty or reversed";
            else if (!same_kind(older.trailer, last.trailer))
                why = upper + " is of another kind or seed than " + last.name;
        }
        if (!why.empty()) {
            chain->notes.push_back(why + "; the flight starts at " + walk.back().name);
            break;
        }
        parent = trailer_parent(older.trailer);
        met.insert(upper);
        walk.push_back(older);
    }
    std::reverse(walk.begin(), walk.end());
    if (!from_path.empty()) {
        const std::string from = name_of(from_path);
        auto at = std::find_if(walk.begin(), walk.end(),
                               [&](const ChainPicture& p) { return p.name == from; });
        if (at == walk.end()) {
            *status = 2;
            *error = from + " is not on the chain of " + last.name;
            return false;
        }
        walk.erase(walk.begin(), at);
    }
    chain->pictures = walk;
    return true;
}

std::string chain_fields(const Chain& chain) {
    // Exact: hexadecimal doubles, so a region moved by one unit in the last
    // place is another flight.
    std::string text;
    char line[400];
    for (const ChainPicture& p : chain.pictures) {
        const PictureTrailer& t = p.trailer;
        const bool julia = t.julia != 0;
        std::snprintf(line, sizeof line, "%s %a %a %a %a count %d bands %d julia %d %a %a\n",
                      p.name.c_str(), t.x, t.y, t.xside, t.yside, t.count, t.bands != 0 ? 1 : 0,
                      julia ? 1 : 0, julia ? t.seed_x : 0.0, julia ? t.seed_y : 0.0);
        text += line;
    }
    return text;
}

Region fit_region(const Region& r, int width, int height) {
    // The poster's own shape rule, so a frame of a picture's region is the
    // poster of that picture at the same size.
    Region out = r;
    keep_region_shape(&out.x, &out.y, &out.xside, &out.yside, width - 1, height - 1);
    return out;
}

Flight plan_flight(const std::vector<Region>& keys, const std::vector<int16_t>& counts) {
    Flight f;
    f.keys = keys;
    f.counts = counts;
    f.starts.assign(keys.size(), 0.0);
    std::vector<double> weight;
    for (size_t k = 0; k + 1 < keys.size(); ++k) {
        const Region& a = keys[k];
        const Region& b = keys[k + 1];
        double w = std::fabs(std::log(b.xside / a.xside));
        if (!(w >= 1e-9)) {
            const double dx = centre(b.x, b.xside) - centre(a.x, a.xside);
            const double dy = centre(b.y, b.yside) - centre(a.y, a.yside);
            w = std::hypot(dx, dy) / a.xside;
        }
        weight.push_back(std::isfinite(w) ? w : 0.0);
    }
    double total = 0;
    for (double w : weight) total += w;
    // Pictures of one region all over: every step the same share.
    if (!(total > 0)) std::fill(weight.begin(), weight.end(), 1.0);
    total = 0;
    for (size_t k = 0; k < weight.size(); ++k) {
        total += weight[k];
        f.starts[k + 1] = total;
    }
    f.total = total;
    return f;
}

namespace {

struct Point {
    double x, y;
};

// The centre at flight position `at` on the zoom of step k (from key k to
// key k + 1), continued beyond the step where at lies outside it.
Point step_centre(const Flight& f, size_t k, double at) {
    const Region& a = f.keys[k];
    const Region& b = f.keys[k + 1];
    const double span = f.starts[k + 1] - f.starts[k];
    const double u = span > 0 ? (at - f.starts[k]) / span : 1.0;
    const double ratio = b.xside / a.xside;
    // The share of the way the centre has gone: 1 - r^u over 1 - r for a
    // zoom about a fixed point, the plain share u for a pan.
    const double share = std::fabs(1 - ratio) > 1e-12 ? (1 - std::pow(ratio, u)) / (1 - ratio) : u;
    return {centre(a.x, a.xside) + (centre(b.x, b.xside) - centre(a.x, a.xside)) * share,
            centre(a.y, a.yside) + (centre(b.y, b.yside) - centre(a.y, a.yside)) * share};
}

// Around key j (between two steps) the centre passes from one step's path to
// the next over this half-width of flight, so it turns without a jerk.
double turn_half_width(const Flight& f, size_t j) {
    return 0.25 * std::min(f.starts[j] - f.starts[j - 1], f.starts[j + 1] - f.starts[j]);
}

}  // namespace

FrameView flight_frame(const Flight& f, int64_t frame, int64_t frames) {
    const size_t last = f.keys.size() - 1;
    if (frame >= frames - 1 || last == 0) return {f.keys[last], f.counts[last]};
    if (frame <= 0) return {f.keys[0], f.counts[0]};
    const double at = f.total * static_cast<double>(frame) / static_cast<double>(frames - 1);
    size_t k = 0;
    while (k + 1 < last && at >= f.starts[k + 1]) ++k;
    const double span = f.starts[k + 1] - f.starts[k];
    const double u = span > 0 ? std::clamp((at - f.starts[k]) / span, 0.0, 1.0) : 1.0;
    if (u == 0.0) return {f.keys[k], f.counts[k]};
    if (u == 1.0) return {f.keys[k + 1], f.counts[k + 1]};
    const Region& a = f.keys[k];
    const Region& b = f.keys[k + 1];
    const double scale = std::pow(b.xside / a.xside, u);
    Point c = step_centre(f, k, at);
    // Near a key between two steps both paths pass through its centre; a
    // smoothstep between them makes the turn continuous in its speed too.
    for (size_t j : {k, k + 1}) {
        if (j == 0 || j == last) continue;
        const double half = turn_half_width(f, j);
        const double t = half > 0 ? (at - (f.starts[j] - half)) / (2 * half) : -1.0;
        if (t <= 0 || t >= 1) continue;
        const double w = t * t * (3 - 2 * t);
        const Point before = step_centre(f, j - 1, at), after = step_centre(f, j, at);
        c = {before.x + (after.x - before.x) * w, before.y + (after.y - before.y) * w};
    }
    const double cx = c.x, cy = c.y;
    const double xside = a.xside * scale;
    const double yside = a.yside * std::pow(b.yside / a.yside, u);
    const double count = f.counts[k] + (f.counts[k + 1] - f.counts[k]) * u;
    const long rounded = std::clamp(std::lround(count), 1L, 32767L);
    return {{cx - xside / 2, cy - yside / 2, xside, yside}, static_cast<int16_t>(rounded)};
}

std::vector<int64_t> split_groups(const std::vector<double>& costs, int parts) {
    const auto groups = static_cast<int64_t>(costs.size());
    std::vector<double> before(costs.size() + 1, 0.0);  // the cost of groups 0..g-1
    for (size_t g = 0; g < costs.size(); ++g) before[g + 1] = before[g] + std::max(costs[g], 0.0);
    const double total = before.back();
    std::vector<int64_t> starts = {0};
    for (int k = 1; k < parts; ++k) {
        // The boundary nearest to k / parts of the cost, leaving each part
        // before and after it a group of its own.
        const double want = total * k / parts;
        int64_t g = starts.back() + 1;
        for (int64_t h = g + 1; h <= groups - (parts - k); ++h)
            if (std::fabs(before[static_cast<size_t>(h)] - want) <
                std::fabs(before[static_cast<size_t>(g)] - want))
                g = h;
        starts.push_back(g);
    }
    starts.push_back(groups);
    return starts;
}
