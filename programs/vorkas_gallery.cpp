// vorkas-gallery: one HTML page of a folder's pictures as their family tree,
// with a PNG thumbnail of each beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "companions/companion_io.h"
#include "companions/gallery.h"
#include "companions/picture_image.h"
#include "companions/picture_png.h"
#include "companions/program_cli.h"
#include "platform/common/text_helpers.h"

namespace {

int run(int argc, char** argv) {
    CLI::App app{
        "Writes one HTML page of the pictures (NAME.PIC) in FOLDER, laid out as their family\n"
        "tree by the parent names their files record: parents above children, children by\n"
        "name. A picture whose parent is not in the folder stands as a root and says so; a\n"
        "chain of parents that comes back on itself is cut once, at its smallest name, and\n"
        "marked. Each picture shows its name, region, count, kind, seed, colouring, whether\n"
        "it is finished, and its computing time. A picture that names itself as its parent\n"
        "(one made with Coords) is a root. The thumbnails (the picture area at half the size\n"
        "the monitor's 4:3 face shows it) go into a folder beside OUT named after it:\n"
        "gallery.html -> gallery_thumbs/; the folders are made when missing.\n"
        "Files that cannot be read are listed at the end of the page.",
        "vorkas-gallery"};
    std::string folder = ".";
    std::string output;
    bool force = false;
    app.add_option("FOLDER", folder, "the folder of pictures (default: the current folder)");
    app.add_option("OUT", output, "the page to write (default: FOLDER/gallery.html)");
    app.add_flag("-f,--force", force, "replace the page and thumbnails if they exist");
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;
    if (output.empty()) output = folder + "/gallery.html";
    const std::string out_name = file_part(output);
    if (out_name.empty()) return fail(app, exit_bad_arguments, "OUT names no file");

    std::error_code ec;
    std::vector<std::string> files;
    // Named like a picture but a link, a FIFO, a folder or a device: listed
    // with the files that cannot be read, never opened.
    std::vector<std::string> not_files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (picture_name_of_file(name).empty()) continue;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular)
            files.push_back(name);
        else
            not_files.push_back(name);
    }
    if (ec) return fail(app, exit_file_problem, folder + ": " + ec.message());
    std::sort(files.begin(), files.end());

    if (output == "-")
        return fail(app, exit_bad_arguments,
                    "OUT cannot be standard output: the page has its thumbnails beside it");
    if (!force && path_exists(output))
        return fail(app, exit_file_problem, output + " exists (--force replaces it)");
    std::string thumb_folder = out_name;
    const size_t dot = thumb_folder.rfind('.');
    if (dot != std::string::npos && dot > 0) thumb_folder.resize(dot);
    thumb_folder += "_thumbs";
    const std::string thumb_path = folder_part(output) + "/" + thumb_folder;
    // The page's folder too may be new ("gallery/index.html").
    if (!std::filesystem::create_directories(thumb_path, ec) && ec)
        return fail(app, exit_file_problem, thumb_path + ": " + ec.message());
    // A thumbnails folder that is a link would take them wherever it leads.
    if (std::filesystem::symlink_status(thumb_path, ec).type() !=
        std::filesystem::file_type::directory)
        return fail(app, exit_file_problem, thumb_path + " is not a folder of its own (a link?)");

    std::vector<GalleryPicture> pictures;
    std::string error;
    for (const std::string& file : files) {
        GalleryPicture picture;
        picture.file = file;
        picture.name = picture_name_of_file(file);
        const bool taken = std::any_of(
            pictures.begin(), pictures.end(),
            [&](const GalleryPicture& p) { return p.readable && p.name == picture.name; });
        PictureImage image;
        if (taken) {
            picture.error = "another file already holds picture " + picture.name;
        } else if (read_picture_image(folder + "/" + file, &image, &picture.error)) {
            picture.readable = true;
            picture.trailer = image.trailer;
            picture.error.clear();
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = thumbnail_pixels(image, &width, &height);
            if (!write_png_file(thumb_path + "/" + picture.name + ".png", force, pixels.data(),
                                width, height, picture_text_entries(image), &error))
                return fail(app, exit_file_problem, error);
        }
        if (!picture.readable) std::fprintf(stderr, "vorkas-gallery: %s\n", picture.error.c_str());
        pictures.push_back(picture);
    }

    std::sort(not_files.begin(), not_files.end());
    for (const std::string& file : not_files) {
        GalleryPicture picture;
        picture.file = file;
        picture.name = picture_name_of_file(file);
        picture.error = folder + "/" + file + ": not a regular file";
        std::fprintf(stderr, "vorkas-gallery: %s\n", picture.error.c_str());
        pictures.push_back(picture);
    }

    const std::vector<TreeNode> tree = build_tree(pictures);
    const std::string title = "Vorkas pictures in " + folder;
    const std::string html = gallery_html(title, pictures, tree, thumb_folder);
    OutputFile page(output, force);
    if (!page.open()) return fail(app, exit_file_problem, page.error());
    if (std::fwrite(html.data(), 1, html.size(), page.stream()) != html.size() || !page.commit())
        return fail(app, exit_file_problem,
                    page.error().empty() ? output + ": write failed" : page.error());
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-gallery", [&] { return run(argc, argv); });
}
