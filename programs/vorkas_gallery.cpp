// vorkas-gallery: one HTML page of a folder's pictures as their family tree,
// with a PNG thumbnail and a full-size PNG of each beside it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The folders a path needs that are not there yet, outermost first.
std::vector<std::string> missing_folders(const std::string& path) {
    // Walks up from the path to the nearest folder that exists, putting each missing one in front:
    // for "a/b/c" with only a present the result is "a/b", "a/b/c". It must run before the folders
    // are created, for afterwards nothing is missing.
    std::vector<std::string> missing;
    std::error_code ec;
    for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
        missing.insert(missing.begin(), p.string());
        // The parent of a root is the root itself, so without this stop the walk would not end if
        // the root could not be found.
        if (p == p.parent_path()) break;
    }
    return missing;
}

// What one run writes: every file finished beside its name first, then all
// put in place, so a run that fails (a full disk, a file it may not write)
// leaves the folder as it found it: the temporaries go with their owners,
// files already put in place that were not there before are removed, and
// so are the folders it made.
class GalleryWrite {
public:
    // Every finished file keeps its descriptor (its lock) until all are in
    // place: two a picture.
    explicit GalleryWrite(bool force) : force_(force) { allow_many_open_files(); }
    // Undoes a run that did not reach the end of place_all. The order matters: temporaries go,
    // then the newly placed files, then the folders from the innermost out. rmdir refuses a folder
    // that still holds something, so files put there by others survive.
    ~GalleryWrite() {
        if (done_) return;
        pending_.clear();  // their temporaries first, so the folders are empty
        for (const std::string& placed : placed_new_) unlink(placed.c_str());
        for (auto f = made_folders_.rbegin(); f != made_folders_.rend(); ++f) rmdir(f->c_str());
    }
    // A copy would undo the same files and folders a second time, or while the first object was
    // still using them.
    GalleryWrite(const GalleryWrite&) = delete;
    GalleryWrite& operator=(const GalleryWrite&) = delete;

    // The missing folders are listed before they are made, so the destructor knows which ones were
    // not there earlier.
    bool make_folder(const std::string& path, std::string* error) {
        const std::vector<std::string> missing = missing_folders(path);
        std::error_code ec;
        // The result is also false when the folder was there already; a set error code is what
        // marks a failure.
        if (!std::filesystem::create_directories(path, ec) && ec) {
            *error = path + ": " + ec.message();
            return false;
        }
        made_folders_.insert(made_folders_.end(), missing.begin(), missing.end());
        return true;
    }
    // Writes the image row by row into a file of its own and hands it to finish. pixels must hold
    // width * height values, with the top row first.
    bool png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
             const std::vector<PngText>& texts, std::string* error) {
        auto out = std::make_unique<OutputFile>(path, force_);
        if (!out->open()) {
            *error = out->error();
            return false;
        }
        // Declared after out, so it is destroyed before out: the PNG writer is gone by the time
        // its stream closes on an early return.
        PngRowWriter png;
        bool ok = png.begin(out->stream(), width, height, texts);
        // Row y starts at y * width, so in a 270 pixel wide image row 2 starts at value 540. The
        // first failed row ends the loop through ok, and finish is then skipped as well.
        for (int y = 0; ok && y < height; ++y)
            ok = png.write_row(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
        if (!ok || !png.finish()) {
            *error = path + ": the PNG could not be written" + png_failure_reason();
            return false;
        }
        return finish(std::move(out), error);
    }
    bool text(const std::string& path, const std::string& text, std::string* error) {
        auto out = std::make_unique<OutputFile>(path, force_);
        if (!out->open()) {
            *error = out->error();
            return false;
        }
        // A short count means the write failed. An empty text passes, as zero bytes are asked for
        // and zero are written.
        if (std::fwrite(text.data(), 1, text.size(), out->stream()) != text.size()) {
            *error = path + ": write failed";
            return false;
        }
        return finish(std::move(out), error);
    }
    // Everything in place, in the order written (the page last).
    bool place_all(std::string* error) {
        // Commits in the order of pending_. run writes the page after the images, so the page
        // appears once the images it links to are in place.
        for (const std::unique_ptr<OutputFile>& out : pending_) {
            // Has to be asked before the commit, since afterwards the name exists either way.
            const bool existed = path_exists(out->path());
            if (!out->commit()) {
                *error = out->error();
                return false;
            }
            // Names that were free before are listed for removal. A replaced file is left off,
            // because unlinking it would leave nothing where a file had stood.
            if (!existed) placed_new_.push_back(out->path());
        }
        // Set after the last commit; a return before this point leaves it false, and the
        // destructor then undoes the run.
        done_ = true;
        return true;
    }

private:
    // Takes over the file and keeps it open and complete, but not yet under its final name. If
    // finishing fails, out is destroyed on return and is not added to pending_.
    bool finish(std::unique_ptr<OutputFile> out, std::string* error) {
        if (!out->finish_writing()) {
            *error = out->error();
            return false;
        }
        pending_.push_back(std::move(out));
        return true;
    }
    bool force_;
    bool done_ = false;
    // Owns the finished files until the end of the run. Entries stay here after their commit, so
    // their descriptors remain open until this object goes.
    std::vector<std::unique_ptr<OutputFile>> pending_;
    std::vector<std::string> placed_new_;
    // Outer folders stand before inner ones, which is why the destructor walks backwards. For
    // gallery/index.html in a new folder the list is gallery, gallery/index_thumbs,
    // gallery/index_full, and removal starts at index_full and ends at gallery.
    std::vector<std::string> made_folders_;
};

// A digest of what a picture shows and records, so its full-size PNG of an
// earlier run is used again while the picture has not changed.
std::string picture_digest(const PictureImage& image) {
    uint64_t h = 14695981039346656037u;  // FNV-1a
    // Captures h by reference, so the second call goes on from the first and the digest covers
    // colours and trailer as one run of bytes. The unsigned product wraps modulo 2^64, as the hash
    // needs.
    const auto add = [&h](const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211u;
    };
    add(image.colour.data(), image.colour.size());
    // Zeroed first, so bytes that trailer_to_bytes might leave alone cannot differ between runs
    // and make an unchanged picture look new.
    uint8_t trailer[picture_file_bytes - trailer_offset] = {};
    trailer_to_bytes(image.trailer, trailer);
    add(trailer, sizeof trailer);
    // Sixteen hex digits and the closing zero byte. The padding in the format keeps leading zeros,
    // so digests have one length and compare as plain text.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The name under which the digest is stored in a full-size PNG and looked up by the next run.
// Changing it makes earlier PNGs look out of date.
constexpr const char digest_key[] = "vorkas.picture_digest";

// "_thumbs" or "_full" beside the page's name: gallery.html -> gallery_thumbs.
std::string beside_page(const std::string& page_name, const char* suffix) {
    std::string name = page_name;
    // The last dot counts, so my.page.html gives my.page_thumbs. A dot in first place is part of
    // the name: .html gives .html_thumbs.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + suffix;
}

// A path relative to the page's folder as a URL: each byte outside the
// unreserved set percent-encoded, the slashes kept.
std::string url_path(const std::string& path) {
    std::string url;
    for (const char byte : path) {
        // char may be signed, and std::isalnum is undefined for negative values other than EOF.
        // The conversion also keeps the hex form below to two digits.
        const auto c = static_cast<unsigned char>(byte);
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing zero byte. A space becomes
            // %20, and a letter stored as two UTF-8 bytes becomes two such groups.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

// Checks the arguments and the folder first, then writes images picture by picture, builds the
// tree and the page from the collected list, and finally puts the files in place together.
int run(int argc, char** argv) {
    CLI::App app{
        "Writes one HTML page of the pictures (NAME.PIC) in FOLDER, laid out as their family\n"
        "tree by the parent names their files record: parents above children, children by\n"
        "name. The root picture's family comes first; pictures whose parent is not in the\n"
        "folder, and pictures that name themselves as their parent (made with Coords),\n"
        "stand as roots in a row of their own below it and say so; a chain of parents that\n"
        "comes back on itself is cut once, at its smallest name, and marked. Each picture\n"
        "shows its name, region, count, kind, seed, colouring, whether it is finished, and\n"
        "its computing time. The thumbnails (the picture area at half the size the\n"
        "monitor's 4:3 face shows it) go into a folder beside OUT named after it:\n"
        "gallery.html -> gallery_thumbs/; each opens the picture's full-size PNG (as\n"
        "vorkas-png writes it) in gallery_full/, kept from an earlier run while the picture\n"
        "has not changed, and the page offers each picture's .PIC file. The folders are\n"
        "made when missing. Files that cannot be read are listed at the end of the page.\n"
        "A run that fails leaves nothing it wrote.",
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
    // An error on opening or on a later step sets ec, which ends the loop; the test after it tells
    // that from a folder read to its end.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (picture_name_of_file(name).empty()) continue;
        std::error_code type_ec;
        // symlink_status looks at the link itself, so even a link to a good picture counts as not
        // regular. If the type cannot be read, the name also goes to not_files.
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular)
            files.push_back(name);
        else
            not_files.push_back(name);
    }
    if (ec) {
        const std::string problem = folder_problem(folder);
        return fail(app, exit_file_problem,
                    problem.empty() ? folder + ": " + ec.message() : problem);
    }
    // A folder lists its entries in no set order. Sorting makes runs repeatable and settles which
    // of two files with the same picture name is kept: the first in byte order.
    std::sort(files.begin(), files.end());

    if (output == "-")
        return fail(app, exit_bad_arguments,
                    "OUT cannot be standard output: the page has its thumbnails beside it");
    if (!force && path_exists(output))
        return fail(app, exit_file_problem, output + " exists (--force replaces it)");
    std::vector<std::string> inputs;
    for (const std::string& file : files) inputs.push_back(folder + "/" + file);
    // An OUT that clashes with what is read is refused here whether or not --force was given,
    // before anything has been written.
    if (const std::string refused = refused_output(output, inputs, "the page"); !refused.empty())
        return fail(app, exit_bad_arguments, refused);
    const std::string page_folder = folder_part(output);
    if (const std::string problem = folder_problem(page_folder, true); !problem.empty())
        return fail(app, exit_file_problem, output + ": " + problem);
    const std::string thumb_folder = beside_page(out_name, "_thumbs");
    const std::string full_folder = beside_page(out_name, "_full");
    const std::string thumb_path = page_folder + "/" + thumb_folder;
    const std::string full_path = page_folder + "/" + full_folder;

    // From here on a return through fail destroys this object, and its destructor takes back what
    // the run has made so far. Checks that need no output belong above this line.
    GalleryWrite write(force);
    std::string error;
    // The page's folder too may be new ("gallery/index.html").
    for (const std::string& made : {thumb_path, full_path}) {
        if (!write.make_folder(made, &error)) return fail(app, exit_file_problem, error);
        // A folder that is a link would take the files wherever it leads.
        if (std::filesystem::symlink_status(made, ec).type() !=
            std::filesystem::file_type::directory)
            return fail(app, exit_file_problem, made + " is not a folder of its own (a link?)");
    }

    std::vector<GalleryPicture> pictures;
    for (const std::string& file : files) {
        GalleryPicture picture;
        picture.file = file;
        picture.name = picture_name_of_file(file);
        // The PNGs are named after the picture, so two files with one name would write the same
        // images. An unreadable earlier file does not count as a holder, and a later one may still
        // take the name.
        const bool taken = std::any_of(
            pictures.begin(), pictures.end(),
            [&](const GalleryPicture& p) { return p.readable && p.name == picture.name; });
        PictureImage image;
        if (taken) {
            picture.error = "another file already holds picture " + picture.name;
        } else if (read_picture_image(folder + "/" + file, &image, &picture.error)) {
            picture.readable = true;
            picture.trailer = image.trailer;
            // A readable picture carries no message, whatever the read may have left in the field.
            picture.error.clear();
            int width = 0, height = 0;
            // The thumbnail is drawn anew on each run; the digest test below spares the full-size
            // PNG alone.
            const std::vector<uint32_t> thumb = thumbnail_pixels(image, &width, &height);
            if (!write.png(thumb_path + "/" + picture.name + ".png", thumb, width, height,
                           picture_text_entries(image), &error))
                return fail(app, exit_file_problem, error);
            const std::string full = full_path + "/" + picture.name + ".png";
            std::vector<PngText> texts = picture_text_entries(image, "vorkas-gallery");
            // Must stay the last entry, because the comparison below takes the new digest from
            // texts.back().
            texts.push_back({digest_key, picture_digest(image)});
            std::string kept_digest;
            // A PNG that is missing, has no digest, or holds a different one leads to a new image.
            // Otherwise the old file stays untouched and is not part of what a failed run takes
            // back.
            if (!read_png_text(full, digest_key, &kept_digest) ||
                kept_digest != texts.back().text) {
                const std::vector<uint32_t> pixels =
                    picture_pixels(image, PngLayout::screen_4_3, &width, &height);
                if (!write.png(full, pixels, width, height, texts, &error))
                    return fail(app, exit_file_problem, error);
            }
            std::error_code rel_ec;
            // Both paths are made absolute so they share a starting point. With pictures in pics
            // and the page at out/index.html the link to A.PIC becomes ../pics/A.PIC. If that
            // cannot be worked out, the path as given is used.
            const std::filesystem::path relative =
                std::filesystem::relative(std::filesystem::absolute(folder + "/" + file, rel_ec),
                                          std::filesystem::absolute(page_folder, rel_ec), rel_ec);
            // A link's parts are parted by '/' whatever the system's own separator.
            const std::filesystem::path href =
                rel_ec ? std::filesystem::path(folder + "/" + file) : relative;
            picture.picture_href = url_path(href.generic_string());
        }
        // An unreadable picture does not stop the run: it is reported here and still joins the
        // list, so the page can name it.
        if (!picture.readable) std::fprintf(stderr, "vorkas-gallery: %s\n", picture.error.c_str());
        pictures.push_back(picture);
    }

    // Sorted apart and appended after the others, so these entries too come out in the same order
    // on each run.
    std::sort(not_files.begin(), not_files.end());
    for (const std::string& file : not_files) {
        GalleryPicture picture;
        picture.file = file;
        picture.name = picture_name_of_file(file);
        picture.error = folder + "/" + file + ": not a regular file";
        std::fprintf(stderr, "vorkas-gallery: %s\n", picture.error.c_str());
        pictures.push_back(picture);
    }

    // Needs the complete list, since a parent may sort after its children.
    const std::vector<TreeNode> tree = build_tree(pictures);
    const std::string title = "Vorkas pictures in " + folder;
    const std::string html = gallery_html(title, pictures, tree, thumb_folder, full_folder);
    // The page is the last file added, so it is the last one committed; if its text cannot be
    // written, place_all is not called.
    if (!write.text(output, html, &error) || !write.place_all(&error))
        return fail(app, exit_file_problem, error);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-gallery", [&] { return run(argc, argv); });
}
