// vorkas-kernel-speed: how fast one kernel computes a region's 541 x 281
// counts, on a given number of threads, and a checksum of the counts. The
// same program runs natively and in a web page, so the two are compared on
// the same work (scripts/web-speed.sh).
//
//   vorkas-kernel-speed X Y XSIDE YSIDE COUNT [--julia SX SY] [--kernel NAME]
//                       [--threads N]
//
// --kernel plain is the plain one-pixel loop; otherwise a kernel of the
// table (auto, the default, the best this build has). --threads 0 (the
// default) computes on the calling thread alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/certified_kernel.h"
#include "kernels/kernel.h"
#include "render/row.h"
#include "render/row_pipeline.h"

namespace {

int usage() {
    std::fputs(
        "usage: vorkas-kernel-speed X Y XSIDE YSIDE COUNT [--julia SX SY] [--kernel NAME] "
        "[--threads N]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return usage();
    RowRegion region = picture_region(std::strtod(argv[1], nullptr), std::strtod(argv[2], nullptr),
                                      std::strtod(argv[3], nullptr), std::strtod(argv[4], nullptr));
    region.count = static_cast<int16_t>(std::atoi(argv[5]));
    const char* kernel_name = "auto";
    int threads = 0;
    for (int a = 6; a < argc; ++a) {
        if (std::strcmp(argv[a], "--julia") == 0 && a + 2 < argc) {
            region.julia = 1;
            region.seed_x = std::strtod(argv[++a], nullptr);
            region.seed_y = std::strtod(argv[++a], nullptr);
        } else if (std::strcmp(argv[a], "--kernel") == 0 && a + 1 < argc) {
            kernel_name = argv[++a];
        } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
        } else {
            return usage();
        }
    }
    region.kernel =
        std::strcmp(kernel_name, "plain") == 0 ? &plain_kernel : find_kernel(kernel_name);
    if (region.kernel == nullptr) {
        std::fprintf(stderr, "vorkas-kernel-speed: no kernel %s here\n", kernel_name);
        return 2;
    }
    const RowGrid grid = form_grid(region);
    reset_certified_tally();
    const auto begun = std::chrono::steady_clock::now();
    uint64_t iterations = 0, checksum = 0;
    {
        RowPipeline pipeline(grid, threads);
        for (int k = 0; k < region.rows; ++k) {
            const int16_t* counts = pipeline.row(k);
            for (int i = 0; i < region.width; ++i) {
                const auto j = static_cast<uint64_t>(counts[i]);
                iterations += j;
                checksum = checksum * 1000003u + j;
            }
            pipeline.done(k);
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    // The certified kernels add how many pixels they decided themselves.
    const CertifiedTally tally = certified_tally();
    char certified[64] = "";
    if (tally.pixels > 0)
        std::snprintf(certified, sizeof certified, ", certified %lld of %lld",
                      static_cast<long long>(tally.certified),
                      static_cast<long long>(tally.pixels));
    std::printf("kernel %s threads %d: %llu iterations in %.3f s, %.4f G/s, checksum %016llx%s\n",
                region.kernel->name, threads, static_cast<unsigned long long>(iterations),
                took.count(), static_cast<double>(iterations) / took.count() / 1e9,
                static_cast<unsigned long long>(checksum), certified);
    return 0;
}
