// vorkas-movie: the flight's regions, the chain it follows, and the movies
// as FFmpeg's own tools read them back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companions/companion_test_support.h"
#include "companions/picture_image.h"
#include "movie/movie_frames.h"
#include "movie/movie_path.h"
#include "support/script_run.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under -fsanitize=address. The constant lets the test of resource limits
// leave out one case at run time.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Compares edges without any tolerance: touching edges count as inside, but an inner edge that
// sticks out by one rounding error does not.
bool contains(const Region& outer, const Region& inner) {
    return outer.x <= inner.x && outer.y <= inner.y &&
           outer.x + outer.xside >= inner.x + inner.xside &&
           outer.y + outer.yside >= inner.y + inner.yside;
}

// A frame of n columns spans n - 1 steps, so 64x36 has the shape 63:35 and not 64:36. For the
// region 2 wide and 2 high, the width becomes 2 * 63 / 35 = 3.6, and keeping the centre at x = -1
// moves the left edge to -1 - 1.8 = -2.8. The fit grows one side and does not shrink the other, so
// nothing of the region is lost.
TEST(MovieFlight, RegionsAreFittedToTheSizeAboutTheirCentres) {
    struct Case {
        Region in;
        int width, height;
        Region out;
    };
    const std::vector<Case> cases = {
        {{-3, -1.25, 4.5, 2.5}, 64, 36, {-3, -1.25, 4.5, 2.5}},  // steps 4.5 / 63 = 2.5 / 35
        {{-2, -1, 2, 2}, 64, 36, {-2.8, -1, 3.6, 2}},            // widened
        {{-2, -1, 4, 1}, 41, 41, {-2, -2.5, 4, 4}},              // heightened
        {{0, 0, 540, 280}, 541, 281, {0, 0, 540, 280}},          // the picture's own shape
        {{0, 0, 540, 280}, 541, 561, {0, -140, 540, 560}},
    };
    for (const Case& c : cases) {
        const Region r = fit_region(c.in, c.width, c.height);
        SCOPED_TRACE(std::to_string(c.in.xside) + " x " + std::to_string(c.in.yside));
        EXPECT_DOUBLE_EQ(r.x, c.out.x);
        EXPECT_DOUBLE_EQ(r.y, c.out.y);
        EXPECT_DOUBLE_EQ(r.xside, c.out.xside);
        EXPECT_DOUBLE_EQ(r.yside, c.out.yside);
        // The centre stays where it was.
        EXPECT_NEAR(r.x + r.xside / 2, c.in.x + c.in.xside / 2, 1e-12);
        EXPECT_NEAR(r.y + r.yside / 2, c.in.y + c.in.yside / 2, 1e-12);
    }
}

TEST(MovieFlight, ZoomSpeedIsOneAllTheWayAndTheNextPictureStaysInView) {
    // A 4x zoom, then a 16x zoom off centre: the second step takes twice as
    // many frames, and the size shrinks by one factor from frame to frame.
    const std::vector<Region> keys = {
        {-2.5, -1.125, 4, 2.25}, {-1.25, -0.2, 1, 0.5625}, {-0.95, 0.05, 0.0625, 0.03515625}};
    // The counts rise from picture to picture, so a frame's count shows which picture it belongs
    // to.
    const std::vector<int16_t> counts = {40, 100, 400};
    const Flight flight = plan_flight(keys, counts);
    // 61 frames have 60 intervals. Shared out as 1 : 2 they give 20 to the first zoom and 40 to
    // the second.
    const int64_t frames = 61;
    std::vector<FrameView> views;
    for (int64_t f = 0; f < frames; ++f) views.push_back(flight_frame(flight, f, frames));
    // The ends are compared with EXPECT_EQ, not with a tolerance: the first and last frames must
    // be the pictures' own regions to the last bit. The value k picks the key, and frame 0 or
    // frame 60 goes with it.
    for (int k : {0, 2}) {
        const Region& want = keys[static_cast<size_t>(k)];
        const Region& got = views[k == 0 ? 0 : frames - 1].region;
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.xside, want.xside);
        EXPECT_EQ(got.yside, want.yside);
        EXPECT_EQ(views[k == 0 ? 0 : frames - 1].count, counts[static_cast<size_t>(k)]);
    }
    // log 4 : log 16 = 1 : 2, so the middle picture is frame 20 exactly.
    EXPECT_NEAR(views[20].region.xside, 1.0, 1e-12);
    EXPECT_EQ(views[20].count, 100);
    // The logarithm of the shrink between two frames. A 4x zoom over 20 frames gives -ln 4 / 20,
    // about -0.069, and the 16x zoom over 40 frames gives the same. One value can therefore be
    // checked across both steps, and for the height as well as the width.
    const double step = std::log(views[1].region.xside / views[0].region.xside);
    for (int64_t f = 1; f < frames; ++f) {
        const Region& a = views[static_cast<size_t>(f - 1)].region;
        const Region& b = views[static_cast<size_t>(f)].region;
        EXPECT_NEAR(std::log(b.xside / a.xside), step, 1e-9) << f;
        EXPECT_NEAR(std::log(b.yside / a.yside), step, 1e-9) << f;
        const int16_t low =
            std::min(views[static_cast<size_t>(f - 1)].count, views[static_cast<size_t>(f)].count);
        EXPECT_GE(views[static_cast<size_t>(f)].count, low) << f;
        // Every frame of a step holds the picture the step zooms into.
        const Region& next = keys[f <= 20 ? 1 : 2];
        // Frame 20 is still checked against the middle picture, whose region it equals. As
        // contains() allows no tolerance, rounding must not cut off even a sliver there.
        EXPECT_TRUE(contains(b, next)) << f;
    }
}

TEST(MovieFlight, TheCentreTurnsAtAPictureWithoutAJerk) {
    // Two zooms towards points far apart: the centre's speed in screen widths
    // a frame is constant within each step and differs between them; at the
    // middle picture it must change over several frames, not in one.
    const std::vector<Region> keys = {
        {-2.5, -1.125, 4, 2.25}, {-1.9, -0.9, 1, 0.5625}, {-1.15, -0.58, 0.0625, 0.03515625}};
    // The zoom factors are 4 and 16 again, so the middle picture falls on frame 20 of 61.
    const Flight flight = plan_flight(keys, {40, 40, 40});
    const int64_t frames = 61;
    std::vector<double> vx, vy;
    for (int64_t f = 0; f + 1 < frames; ++f) {
        const Region a = flight_frame(flight, f, frames).region;
        const Region b = flight_frame(flight, f + 1, frames).region;
        // Dividing by the frame's width turns the movement into what a viewer sees, independent of
        // the depth. The vertical part is divided by the width too, so that both parts have one
        // unit and hypot can combine them.
        vx.push_back(((b.x + b.xside / 2) - (a.x + a.xside / 2)) / a.xside);
        vy.push_back(((b.y + b.yside / 2) - (a.y + a.yside / 2)) / a.xside);
    }
    // The whole change of velocity between the start and the end of the flight. It must be clearly
    // above zero, or the bound below would be measuring noise.
    const double turn = std::hypot(vx.back() - vx.front(), vy.back() - vy.front());
    ASSERT_GT(turn, 0.01);
    double largest = 0;
    for (size_t f = 0; f + 1 < vx.size(); ++f)
        largest = std::max(largest, std::hypot(vx[f + 1] - vx[f], vy[f + 1] - vy[f]));
    // A sudden turn at the middle picture would put the whole change, 1.0 * turn, between two
    // neighbouring frames. The limit of 0.35 forces it to be spread over at least three.
    EXPECT_LT(largest, 0.35 * turn);
    // The middle picture is still passed exactly.
    EXPECT_NEAR(flight_frame(flight, 20, frames).region.x, keys[1].x, 1e-12);
    EXPECT_NEAR(flight_frame(flight, 20, frames).region.y, keys[1].y, 1e-12);
}

// With equal regions each zoom factor is 1 and its logarithm 0, so there is no zoom to share the
// frames by. They are then split evenly: of five frames, frame 2 lies on the second picture and
// frame 4 on the third.
TEST(MovieFlight, PicturesOfOneRegionShareTheFramesAlike) {
    const std::vector<Region> keys = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    const Flight flight = plan_flight(keys, {10, 20, 30});
    EXPECT_EQ(flight_frame(flight, 0, 5).count, 10);
    EXPECT_EQ(flight_frame(flight, 2, 5).count, 20);
    EXPECT_EQ(flight_frame(flight, 4, 5).count, 30);
    EXPECT_EQ(flight_frame(flight, 0, 1).count, 30);  // a one-frame movie is the picture
}

// The result holds one more entry than there are parts: part k covers the groups from starts[k] up
// to but not including starts[k + 1], and the last entry is the number of groups. Parts are
// unbroken runs and none is empty. For costs 1 to 10 in two parts, the first seven add up to 28
// and the last three to 27, so the cut is at 7.
TEST(MovieParts, GroupsAreSharedOutByTheirCost) {
    struct Case {
        std::vector<double> costs;
        int parts;
        std::vector<int64_t> starts;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, 4, {0, 1, 2, 3, 4}},
        {std::vector<double>(12, 5.0), 3, {0, 4, 8, 12}},
        {{1, 1, 1, 1, 1, 1, 1, 9}, 2, {0, 7, 8}},  // the deep group alone
        {{9, 1, 1, 1, 1, 1, 1, 1}, 2, {0, 1, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, {0, 7, 10}},  // 28 : 27
        {{100, 1, 1}, 3, {0, 1, 2, 3}},                    // a group for every part, however costly
        {{5}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.costs.size()) + " groups in " + std::to_string(c.parts));
        EXPECT_EQ(split_groups(c.costs, c.parts), c.starts);
    }
}

TEST(MovieParts, ByTheEstimateThePartsCostMoreAlikeThanEqualRuns) {
    // Into the boundary by 2^-20 with counts from 100 to 3000.
    const std::vector<Region> keys = {fit_region({-2.5, -1.25, 3.5, 2.5}, 64, 36),
                                      fit_region({-0.7454286, 0.1130089, 3.5e-6, 2.5e-6}, 64, 36)};
    const Flight flight = plan_flight(keys, {100, 3000});
    FrameStyle style{.bands = 1, .colour_count = 3000};
    // 120 frames in groups of 3 give one estimate for each of the 40 groups.
    const std::vector<double> costs = group_costs(flight, 120, 3, style, 64, 36);
    ASSERT_EQ(costs.size(), 40u);
    // The spread: the costliest part's estimate over the cheapest's.
    const auto spread = [&](const std::vector<int64_t>& starts, const char* how) {
        // least starts far above any sum met here, so the first part sets it. The figure in
        // brackets in the printed line is the part's number of frames, which is its groups times
        // 3.
        double most = 0, least = 1e300;
        std::printf("parts %s, estimated cost (frames):", how);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            double sum = 0;
            for (int64_t g = starts[k]; g < starts[k + 1]; ++g)
                sum += costs[static_cast<size_t>(g)];
            most = std::max(most, sum);
            least = std::min(least, sum);
            std::printf(" %.3g (%lld)", sum,
                        static_cast<long long>((starts[k + 1] - starts[k]) * 3));
        }
        std::printf("; spread %.2f\n", most / least);
        return most / least;
    };
    // The baseline cuts the 40 groups into four runs of ten, whatever they cost. It must come out
    // clearly uneven, or an even result from split_groups would prove nothing.
    const double equal = spread({0, 10, 20, 30, 40}, "of equal runs");
    const double balanced = spread(split_groups(costs, 4), "by the estimate");
    EXPECT_GT(equal, 1.5);  // the flight's groups do differ
    EXPECT_LT(balanced, 1.25);
    EXPECT_LT(balanced, equal);
}

// Each test builds its own family of small pictures in a fresh folder. The chain depends on their
// trailers, so the pixels can be plain zeros.
class MovieChain : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("movie-chain"); }
    void TearDown() override {
        if (!HasFailure()) remove_tree(folder);
    }
    // Writes NAME.PIC with its corner at (-2, -1), half as high as it is wide, and a count of 50.
    // The parent is given by name without an ending, and "" means none. Calling it again with the
    // same name gives that picture new contents.
    void picture(const char* name, const char* parent, double xside, int16_t julia = 0) {
        PictureTrailer t = make_trailer(-2, -1, xside, xside / 2, 50, parent);
        t.julia = julia;
        write_picture_file(folder + "/" + name + ".PIC", t, [](int, int) { return 0; });
    }
    std::string folder;
};

// The pictures cover the ways a line of parents can end: no parent, itself as parent, a parent
// that does not exist, one of another kind (JUL is a Julia set, its parent B is not), one with an
// empty region, and circles of two and three. Except for a proper first picture, the chain stops
// there, keeps what it has and leaves one note.
TEST_F(MovieChain, FollowsTheParentsAsAncestDoes) {
    picture("ROOT", "", 4);
    picture("A", "ROOT", 2);
    picture("B", "A", 1);
    picture("SELF", "SELF", 4);
    picture("C", "SELF", 2);
    picture("D", "GONE", 2);
    picture("JUL", "B", 0.5, 1);
    picture("ZERO", "", 0);
    picture("E", "ZERO", 1);
    picture("LOOP1", "LOOP2", 2);
    picture("LOOP2", "LOOP1", 1);
    picture("TRI1", "TRI3", 4);
    picture("TRI2", "TRI1", 2);
    picture("TRI3", "TRI2", 1);
    struct Case {
        // An empty from asks for the whole chain. Otherwise it is a file name that gets the folder
        // put before it below, and the names start at that picture.
        const char *picture, *from;
        std::vector<std::string> names;
        // Status 2 stands for a starting picture that is not on the chain, status 1 for a picture
        // that cannot be flown to because it is missing or has an empty region.
        int status;  // 0: read
        const char* note;
    };
    const std::vector<Case> cases = {
        {"B", "", {"ROOT", "A", "B"}, 0, ""},
        {"B", "A.PIC", {"A", "B"}, 0, ""},
        {"B", "B.PIC", {"B"}, 0, ""},
        {"B", "C.PIC", {}, 2, ""},  // not on the chain
        {"C", "", {"SELF", "C"}, 0, ""},
        {"SELF", "", {"SELF"}, 0, ""},
        {"D", "", {"D"}, 0, "GONE"},
        {"JUL", "", {"JUL"}, 0, "another kind"},
        {"E", "", {"E"}, 0, "empty or reversed"},
        {"LOOP2", "", {"LOOP1", "LOOP2"}, 0, "circle"},
        {"TRI3", "", {"TRI1", "TRI2", "TRI3"}, 0, "TRI1's parent TRI3 is already on the chain"},
        {"ZERO", "", {}, 1, ""},
        {"NONE", "", {}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " from " + c.from);
        Chain chain;
        std::string error;
        int status = 0;
        // The folder is added only to a name that was given. An empty from has to reach read_chain
        // empty, since the folder's path alone would look like a starting picture.
        const std::string from = *c.from != 0 ? folder + "/" + c.from : "";
        const bool read =
            read_chain(folder + "/" + c.picture + ".PIC", from, &chain, &error, &status);
        ASSERT_EQ(read, c.status == 0) << error;
        if (!read) {
            EXPECT_EQ(status, c.status);
            EXPECT_NE(error, "");
            continue;
        }
        std::vector<std::string> names;
        for (const ChainPicture& p : chain.pictures) names.push_back(p.name);
        EXPECT_EQ(names, c.names);
        // An empty note in the table means that no note may appear at all. Otherwise there must be
        // exactly one, so a broken link in the chain is not reported twice.
        if (*c.note == 0) {
            EXPECT_TRUE(chain.notes.empty());
        } else {
            ASSERT_EQ(chain.notes.size(), 1u);
            EXPECT_NE(chain.notes[0].find(c.note), std::string::npos) << chain.notes[0];
        }
    }
}

TEST_F(MovieChain, FollowsAChainOfAnyLengthToItsFirstPicture) {
    // C0 (the first of its line) <- C1 <- ... <- C249, each half as wide.
    const int length = 250;
    for (int k = 0; k < length; ++k) {
        const std::string name = "C" + std::to_string(k);
        const std::string parent = k == 0 ? "" : "C" + std::to_string(k - 1);
        // The widths halve from 4 down to 4 * 2^-39 and start again at 4 with C40, C80 and so on.
        // At those places a child is wider than its parent, and the chain must go on all the same.
        picture(name.c_str(), parent.c_str(), std::ldexp(4.0, -(k % 40)));
    }
    const std::string last = folder + "/C" + std::to_string(length - 1) + ".PIC";
    for (const char* from : {"", "C0.PIC", "C120.PIC"}) {
        SCOPED_TRACE(std::string("from ") + from);
        Chain chain;
        std::string error;
        int status = 0;
        ASSERT_TRUE(
            read_chain(last, *from != 0 ? folder + "/" + from : "", &chain, &error, &status))
            << error;
        // The index of the first picture expected. From C120 the chain holds 250 - 120 = 130
        // pictures; from C0 or without a start it holds all 250.
        const size_t first = *from == 0 || std::string(from) == "C0.PIC" ? 0 : 120;
        ASSERT_EQ(chain.pictures.size(), length - first);
        EXPECT_EQ(chain.pictures.front().name, "C" + std::to_string(first));
        EXPECT_EQ(chain.pictures.back().name, "C" + std::to_string(length - 1));
        EXPECT_TRUE(chain.notes.empty());
    }
}

TEST_F(MovieChain, FieldsThatDecideTheFramesTellFlightsApart) {
    picture("ROOT", "", 4);
    picture("A", "ROOT", 2);
    // Reads the chain from disk again at each call, so it sees a picture rewritten in between.
    // ASSERT_TRUE cannot be used here because it returns nothing, and this lambda returns a
    // string.
    const auto fields = [&] {
        Chain chain;
        std::string error;
        int status = 0;
        EXPECT_TRUE(read_chain(folder + "/A.PIC", "", &chain, &error, &status)) << error;
        return chain_fields(chain);
    };
    const std::string before = fields();
    picture("A", "ROOT", 2);  // computed again the same: the same flight
    EXPECT_EQ(fields(), before);
    struct Case {
        const char* what;
        std::function<void(PictureTrailer*)> change;
        bool same;  // whether the frames stay the same
    };
    // The first case is the smallest change a double can hold, so the fields must keep the region
    // at full precision; rounded to a few decimals the two flights would look alike. The last two
    // change values that the frames do not depend on, and a movie must not be told apart by those.
    const std::vector<Case> cases = {
        {"a region one unit in the last place wider",
         [](PictureTrailer* t) { t->xside = std::nextafter(t->xside, 10.0); }, false},
        {"another count", [](PictureTrailer* t) { t->count = 51; }, false},
        {"bands", [](PictureTrailer* t) { t->bands = 1; }, false},
        {"another corner", [](PictureTrailer* t) { t->y = -0.5; }, false},
        {"a Julia set", [](PictureTrailer* t) { t->julia = 1; }, false},
        {"another time taken", [](PictureTrailer* t) { t->elapsed_seconds = 99; }, true},
        {"a seed that no Julia set uses", [](PictureTrailer* t) { t->seed_x = 0.3; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new trailer equal to the first ROOT, so a change does not carry
        // over into the next case.
        PictureTrailer t = make_trailer(-2, -1, 4, 2, 50, "");
        c.change(&t);
        write_picture_file(folder + "/ROOT.PIC", t, [](int, int) { return 0; });
        EXPECT_EQ(fields() == before, c.same);
    }
}

// ---- the command, with FFmpeg's own tools reading its movies ----

class MovieCommand : public ::testing::Test {
protected:
    // Runs once for the whole suite, because rendering the pictures takes real work. The tests
    // therefore share one folder: their outputs need names of their own or -f, and the pictures
    // must be left unchanged.
    static void SetUpTestSuite() {
        folder = make_temp_folder("movie");
        // The chain VORKAS <- MID <- DEEP, counts 40, 60, 90. The root is
        // shaped 63:35 as 64x36 frames are; DEEP is heightened to fit.
        const std::vector<std::vector<std::string>> pictures = {
            {"VORKAS", "-3", "-1.25", "4.5", "2.5", "40"},
            {"MID", "-1.3", "-0.25", "1.125", "0.625", "60", "--parent", "VORKAS"},
            {"DEEP", "-0.875", "0.03", "0.3", "0.15", "90", "--parent", "MID", "--bands"},
            {"JROOT", "-1.8", "-1", "3.6", "2", "50", "--julia", "-0.8", "0.156"},
            {"JDEEP", "-0.4", "-0.1", "0.5", "0.3", "120", "--parent", "JROOT", "--julia", "-0.8",
             "0.156"},
        };
        for (const auto& args : pictures) {
            RunResult r = run_program(VORKAS_RENDER, args, folder);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    static void TearDownTestSuite() { remove_tree(folder); }

    // The command runs inside the shared folder, so file names in the arguments are relative to
    // it.
    static RunResult movie(std::vector<std::string> args) {
        return run_program(VORKAS_MOVIE, args, folder);
    }
    // A small movie: 12 frames of 64x36, key frames every 3.
    static std::vector<std::string> small(const std::string& out,
                                          std::vector<std::string> more = {}) {
        // 12 frames a second for 1 second, in groups of 3, make four groups, a number that the
        // tests of parts and joins rely on. The picture must stay first and the output second,
        // since one test replaces the first element. The -f lets a test write the same name again.
        std::vector<std::string> args = {"DEEP.PIC",  out, "--size",   "64x36", "--fps", "12",
                                         "--seconds", "1", "--keyint", "3",     "-f"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Every decoded frame as 8-bit RGB, in order.
    static std::string decoded(const std::string& file) {
        // The passthrough mode keeps ffmpeg from doubling or dropping frames to reach a steady
        // rate. The result is bare pixels without headers, so frame n starts at n times the
        // frame's byte size.
        RunResult r = run_program(FFMPEG,
                                  {"-v", "error", "-i", file, "-fps_mode", "passthrough", "-f",
                                   "rawvideo", "-pix_fmt", "rgb24", "-"},
                                  folder);
        EXPECT_EQ(r.status, 0) << file << ": " << r.err;
        return r.out;
    }
    // Asks ffprobe for the codec, the size and the number of frames as a table of text values.
    // With -count_frames the frames are counted by decoding the stream, not taken from a number in
    // the container.
    static std::map<std::string, std::string> probe(const std::string& file) {
        RunResult r = run_program(FFPROBE,
                                  {"-v", "error", "-count_frames", "-select_streams", "v",
                                   "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                   "-of", "default=noprint_wrappers=1", file},
                                  folder);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> fields;
        size_t at = 0;
        // Each line has the form width=64 and is split at its first equals sign; lines without one
        // are passed over. A last line without a newline ends the loop, because at is then set to
        // the end of the output.
        while (at < r.out.size()) {
            const size_t end = r.out.find('\n', at);
            const std::string line = r.out.substr(at, end - at);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        return fields;
    }
    // The poster renderer's image of a picture's region at 64x36 (its shape
    // kept), as RGB bytes.
    static std::string poster(const std::string& picture, std::vector<std::string> more = {}) {
        // Each call writes the same poster.png, so the image is read back before the function
        // returns and the next call may overwrite it.
        std::vector<std::string> args = {"--poster", "poster.png", "--picture", picture,
                                         "--size",   "64x36",      "-f",        "-q"};
        args.insert(args.end(), more.begin(), more.end());
        RunResult r = run_program(VORKAS_RENDER, args, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        DecodedPng png;
        EXPECT_TRUE(read_png(folder + "/poster.png", &png));
        std::string rgb;
        // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Taking the
        // shifts in this order gives the byte order of ffmpeg's rgb24, so the two strings can be
        // compared directly.
        for (uint32_t p : png.pixels)
            for (int shift : {16, 8, 0}) rgb.push_back(static_cast<char>(p >> shift));
        return rgb;
    }
    // A picture's own poster with its colours taken from the poster at a
    // deeper count: the set (black) stays the picture's own.
    static std::string coloured_as(const std::string& own, const std::string& deeper) {
        std::string rgb = own;
        // Walks pixel by pixel in steps of three bytes. A point that escapes after 60 iterations
        // is black at count 40 but coloured at count 90; here it stays black, because own decides
        // what belongs to the set. The black pixel is built with an explicit length, since a
        // literal of zero bytes would end at the first one.
        for (size_t p = 0; p + 3 <= rgb.size(); p += 3)
            if (own.compare(p, 3, std::string(3, '\0')) != 0) rgb.replace(p, 3, deeper, p, 3);
        return rgb;
    }
    // The average distance per colour byte, from 0 for equal images to 255. An empty first image
    // gives a huge value, so a movie that could not be decoded does not pass for a perfect match.
    static double mean_difference(const std::string& a, const std::string& b) {
        double sum = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
        return a.empty() ? 1e9 : sum / static_cast<double>(a.size());
    }
    static std::string folder;
};
std::string MovieCommand::folder;

// 6912 bytes, one decoded frame of the small movie.
constexpr size_t frame_bytes = 64 * 36 * 3;

// The ending of the output picks the codec unless --codec names one: .webm gives VP9 by default
// and AV1 on request. Size and frame count are checked twice, once as ffprobe reports them and
// once by the length of the decoded pixels.
TEST_F(MovieCommand, FfprobeSeesTheFramesTheSizeAndTheCodec) {
    struct Case {
        std::string out, codec;
        std::vector<std::string> more;
    };
    const std::vector<Case> cases = {{"m.mp4", "h264", {}},
                                     {"m.mkv", "h264", {}},
                                     {"m.webm", "vp9", {}},
                                     {"a.webm", "av1", {"--codec", "av1"}},
                                     {"m.gif", "gif", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        RunResult r = movie(small(c.out, c.more));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("12 frames of 64x36"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("iterations/s"), std::string::npos) << r.out;
        std::map<std::string, std::string> p = probe(c.out);
        EXPECT_EQ(p["codec_name"], c.codec);
        EXPECT_EQ(p["width"], "64");
        EXPECT_EQ(p["height"], "36");
        EXPECT_EQ(p["nb_read_frames"], "12");
        EXPECT_EQ(decoded(c.out).size(), 12 * frame_bytes);
    }
}

TEST_F(MovieCommand, FirstFrameIsTheRootAndLastThePicture) {
    // A GIF keeps the palette's colours exactly: the poster's very pixels.
    ASSERT_EQ(movie(small("exact.gif", {"-q"})).status, 0);
    const std::string gif = decoded("exact.gif");
    ASSERT_EQ(gif.size(), 12 * frame_bytes);
    // The root at its own count, coloured at the flight's deepest (DEEP's 90).
    const std::string root = coloured_as(poster("VORKAS.PIC", {"--bands"}),
                                         poster("VORKAS.PIC", {"--bands", "--count", "90"}));
    const std::string deep = poster("DEEP.PIC");
    // If both posters were the same image, the checks that tell the first frame from the last
    // would pass for nothing.
    ASSERT_NE(root, deep);
    EXPECT_TRUE(gif.substr(0, frame_bytes) == root);
    EXPECT_TRUE(gif.substr(11 * frame_bytes) == deep);
    // H.264 is lossy (and halves the colour resolution): its frames are
    // nearer the right image than the other by far.
    ASSERT_EQ(movie(small("near.mp4", {"-q"})).status, 0);
    const std::string mp4 = decoded("near.mp4");
    ASSERT_EQ(mp4.size(), 12 * frame_bytes);
    // The last of 12 frames starts after 11 whole ones.
    const std::string first = mp4.substr(0, frame_bytes), last = mp4.substr(11 * frame_bytes);
    EXPECT_LT(mean_difference(first, root), 30.0);
    EXPECT_LT(mean_difference(last, deep), 30.0);
    // A bound on the error alone could also be met by a blurred mixture of both images. Each frame
    // must be at least four times nearer to its own picture than to the other one.
    EXPECT_LT(mean_difference(first, root) * 4, mean_difference(first, deep));
    EXPECT_LT(mean_difference(last, deep) * 4, mean_difference(last, root));
    // The plain colouring and --count reach the frames too.
    ASSERT_EQ(movie(small("plain.gif", {"-q", "--plain", "--count", "200"})).status, 0);
    const std::string plain = decoded("plain.gif");
    const std::string want = poster("DEEP.PIC", {"--plain", "--count", "200"});
    EXPECT_TRUE(plain.substr(0, frame_bytes) ==
                poster("VORKAS.PIC", {"--plain", "--count", "200"}));
    EXPECT_TRUE(plain.substr(11 * frame_bytes) == want);
}

// Calls FrameRenderer directly, without an encoder in between, so the comparison can be exact even
// for --smooth and --ramp, which a GIF output refuses.
TEST_F(MovieCommand, FramesBeforeEncodingAreThePostersPixelsInEveryColouring) {
    PictureTrailer t;
    std::string error;
    ASSERT_TRUE(read_picture_trailer(folder + "/DEEP.PIC", &t, &error)) << error;
    // DEEP is 0.3 by 0.15 and does not have the shape of the frame. It has to be fitted first, as
    // the poster of the same picture keeps its shape within 64x36.
    const Region region = fit_region({t.x, t.y, t.xside, t.yside}, 64, 36);
    struct Case {
        const char* option;
        FrameStyle style;
    };
    const std::vector<Case> cases = {{"--bands", {.bands = 1}},
                                     {"--plain", {.bands = 0}},
                                     {"--ramp", {.bands = 1, .ramp = true}},
                                     {"--smooth", {.bands = 1, .smooth = true}},
                                     {"--smooth", {.bands = 1, .smooth = true}}};
    // The thread count goes up by three from case to case: 1, 4, 7, 10 and 13. The --smooth case
    // is listed twice so that it is compared on two different numbers of threads.
    int threads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " on " + std::to_string(threads) + " threads");
        FrameRenderer renderer(64, 36, threads);
        threads += 3;
        std::vector<uint32_t> rgb(64 * 36);
        EXPECT_GT(renderer.render(region, t.count, c.style, rgb.data()), 0u);
        std::string bytes;
        for (uint32_t p : rgb)
            for (int shift : {16, 8, 0}) bytes.push_back(static_cast<char>(p >> shift));
        EXPECT_TRUE(bytes == poster("DEEP.PIC", {c.option}));
    }
}

TEST_F(MovieCommand, FlightsFromAnyPictureOfTheChainAndOfJuliaSets) {
    struct Case {
        std::vector<std::string> args;
        std::string first, last;  // the pictures the first and last frames show
        const char* deepest;      // the count the frames are coloured at
    };
    // In the second case the flight starts and ends at the same picture, so nothing moves and both
    // ends must show DEEP. The third flies between two Julia sets with the same seed.
    const std::vector<Case> cases = {
        {{"DEEP.PIC", "c.gif", "--from", "MID.PIC"}, "MID.PIC", "DEEP.PIC", "90"},
        {{"DEEP.PIC", "c.gif", "--from", "DEEP.PIC"}, "DEEP.PIC", "DEEP.PIC", "90"},
        {{"JDEEP.PIC", "c.gif"}, "JROOT.PIC", "JDEEP.PIC", "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        // 6 frames a second for 1 second give six frames, the last of which starts after five. The
        // --bands sets one colouring for each flight, whatever the pictures were rendered with.
        for (const char* a :
             {"--size", "64x36", "--fps", "6", "--seconds", "1", "--bands", "-q", "-f"})
            args.push_back(a);
        RunResult r = movie(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string frames = decoded("c.gif");
        ASSERT_EQ(frames.size(), 6 * frame_bytes);
        EXPECT_TRUE(frames.substr(0, frame_bytes) ==
                    coloured_as(poster(c.first, {"--bands"}),
                                poster(c.first, {"--bands", "--count", c.deepest})));
        EXPECT_TRUE(frames.substr(5 * frame_bytes) == poster(c.last, {"--bands"}));
    }
}

TEST_F(MovieCommand, SameDecodedFramesForAnyThreadsAndAnySplit) {
    for (const std::string ext : {"mp4", "webm"}) {
        SCOPED_TRACE(ext);
        ASSERT_EQ(movie(small("one." + ext, {"-q", "--threads", "1"})).status, 0);
        ASSERT_EQ(movie(small("all." + ext, {"-q", "--threads", "0"})).status, 0);
        ASSERT_EQ(movie(small("seven." + ext, {"-q", "--threads", "7"})).status, 0);
        const std::string whole = decoded("one." + ext);
        // Checked first, because two movies that both failed to decode would be equal as empty
        // strings.
        ASSERT_EQ(whole.size(), 12 * frame_bytes);
        EXPECT_TRUE(decoded("all." + ext) == whole);
        EXPECT_TRUE(decoded("seven." + ext) == whole);
        std::string parted;
        for (int k = 1; k <= 3; ++k) {
            // The parts are .mkv files whatever the final movie will be, so their ending does not
            // tell the codec. It is named here to match what .mp4 and .webm use by default;
            // otherwise the parts would decode to other pixels than the whole movie.
            const std::string part = "part-" + std::to_string(k) + "-" + ext + ".mkv";
            RunResult r = movie(small(part, {"-q", "--part", std::to_string(k) + "/3", "--codec",
                                             ext == "mp4" ? "h264" : "vp9"}));
            ASSERT_EQ(r.status, 0) << r.err;
            // Decoded parts set end to end must give the whole movie, which fails if a frame is
            // repeated or lost at a boundary.
            parted += decoded(part);
        }
        // Four groups of three frames in three parts of whole groups.
        EXPECT_TRUE(parted == whole);
        // Given out of order: the parts' own numbers put them in place.
        RunResult r = movie({"--join", "joined." + ext, "part-3-" + ext + ".mkv",
                             "part-1-" + ext + ".mkv", "part-2-" + ext + ".mkv"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(decoded("joined." + ext) == whole);
        EXPECT_EQ(probe("joined." + ext)["nb_read_frames"], "12");
    }
}

// The share of the pixels outside the set in two consecutive frames whose
// colour changed between them, over the whole movie (RGB bytes, frames of
// frame_size bytes; black is the set).
static double changing_share(const std::string& frames, size_t frame_size) {
    uint64_t outside = 0, changed = 0;
    // Starts at the second frame and compares it with the one before.
    for (size_t f = frame_size; f + frame_size <= frames.size(); f += frame_size)
        for (size_t p = 0; p < frame_size; p += 3) {
            const std::string before = frames.substr(f - frame_size + p, 3);
            const std::string after = frames.substr(f + p, 3);
            // Where either pixel is black the set's edge has moved over it, which says nothing
            // about the colours, so the pair is not counted.
            if (before == std::string(3, '\0') || after == std::string(3, '\0')) continue;
            ++outside;
            if (before != after) ++changed;
        }
    // With no pixel to compare the share is reported as 1, the largest possible, instead of
    // dividing by zero.
    return outside > 0 ? static_cast<double>(changed) / static_cast<double>(outside) : 1.0;
}

TEST_F(MovieCommand, ColoursStayPutWhileThePictureMoves) {
    // The counts of the chain go from 40 to 90; with one count for every
    // frame (the deepest) the bands move only as the picture does. The
    // default movie must not change more of its colours than that.
    const std::string size = "128x72";
    // This test uses a larger frame than the small movies, so frame_bytes does not apply to it.
    const size_t bytes = 128 * 72 * 3;
    // Options shared by both movies, 60 frames each. The commands then differ in nothing but
    // --count and the name of the output.
    const std::vector<std::string> flight = {"--size", size, "--fps", "30",     "--seconds",
                                             "2",      "-q", "-f",    "--bands"};
    std::vector<std::string> moving = {"DEEP.PIC", "moving.gif"};
    moving.insert(moving.end(), flight.begin(), flight.end());
    std::vector<std::string> fixed = {"DEEP.PIC", "fixed.gif", "--count", "90"};
    fixed.insert(fixed.end(), flight.begin(), flight.end());
    ASSERT_EQ(movie(moving).status, 0);
    ASSERT_EQ(movie(fixed).status, 0);
    const double moving_share = changing_share(decoded("moving.gif"), bytes);
    const double fixed_share = changing_share(decoded("fixed.gif"), bytes);
    std::printf("colours changing between frames: %.1f %% by default, %.1f %% with --count 90\n",
                100 * moving_share, 100 * fixed_share);
    EXPECT_GT(fixed_share, 0.01);  // the picture does move
    EXPECT_LE(moving_share, fixed_share);
}

TEST_F(MovieCommand, QualityIsOneScaleForEveryCodec) {
    // The exact frames (a GIF keeps the palette's colours), then each codec
    // at three qualities: a higher one costs bytes and comes nearer.
    ASSERT_EQ(movie(small("exact-q.gif", {"-q"})).status, 0);
    const std::string exact = decoded("exact-q.gif");
    for (const char* codec : {"h264", "vp9", "av1"}) {
        // Both start at the worst value for each codec, so the first quality passes its
        // comparisons and each later one is measured against the one before. This is why the
        // qualities must be listed in rising order.
        double last_difference = 1e9;
        uintmax_t last_size = 0;
        for (const char* quality : {"10", "55", "95"}) {
            SCOPED_TRACE(std::string(codec) + " at " + quality);
            const std::string out = std::string("q-") + codec + "-" + quality + ".mkv";
            RunResult r = movie(small(out, {"-q", "--codec", codec, "--quality", quality}));
            ASSERT_EQ(r.status, 0) << r.err;
            const double difference = mean_difference(decoded(out), exact);
            const uintmax_t size = std::filesystem::file_size(folder + "/" + out);
            EXPECT_LT(difference, last_difference);
            EXPECT_GT(size, last_size);
            last_difference = difference;
            last_size = size;
        }
    }
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // A GIF has no quality to set, so even a sensible value is refused there. The other two values
    // lie just outside the scale. All of these count as mistakes in the command line and end with
    // status 2.
    const std::vector<Case> refused = {
        {small("x.gif", {"--quality", "50"}), "no --quality"},
        {small("x.mp4", {"--quality", "101"}), "--quality"},
        {small("x.mp4", {"--quality", "-1"}), "--quality"},
    };
    for (const Case& c : refused) {
        RunResult r = movie(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}

TEST_F(MovieCommand, ADeepZoomPastTheDoublesLimitIsSaid) {
    // Xside 1.2e-14 near x = -1.25 over 64 columns: a step of 1.9e-16, below
    // the doubles' spacing of 2.2e-16 there; the last of the 4 frames only.
    struct Case {
        const char* name;
        std::vector<std::string> region;
        bool said;
    };
    // The first region is well within reach: 1e-10 / 63 is about 1.6e-12, thousands of times the
    // spacing of doubles near -0.75. It makes sure the message does not appear for just any deep
    // zoom.
    const std::vector<Case> cases = {
        {"FINE", {"-0.75", "0.1", "1e-10", "5.625e-11"}, false},
        {"TOODEEP", {"-1.25", "0.1", "1.2e-14", "6.75e-15"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {c.name};
        args.insert(args.end(), c.region.begin(), c.region.end());
        args.insert(args.end(), {"50", "--parent", "VORKAS"});
        ASSERT_EQ(run_program(VORKAS_RENDER, args, folder).status, 0);
        // 4 frames a second for 1 second give frames 0 to 3, and frame 3 is the picture itself.
        RunResult r = movie({std::string(c.name) + ".PIC", "deep.gif", "--size", "64x36", "--fps",
                             "4", "--seconds", "1", "-q", "-f"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Compares two truths, so the message must appear for TOODEEP and must be absent for FINE.
        // The status is 0 in both cases: the movie is still made and the message is a warning.
        EXPECT_EQ(r.err.find("finer than the doubles can tell apart") != std::string::npos, c.said)
            << r.err;
        if (c.said) {
            EXPECT_NE(r.err.find("from frame 3 on"), std::string::npos) << r.err;
        }
    }
}

TEST_F(MovieCommand, EveryKernelGivesTheSameFrames) {
    // The frames go through the kernel VORKAS_KERNEL chooses; a kernel this
    // machine lacks is refused with status 2 and counts as not run.
    ASSERT_EQ(movie(small("kernels.gif", {"-q"})).status, 0);
    const std::string want = decoded("kernels.gif");
    int ran = 0;
    for (const char* kernel : {"x87", "soft", "avx2", "avx512"}) {
        SCOPED_TRACE(kernel);
        // The child process takes the variable from this one's environment. It is unset directly
        // after the run, before any check can leave the test, so later tests do not inherit the
        // choice.
        setenv("VORKAS_KERNEL", kernel, 1);
        RunResult r = movie(small(std::string(kernel) + ".gif", {"-q"}));
        unsetenv("VORKAS_KERNEL");
        if (r.status == 2) {
            std::printf("kernel %s: not run, this build or processor lacks it\n", kernel);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(decoded(std::string(kernel) + ".gif") == want);
        ++ran;
    }
    // With fewer than two of the named kernels run there is little to compare, so the test reports
    // itself as skipped instead of passed.
    if (ran < 2) GTEST_SKIP() << "fewer than two kernels on this machine";
}

// Checks the wording of the report and not the speeds, which depend on the machine.
TEST_F(MovieCommand, ComparesWithTheExplorersRendererSideBySide) {
    RunResult r = movie(small("compare.gif", {"-q", "--compare"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the explorer's renderer on 12 of the frames' regions"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("times that"), std::string::npos) << r.out;
}

TEST_F(MovieCommand, JoinRefusesPartsThatDoNotMakeOneMovie) {
    // j1 and j2 are the two halves of one movie. The join at the end of the table's cases can go
    // wrong in three ways: a gap, an overlap, or a half that belongs elsewhere.
    for (int k = 1; k <= 2; ++k)
        ASSERT_EQ(movie(small("j" + std::to_string(k) + ".mkv",
                              {"-q", "--part", std::to_string(k) + "/2"}))
                      .status,
                  0);
    // Has the same part number and the same frames as j2 but another colouring, so by its place
    // alone it would fit behind j1.
    ASSERT_EQ(movie(small("other.mkv", {"-q", "--part", "2/2", "--plain"})).status, 0);
    ASSERT_EQ(movie(small("whole.mkv", {"-q"})).status, 0);
    struct Case {
        std::vector<std::string> parts;
        const char* why;
    };
    // A half on its own leaves groups that are in no part. A half given twice, or next to the
    // whole movie, covers the same groups again. The last two inputs are a picture and a file that
    // does not exist.
    const std::vector<Case> cases = {
        {{"j1.mkv"}, "in no part"},
        {{"j2.mkv"}, "in no part"},
        {{"j1.mkv", "j1.mkv", "j2.mkv"}, "another part"},
        {{"j1.mkv", "other.mkv"}, "another movie"},
        {{"j1.mkv", "whole.mkv"}, "another part"},
        {{"DEEP.PIC"}, "not a part"},
        {{"nothing.mkv"}, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.back());
        std::vector<std::string> args = {"--join", "out.mp4"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        RunResult r = movie(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(folder + "/out.mp4"));
    }
    // A whole movie is a movie of one part.
    RunResult r = movie({"--join", "out.mp4", "whole.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(decoded("out.mp4") == decoded("whole.mkv"));
    // Leaves no out.mp4 in the shared folder for other tests to trip over.
    std::filesystem::remove(folder + "/out.mp4");
}

// Whether the folder holds a file whose name starts with a dot (a temporary).
static std::vector<std::string> hidden_files(const std::string& folder) {
    // The iterator leaves out the entries . and .. and does not go into subfolders, so what is
    // collected are dot files directly in this folder.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') found.push_back(entry.path());
    return found;
}

// Each bad part is paired with a good other half, so the message must be about the bad one, and
// the table asks for its name in it. The bad parts are made in several ways: rendered from other
// pictures, given other tags, damaged, cut short, or not a file at all.
TEST_F(MovieCommand, JoinSaysWhatIsWrongWithAPart) {
    for (int k = 1; k <= 2; ++k)
        ASSERT_EQ(movie(small("w" + std::to_string(k) + ".mkv",
                              {"-q", "--part", std::to_string(k) + "/2"}))
                      .status,
                  0);
    // The same names, another MID: a flight that only looks the same.
    const std::string other = folder + "/other";
    std::filesystem::create_directory(other);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"VORKAS", "-3", "-1.25", "4.5", "2.5", "40"},
          {"MID", "-1.2", "-0.25", "1.125", "0.625", "60", "--parent", "VORKAS"},
          {"DEEP", "-0.875", "0.03", "0.3", "0.15", "90", "--parent", "MID", "--bands"}})
        ASSERT_EQ(run_program(VORKAS_RENDER, args, other).status, 0);
    // Part 2 of 2 with the same options as w2, but its MID has its corner at x = -1.2 instead of
    // -1.3. File names and options agree, so the difference has to come from the pictures
    // themselves.
    std::vector<std::string> foreign = small("foreign.mkv", {"-q", "--part", "2/2"});
    foreign[0] = "other/DEEP.PIC";
    ASSERT_EQ(movie(foreign).status, 0);
    // Tags changed by a remux that keeps every packet.
    const auto retagged = [&](const std::string& name, const std::string& tag) {
        RunResult r = run_program(
            FFMPEG, {"-v", "error", "-y", "-i", "w2.mkv", "-c", "copy", "-metadata", tag, name},
            folder);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    retagged("version.mkv", "VORKAS_VERSION=0.9");
    retagged("options.mkv", "VORKAS_OPTIONS=64x36 12 fps 12 frames h264 keyint 3 count 0 plain");
    // Bytes of the video changed, and the file cut short.
    const std::string whole = read_file(folder + "/w1.mkv");
    // Four bytes are changed at five places spread over the file; in a file of 10000 bytes the
    // first place is 3000 to 3003. XOR with a value other than zero changes each byte whatever it
    // was, so a copy cannot come out equal to w1 by chance.
    for (double at : {0.3, 0.45, 0.6, 0.75, 0.9}) {
        std::string damaged = whole;
        for (size_t i = 0; i < 4; ++i)
            damaged[static_cast<size_t>(static_cast<double>(whole.size()) * at) + i] ^= 0x55;
        write_file(folder + "/damaged-" + std::to_string(static_cast<int>(at * 100)) + ".mkv",
                   damaged);
    }
    write_file(folder + "/short.mkv", whole.substr(0, whole.size() * 6 / 10));
    // Opening a FIFO to read waits until somebody opens it to write, and nobody does here.
    ASSERT_EQ(run_program("/usr/bin/mkfifo", {"fifo.mkv"}, folder).status, 0);
    std::filesystem::create_directory(folder + "/folder.mkv");
    struct Case {
        std::vector<std::string> parts;
        std::vector<std::string> why;  // each in the message
    };
    // The last two names mean something to FFmpeg: pipe:0 is its standard input and concat:
    // strings files together. The join must take both as plain file names, which do not exist.
    const std::vector<Case> cases = {
        {{"w1.mkv", "foreign.mkv"}, {"foreign.mkv", "another movie", "computed again"}},
        {{"w1.mkv", "version.mkv"}, {"version.mkv", "another movie", "0.9"}},
        {{"w1.mkv", "options.mkv"}, {"options.mkv", "another movie", "plain"}},
        {{"damaged-30.mkv", "w2.mkv"}, {"damaged-30.mkv", "damaged"}},
        {{"damaged-45.mkv", "w2.mkv"}, {"damaged-45.mkv", "damaged"}},
        {{"damaged-60.mkv", "w2.mkv"}, {"damaged-60.mkv", "damaged"}},
        {{"damaged-75.mkv", "w2.mkv"}, {"damaged-75.mkv", "damaged"}},
        {{"damaged-90.mkv", "w2.mkv"}, {"damaged-90.mkv", "damaged"}},
        {{"short.mkv", "w2.mkv"}, {"short.mkv", "cut short"}},
        {{"fifo.mkv", "w2.mkv"}, {"fifo.mkv", "not a regular file"}},
        {{"folder.mkv", "w2.mkv"}, {"folder.mkv", "not a regular file"}},
        {{"pipe:0", "w2.mkv"}, {"pipe:0", "No such file"}},
        {{"concat:w1.mkv|w2.mkv"}, {"concat:w1.mkv|w2.mkv", "No such file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.front() + " " + c.parts.back());
        // A part that blocks would hang the join: the time limit ends it.
        std::vector<std::string> args = {"20", VORKAS_MOVIE, "--join", "out.mkv"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        RunResult r = run_program("/usr/bin/timeout", args, folder, "standard input");
        EXPECT_EQ(r.status, 1);
        for (const std::string& why : c.why) EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(folder + "/out.mkv"));
    }
    // The parts as they are still join, and the movie joined is a part of one.
    ASSERT_EQ(movie({"--join", "out.mkv", "w2.mkv", "w1.mkv"}).status, 0);
    ASSERT_EQ(movie({"--join", "again.mkv", "out.mkv"}).status, 0);
    EXPECT_TRUE(decoded("again.mkv") == decoded("out.mkv"));
    EXPECT_TRUE(hidden_files(folder).empty());
}

TEST_F(MovieCommand, AMovieIsKeptWhenAFileOfItsNameAppearsMeanwhile) {
    // The file appears once the movie's temporary is there, while it renders.
    const std::string script =
        std::string(VORKAS_MOVIE) +
        " DEEP.PIC late.mp4 --size 320x180 --seconds 3 --fps 30 --count 3000 -q & pid=$!\n"
        "i=0; while [ $i -lt 3000 ]; do set -- .late.mp4.*; [ -e \"$1\" ] && break;"
        " sleep 0.01; i=$((i+1)); done\n"
        "[ -e \"$1\" ] && echo seen >&2\n"
        "echo mine > late.mp4\n"
        "wait $pid\n";
    // The shell starts the movie in the background and looks for its temporary up to 3000 times,
    // 10 ms apart. As long as the pattern matches nothing it stays as written, so the test for the
    // file fails and the loop goes on. Then late.mp4 is written, and wait hands on the movie's own
    // status.
    RunResult r = run_program("/bin/sh", {"-c", script}, folder);
    // The word is printed only if the temporary was found. Without it the file was not created
    // during the rendering, and the checks below would be about another situation.
    ASSERT_NE(r.err.find("seen"), std::string::npos) << "the movie ended before the file came";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("late.mp4 appeared"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("late.1.mp4"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(folder + "/late.mp4"), "mine\n");
    // 3 seconds at 30 frames a second: the movie under the other name is complete, so the work is
    // kept although the status is 1.
    EXPECT_EQ(probe("late.1.mp4")["nb_read_frames"], "90");
    EXPECT_TRUE(hidden_files(folder).empty());
    std::filesystem::remove(folder + "/late.mp4");
    std::filesystem::remove(folder + "/late.1.mp4");
}

TEST_F(MovieCommand, OutOfRoomMemoryOrThreadsEndsCleanly) {
    // Mounting the small disk and changing to another user both need root.
    if (geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root";
    const std::string limited = folder + "/limited";
    std::filesystem::create_directory(limited);
    // One case runs the movie as user 65534, who must be able to create files in a folder that
    // root made.
    std::filesystem::permissions(limited, std::filesystem::perms::all);
    for (const char* name : {"VORKAS.PIC", "MID.PIC", "DEEP.PIC"})
        std::filesystem::copy_file(folder + "/" + name, limited + "/" + name);
    const std::string m = VORKAS_MOVIE;
    struct Case {
        const char* what;
        std::string script;  // run in the folder by /bin/sh
        int status;
        const char* why;  // in the message
    };
    // The full disk is mounted in a mount namespace of its own and vanishes with its shell; the
    // movie's status is held in s because ls would overwrite it. Passing the file size limit
    // raises SIGXFSZ, which kills a process by default, so status 1 means the program outlived it.
    // An image of 8192x8192 pixels at 4 bytes takes 256 MiB, against a limit of about 781 MiB.
    // Root is exempt from the limit on processes, hence the change of user.
    const std::vector<Case> cases = {
        {"a full disk",
         "mkdir -p full && unshare -m /bin/sh -c 'mount -t tmpfs -o size=48k tmpfs full && " + m +
             " DEEP.PIC full/m.mkv --size 320x180 --seconds 1 -q; s=$?; ls -A full >&2; exit $s'",
         1, "No space left on device"},
        {"a file size limit",
         "ulimit -f 40; " + m + " DEEP.PIC big.mkv --size 320x180 --seconds 1 -q -f", 1,
         "File too large"},
        {"memory", "ulimit -v 800000; " + m + " DEEP.PIC big.gif --size 8192x8192 --seconds 0.2 -q",
         1, "not enough memory"},
        // No thread can be started: the movie is made on the one it has.
        {"one process",
         "/usr/bin/prlimit --nproc=1 /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
             m + " DEEP.PIC one.mp4 --size 64x36 --fps 12 --seconds 1 --keyint 3 -q",
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address sanitizer's shadow memory cannot live under a limit.
        if (sanitized && std::string(c.what) == "memory") continue;
        RunResult r = run_program("/bin/sh", {"-c", c.script}, limited);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty why is found in any text, so the case that succeeds passes this check as it is.
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // The message must name the real cause, not a general input or output error, and the word
        // terminate would come from the C++ runtime ending the program on an uncaught exception.
        EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        EXPECT_TRUE(hidden_files(limited).empty());
        EXPECT_FALSE(file_exists(limited + "/big.mkv"));
        EXPECT_FALSE(file_exists(limited + "/big.gif"));
    }
    ASSERT_EQ(movie(small("two.mp4", {"-q"})).status, 0);
    // Made with the same options but without the limit. Equal bytes show that going without extra
    // threads changes nothing in the file.
    EXPECT_TRUE(read_file(limited + "/one.mp4") == read_file(folder + "/two.mp4"));
}

// program started in folder, its output to /dev/null.
static pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& folder) {
    // Returns at once with the process id, so the caller can send a signal while the program runs.
    // The caller must collect the process with wait_status, or it stays behind as a zombie.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        // execv wants pointers to non-const characters but does not write through them. The
        // strings outlive the call, and the list must end with a null pointer.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached if the program could not be started. _exit leaves without running the test
        // program's own exit handlers or flushing its buffers a second time in the child.
        _exit(127);
    }
    return pid;
}

// The status as a shell gives it: 128 + the signal that ended it.
static int wait_status(pid_t pid) {
    // SIGINT is 2 and gives 130. The result is the same whether the program was ended by the
    // signal or exited with that number itself. A failed wait gives -1.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(MovieCommand, StoppedMoviesAndJoinsLeaveNoTemporary) {
    // A folder of its own, so that a dot file seen here must come from the commands started below.
    const std::string stopped = folder + "/stopped";
    std::filesystem::create_directory(stopped);
    for (const char* name : {"VORKAS.PIC", "MID.PIC", "DEEP.PIC"})
        std::filesystem::copy_file(folder + "/" + name, stopped + "/" + name);
    // A high count and 20 seconds of frames make the movie long enough to be interrupted in the
    // middle. The -f is needed because the same command runs again for each signal.
    const std::vector<std::string> long_movie = {"DEEP.PIC", "long.mkv", "--size",    "320x180",
                                                 "--count",  "2000",     "--seconds", "20",
                                                 "--keyint", "30",       "-q",        "-f"};
    // The two halves are made in full beforehand, as input for the join that gets interrupted.
    for (int k = 1; k <= 2; ++k) {
        std::vector<std::string> part = long_movie;
        part[1] = "p" + std::to_string(k) + ".mkv";
        part.insert(part.end(), {"--part", std::to_string(k) + "/2"});
        ASSERT_EQ(run_program(VORKAS_MOVIE, part, stopped).status, 0);
    }
    const std::vector<std::string> join = {"--join", "joined.mkv", "p1.mkv", "p2.mkv", "-f"};
    // Waits up to about 2 seconds for the first dot file. A signal sent before it exists would
    // show nothing about cleaning up.
    const auto wait_for_temporary = [&] {
        for (int i = 0; i < 2000 && hidden_files(stopped).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !hidden_files(stopped).empty();
    };
    struct Case {
        const char* what;
        const std::vector<std::string>* args;
    };
    const std::vector<Case> commands = {{"movie", &long_movie}, {"join", &join}};
    // The fixed seed gives the same series of delays in each run. They range from 0 to 99 ms, so
    // the signals arrive at different stages of the work.
    std::mt19937 random(19);
    for (const Case& c : commands)
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(std::string(c.what) + " " + strsignal(signal));
            const pid_t pid = start_program(VORKAS_MOVIE, *c.args, stopped);
            ASSERT_TRUE(wait_for_temporary());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
            kill(pid, signal);
            EXPECT_EQ(wait_status(pid), 128 + signal);
            if (signal != SIGKILL) {
                EXPECT_TRUE(hidden_files(stopped).empty()) << hidden_files(stopped).front();
                continue;
            }
            // Killed outright it cannot clean up; the next run of the same
            // command removes what it left once that is old enough to be
            // no other run's.
            const std::vector<std::string> left = hidden_files(stopped);
            ASSERT_EQ(left.size(), 1u);
            // Dates the file back by five minutes instead of waiting for it to age.
            const auto old =
                std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
            std::filesystem::last_write_time(left.front(), old);
            RunResult again = run_program(VORKAS_MOVIE, *c.args, stopped);
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_TRUE(hidden_files(stopped).empty()) << hidden_files(stopped).front();
        }
    // The last case of the loop is the join after SIGKILL, run again to its end. 600 frames are 20
    // seconds at 30 frames a second, so both halves are in it.
    EXPECT_EQ(probe(stopped + "/joined.mkv")["nb_read_frames"], "600");
}

TEST_F(MovieCommand, RefusesWhatItCannotMakeAndKeepsWhatExists) {
    // Something that already has the output's name, for the case that comes without -f. Its bytes
    // are compared after the table.
    write_file(folder + "/kept.mp4", "not to be replaced");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* why;
    };
    // Status 2 marks a command that could not work as written, status 1 a missing picture or an
    // output that already exists. The small movie has four groups, so it cannot be cut into five
    // parts. The last five cases pass -f and name a picture as the output, by its own name, by
    // another spelling, or as another picture of the chain: -f does not reach that far.
    const std::vector<Case> cases = {
        {{"DEEP.PIC", "x.mp4", "--size", "63x36"}, 2, "even"},
        {{"DEEP.PIC", "x.mp4", "--size", "64"}, 2, "WIDTHxHEIGHT"},
        {small("x.mp4", {"--part", "4/3"}), 2, "K/N"},
        {small("x.mp4", {"--part", "1/5"}), 2, "fewer than 5 parts"},
        {small("x.gif", {"--smooth"}), 2, "--smooth"},
        {small("x.gif", {"--ramp"}), 2, "--ramp"},
        {small("x.mp4", {"--ramp", "--smooth"}), 2, "excludes"},
        {small("x.mp4", {"--codec", "vp8"}), 2, "unknown codec"},
        {small("x.gif", {"--codec", "h264"}), 2, "cannot hold"},
        {small("x.avi"), 2, "name a .mp4"},
        {small("x.mp4", {"--from", "NOPE.PIC"}), 2, "not on the chain"},
        {small("x.mp4", {"--fps", "0"}), 2, "fps"},
        {{"NOPE.PIC", "x.mp4"}, 1, "NOPE"},
        {{"DEEP.PIC", "kept.mp4"}, 1, "kept.mp4"},
        {{"DEEP.PIC", "DEEP.PIC", "-f"}, 2, "replace a picture"},
        {{"DEEP.PIC", "./DEEP.PIC", "-f"}, 2, "would replace DEEP.PIC"},
        {{"DEEP.PIC", "MID.PIC", "-f"}, 2, "never replaces one"},
        {{"--join", "./DEEP.PIC", "DEEP.PIC", "-f"}, 2, "would replace DEEP.PIC"},
        {{"--join", "MID.PIC", "DEEP.PIC", "-f"}, 2, "never replaces one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        RunResult r = movie(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // Refused commands must not leave even an empty output behind.
        EXPECT_FALSE(file_exists(folder + "/x.mp4"));
        EXPECT_FALSE(file_exists(folder + "/x.gif"));
    }
    EXPECT_EQ(read_file(folder + "/kept.mp4"), "not to be replaced");
    // No temporary file is left behind by any of them.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    RunResult help = movie({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--part"), std::string::npos);
    // With --join the help is about joining, so --help has to be answered before the missing parts
    // are complained about.
    help = movie({"--join", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("PARTS"), std::string::npos);
}

TEST_F(MovieCommand, SlurmScriptRefusesWhatItCannotSubmit) {
    // Refused before anything reaches sbatch, so no Slurm is needed here.
    setenv("VORKAS_MOVIE", VORKAS_MOVIE, 1);
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // The number of parts must be given and be a whole number above zero. The script deals out the
    // parts itself, so --part in the arguments is refused, and so is an output ending in .gif.
    const std::vector<Case> cases = {
        {{}, "usage"},
        {{"DEEP.PIC", "out.mp4"}, "usage"},
        {{"DEEP.PIC", "out.mp4", "--parts", "0"}, "usage"},
        {{"DEEP.PIC", "out.mp4", "--parts", "two"}, "usage"},
        {{"DEEP.PIC", "out.mp4", "--parts", "2", "--part", "1/2"}, "--part and --join"},
        {{"DEEP.PIC", "out.gif", "--parts", "2"}, "name a .mp4"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {MOVIE_SLURM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_program("/bin/bash", args, folder);
        // The script's own path is element 0, so the output's name is element 2. The size is
        // checked first because the case without arguments has no such element.
        SCOPED_TRACE(args.size() > 2 ? args[2] + " " + args.back() : "no arguments");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
    unsetenv("VORKAS_MOVIE");
}

TEST_F(MovieCommand, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    int status = -1;
    // Runs the command with a terminal as its output and returns what appeared there.
    const std::string shown = on_terminal(VORKAS_MOVIE, folder, small("bar.mp4"), &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("12/12 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("left"), std::string::npos) << shown;
    // The carriage return takes the cursor back to the start of the line, so the bar is redrawn in
    // place.
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    // With -q the terminal must stay completely empty, not just free of the bar.
    EXPECT_EQ(on_terminal(VORKAS_MOVIE, folder, small("bar.mp4", {"-q"}), &status), "");
    EXPECT_EQ(status, 0);
    RunResult r = movie(small("bar.mp4"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // not a terminal: no bar
}

}  // namespace
