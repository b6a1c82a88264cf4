// The gallery page: the pictures of a folder as their family tree.
#pragma once
#include <string>
#include <vector>

#include "picture/picture_file.h"

struct GalleryPicture {
    std::string name;  // picture name, upper case
    std::string file;  // the file's own name in the folder
    bool readable = false;
    std::string error;  // why it could not be read
    PictureTrailer trailer{};
    std::string picture_href;  // the .PIC file from the page's folder, as a URL
};

enum class TreeMark {
    none,
    parent_missing,  // the parent names no readable picture of the folder
    cycle_broken,    // the parent chain came back here; the link was cut here
};

struct TreeNode {
    int parent = -1;            // index into the pictures, -1 for a root
    std::vector<int> children;  // by name
    TreeMark mark = TreeMark::none;
};

// One node per picture (unreadable ones stay roots with no children and are
// not shown in the tree). Each cycle is cut once, at its member with the
// smallest name.
std::vector<TreeNode> build_tree(const std::vector<GalleryPicture>& pictures);
// The readable pictures without a parent in the tree, by name.
std::vector<int> tree_roots(const std::vector<GalleryPicture>& pictures,
                            const std::vector<TreeNode>& tree);

// Text for HTML: markup characters as entities, control bytes as U+FFFD,
// other bytes from 80h as the Latin-1 characters of the same number.
std::string html_escape(const std::string& text);

// The whole page; thumbnails are at thumb_folder/NAME.png relative to it,
// each a link to full_folder/NAME.png (none when full_folder is empty).
std::string gallery_html(const std::string& title, const std::vector<GalleryPicture>& pictures,
                         const std::vector<TreeNode>& tree, const std::string& thumb_folder,
                         const std::string& full_folder = "");
