/*
 * Turns a list of pictures, each able to name the one it was made from, into an HTML page of
 * family trees. build_tree links children to parents by name and breaks cycles; gallery_html then
 * takes the roots from tree_roots and writes each family through add_card, which calls itself for
 * the children. The tree runs parallel to the picture list, one node a picture under the same
 * index, so both must be passed on together and unchanged. Text from the pictures goes through
 * html_escape on its way into the page.
 */
#include "companions/gallery.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "companions/picture_image.h"
#include "companions/picture_png.h"
#include "picture/picture_state.h"
#include "platform/common/text_helpers.h"

namespace {

// The tree keeps picture numbers as int, -1 standing for none.
size_t index(int picture) { return static_cast<size_t>(picture); }

}  // namespace

// Works in passes whose order matters: parents are looked up first, cycles cut next and children
// listed last. Listing children before the cut would leave a loop that add_card follows without
// end. Unreadable pictures keep a node without links so that the indexes still match.
std::vector<TreeNode> build_tree(const std::vector<GalleryPicture>& pictures) {
    const size_t n = pictures.size();
    std::vector<TreeNode> tree(n);
    std::map<std::string, int> by_name;
    // emplace keeps the first entry, so of two readable pictures with one name the earlier gets
    // the children.
    for (size_t i = 0; i < n; ++i)
        if (pictures[i].readable) by_name.emplace(pictures[i].name, static_cast<int>(i));

    for (size_t i = 0; i < n; ++i) {
        if (!pictures[i].readable) continue;
        // Only the parent is put in upper case here, so it is found only if the list already holds
        // the name in upper case.
        const std::string parent = upper_case(trailer_parent(pictures[i].trailer));
        // A picture made from typed coordinates names itself as its parent:
        // it starts a family, it does not close a cycle.
        if (parent.empty() || parent == pictures[i].name) continue;
        const auto found = by_name.find(parent);
        if (found == by_name.end())
            tree[i].mark = TreeMark::parent_missing;
        else
            tree[i].parent = found->second;
    }

    // Follow each chain upward; a chain that meets itself is a cycle, cut
    // at its smallest name so the result does not depend on the order.
    enum { unseen, on_path, settled };
    // on_path marks the chain being climbed now, settled one climbed earlier. Meeting a settled
    // picture ends the climb without a cycle, so each picture is climbed through once.
    std::vector<int> state(n, unseen);
    for (size_t start = 0; start < n; ++start) {
        std::vector<size_t> path;
        int at = static_cast<int>(start);
        while (at >= 0 && state[index(at)] == unseen) {
            state[index(at)] = on_path;
            path.push_back(index(at));
            at = tree[index(at)].parent;
        }
        // The climb ends past a picture without a parent, at a settled one or at one on this same
        // path; only the last is a cycle. If D's parent is B, B's is C and C's is B, the path is
        // D, B, C and the climb comes back to B.
        if (at >= 0 && state[index(at)] == on_path) {
            // The path before this point only leads into the cycle and must not be cut: in the
            // example D keeps its parent, and B, the smaller of B and C, becomes a root.
            const auto first = std::find(path.begin(), path.end(), index(at));
            size_t cut = index(at);
            for (auto it = first; it != path.end(); ++it)
                if (pictures[*it].name < pictures[cut].name) cut = *it;
            tree[cut].parent = -1;
            tree[cut].mark = TreeMark::cycle_broken;
        }
        // Left at on_path, these would look like a cycle to a later chain that reaches them.
        for (size_t member : path) state[member] = settled;
    }

    for (size_t i = 0; i < n; ++i)
        if (tree[i].parent >= 0)
            tree[index(tree[i].parent)].children.push_back(static_cast<int>(i));
    for (TreeNode& node : tree)
        std::sort(node.children.begin(), node.children.end(),
                  [&](int a, int b) { return pictures[index(a)].name < pictures[index(b)].name; });
    return tree;
}

// Takes in readable pictures that name no parent or themselves, whose parent is missing, or that
// were cut from a cycle. As every cycle has been cut, the result is empty only when no picture is
// readable.
std::vector<int> tree_roots(const std::vector<GalleryPicture>& pictures,
                            const std::vector<TreeNode>& tree) {
    std::vector<int> roots;
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].readable && tree[i].parent < 0) roots.push_back(static_cast<int>(i));
    std::sort(roots.begin(), roots.end(),
              [&](int a, int b) { return pictures[index(a)].name < pictures[index(b)].name; });
    return roots;
}

// Makes text fit for element content and for quoted attribute values alike, with plain ASCII as
// the result. Apply it once only: a second pass would escape the ampersands of the first.
std::string html_escape(const std::string& text) {
    std::string out;
    for (const char byte : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
        // character below.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Tabs and line breaks fall here too, so each becomes a replacement character.
                if (c < 0x20 || c == 0x7F) {
                    out += "&#xFFFD;";
                } else if (c >= 0x80) {
                    // The byte's value is used as the code point, E9 giving U+00E9, so the text is
                    // taken as one byte a character.
                    char ref[16];
                    std::snprintf(ref, sizeof ref, "&#x%X;", c);
                    out += ref;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

namespace {

// The connecting lines are borders of empty boxes. Above a card, li::before draws the left half of
// the horizontal line, and li::after the right half with the drop to the card. The outer halves of
// the first and last child are blanked, so the last child's drop moves to its li::before. An only
// child needs just the line from its parent, drawn by ul::before. All this depends on add_card
// nesting the ul directly inside the li.
const char page_style[] = R"(
body { font-family: sans-serif; background: #f4f4f0; color: #222; margin: 24px; }
h1 { font-size: 20px; }
.tree, .tree ul { display: flex; justify-content: center; list-style: none; margin: 0; padding: 0; }
.tree { flex-wrap: wrap; gap: 32px; }
.tree ul { position: relative; padding-top: 24px; }
.tree li { display: flex; flex-direction: column; align-items: center; position: relative;
           padding: 24px 8px 0; }
.tree > li { padding-top: 0; }
.tree li::before, .tree li::after { content: ''; position: absolute; top: 0; right: 50%;
           width: 50%; height: 24px; border-top: 2px solid #888; }
.tree li::after { right: auto; left: 50%; border-left: 2px solid #888; }
.tree > li::before, .tree > li::after { display: none; }
.tree li:only-child::before, .tree li:only-child::after { display: none; }
.tree li:only-child { padding-top: 0; }
.tree li:first-child::before, .tree li:last-child::after { border: 0 none; }
.tree li:last-child::before { border-right: 2px solid #888; }
.tree ul ul::before, .tree li > ul::before { content: ''; position: absolute; top: 0; left: 50%;
           border-left: 2px solid #888; width: 0; height: 24px; }
.card { background: #fff; border: 1px solid #bbb; border-radius: 6px; padding: 8px;
        font-size: 12px; width: 270px; }
.card img { display: block; width: 270px; height: 193px; image-rendering: pixelated; }
.card .name { font-weight: bold; font-size: 15px; margin: 6px 0 4px; }
.card dl { display: grid; grid-template-columns: auto 1fr; gap: 1px 8px; margin: 0; }
.card dt { color: #666; }
.card dd { margin: 0; overflow-wrap: anywhere; }
.card.unfinished { border-style: dashed; }
.card a.file { display: inline-block; margin-top: 6px; }
.mark { margin: 6px 0 0; color: #a30; font-weight: bold; }
.unreadable { margin-top: 32px; }
.others { margin-top: 40px; }
h2 { font-size: 16px; }
/* A phone's width: the tree as an indented list, one card a line. */
@media (max-width: 640px) {
  body { margin: 12px; }
  .tree, .tree ul { display: block; }
  .tree ul { padding: 0 0 0 14px; border-left: 2px solid #888; margin-left: 8px; }
  .tree li { display: block; padding: 12px 0 0; }
  .tree li::before, .tree li::after, .tree ul::before { display: none; }
  .card { width: auto; max-width: 270px; box-sizing: border-box; }
  .card img { width: 100%; height: auto; }
}
)";

// The value is escaped here and must come in raw; the label goes in as it is, so it has to be
// fixed text.
void add_field(std::string* out, const char* label, const std::string& value) {
    *out += "<dt>";
    *out += label;
    *out += "</dt><dd>" + html_escape(value) + "</dd>";
}

// Writes one list item: the card, then a nested list of its descendants. The picture number must
// not be -1, as it is used as an index unchecked. gallery_html starts from roots, and build_tree
// links only readable pictures, so unreadable ones never get a card.
void add_card(std::string* out, const std::vector<GalleryPicture>& pictures,
              const std::vector<TreeNode>& tree, int picture, const std::string& thumb_folder,
              const std::string& full_folder) {
    const size_t i = index(picture);
    const GalleryPicture& p = pictures[i];
    const PictureTrailer& t = p.trailer;
    const bool finished = trailer_finished(t);
    const std::string parent = trailer_parent(t);
    *out += "<li><div class=\"card";
    if (!finished) *out += " unfinished";
    // These two classes have no rule in page_style; what the reader sees comes from the mark
    // paragraphs below.
    if (tree[i].mark == TreeMark::cycle_broken) *out += " cycle";
    if (tree[i].mark == TreeMark::parent_missing) *out += " orphan";
    *out += "\" data-name=\"" + html_escape(p.name) + "\">";
    // An empty full_folder means there is no large image to link to, so the thumbnail stands
    // alone. The closing tag further down hangs on the same test.
    if (!full_folder.empty())
        *out +=
            "<a class=\"full\" href=\"" + html_escape(full_folder + "/" + p.name + ".png") + "\">";
    *out += "<img src=\"" + html_escape(thumb_folder + "/" + p.name + ".png") + "\" alt=\"" +
            html_escape(p.name) + "\" width=\"" + std::to_string(thumbnail_width) + "\" height=\"" +
            std::to_string(thumbnail_height) + "\">";
    if (!full_folder.empty()) *out += "</a>";
    *out += "<div class=\"name\">" + html_escape(p.name) + "</div><dl>";
    add_field(out, "x", shortest_decimal(t.x));
    add_field(out, "y", shortest_decimal(t.y));
    add_field(out, "width", shortest_decimal(t.xside));
    add_field(out, "height", shortest_decimal(t.yside));
    add_field(out, "count", std::to_string(t.count));
    add_field(out, "kind", kind_word(t));
    if (t.julia != 0)
        add_field(out, "seed", shortest_decimal(t.seed_x) + ", " + shortest_decimal(t.seed_y));
    add_field(out, "colouring", colouring_word(t));
    add_field(
        out, "state",
        finished ? std::string("finished") : "unfinished, next row " + std::to_string(t.rows_left));
    add_field(out, "time", duration_text(t.elapsed_seconds));
    if (!parent.empty()) add_field(out, "parent", parent);
    *out += "</dl>";
    if (!p.picture_href.empty())
        *out += "<a class=\"file\" href=\"" + html_escape(p.picture_href) + "\" download>" +
                html_escape(p.file) + "</a>";
    if (tree[i].mark == TreeMark::parent_missing)
        *out += "<p class=\"mark\">parent " + html_escape(parent) + " is not here</p>";
    // The named parent really is below this card: if A's parent is B, B's is C and C's is A,
    // cutting A leaves C as its child and B as the child of C.
    if (tree[i].mark == TreeMark::cycle_broken)
        *out += "<p class=\"mark\">cycle: parent " + html_escape(parent) +
                " descends from this picture</p>";
    *out += "</div>";
    if (!tree[i].children.empty()) {
        *out += "<ul>";
        // The recursion goes as deep as the longest line of descendants, and ends because
        // build_tree has broken the cycles.
        for (int child : tree[i].children)
            add_card(out, pictures, tree, child, thumb_folder, full_folder);
        *out += "</ul>";
    }
    *out += "</li>\n";
}

}  // namespace

std::string gallery_html(const std::string& title, const std::vector<GalleryPicture>& pictures,
                         const std::vector<TreeNode>& tree, const std::string& thumb_folder,
                         const std::string& full_folder) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // The style goes in unescaped, since HTML reads a style element as raw text and would not
    // decode references in it.
    out += "<title>" + html_escape(title) + "</title>\n<style>" + page_style + "</style>\n";
    out += "</head>\n<body>\n<h1>" + html_escape(title) + "</h1>\n";
    std::vector<int> roots = tree_roots(pictures, tree);
    // The root picture's family first, the other roots (pictures made from
    // typed coordinates, pictures whose parent is elsewhere) in a row below.
    const auto root = std::find_if(roots.begin(), roots.end(), [&](int r) {
        return pictures[index(r)].name == root_picture_name;
    });
    // Worked out before the erase below, which shrinks roots and invalidates the iterator. Without
    // the root picture there is nothing for the rest to be other than, so they get no heading.
    const bool others = root != roots.end() && roots.size() > 1;
    // Also shown when the list holds nothing but unreadable files, which are then named further
    // down.
    if (roots.empty()) out += "<p>No pictures.</p>\n";
    if (root != roots.end()) {
        out += "<ul class=\"tree family\">\n";
        add_card(&out, pictures, tree, *root, thumb_folder, full_folder);
        out += "</ul>\n";
        // The card has to be written before this, as the iterator is not valid afterwards. The
        // roots left keep their name order.
        roots.erase(root);
    }
    if (!roots.empty()) {
        if (others) out += "<section class=\"others\"><h2>Other roots</h2>\n";
        out += "<ul class=\"tree\">\n";
        for (int r : roots) add_card(&out, pictures, tree, r, thumb_folder, full_folder);
        out += "</ul>\n";
        if (others) out += "</section>\n";
    }
    // tree_roots leaves these out, so they are named here with their reason, in the order of the
    // list.
    std::vector<size_t> unreadable;
    for (size_t i = 0; i < pictures.size(); ++i)
        if (!pictures[i].readable) unreadable.push_back(i);
    if (!unreadable.empty()) {
        out += "<section class=\"unreadable\"><h2>Files that could not be read</h2><ul>\n";
        for (size_t i : unreadable)
            out += "<li>" + html_escape(pictures[i].file) + ": " + html_escape(pictures[i].error) +
                   "</li>\n";
        out += "</ul></section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}
