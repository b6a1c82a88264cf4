#include "render/row.h"

#include "kernels/x87_kernel.h"

int16_t usable_count(int16_t count) { return count < 1 ? 1 : count; }

RowRegion picture_region(double x, double y, double xside, double yside, int rows) {
    RowRegion region;
    region.x = x;
    region.y = y;
    region.column_step = xside / (picture_columns - 1);
    region.row_step = yside / top_row_counter;
    region.width = picture_columns;
    region.rows = rows;
    return region;
}

RowGrid form_grid(const RowRegion& region) {
    RowGrid grid;
    grid.region = region;
    grid.region.count = usable_count(region.count);
    grid.kernel = region.kernel != nullptr ? region.kernel : &chosen_kernel();
    const int width = region.width > 0 ? region.width : 0;
    const int rows = region.rows > 0 ? region.rows : 0;
    grid.real.resize(static_cast<size_t>(width));
    double s = 0.0;
    for (int i = 0; i < width; ++i) {
        grid.real[static_cast<size_t>(i)] = s + region.x;
        s = s + region.column_step;
    }
    grid.imag.resize(static_cast<size_t>(rows));
    double r = region.row_step * (rows - 1);
    for (int k = 0; k < rows; ++k) {
        grid.imag[static_cast<size_t>(k)] = r + region.y;
        r = r - region.row_step;
    }
    return grid;
}

void row_counts(const RowGrid& grid, int k, int first, int n, int16_t* counts) {
    // The kernel takes the pixels a piece at a time, so a row of any width
    // needs no more than this on the stack.
    constexpr int piece = 1024;
    PixelStart pixels[piece];
    // Every thread that computes rows, the workers and the program's own,
    // sets the x87 up itself; the certified passes check it again.
    use_x87_extended_precision();
    const RowRegion& region = grid.region;
    const double im = grid.imag[static_cast<size_t>(k)];
    for (int done = 0; done < n; done += piece) {
        const int m = n - done < piece ? n - done : piece;
        const double* real = grid.real.data() + first + done;
        for (int i = 0; i < m; ++i) {
            if (region.julia != 0)
                pixels[i] = {region.seed_x, region.seed_y, real[i], im};
            else
                pixels[i] = {real[i], im, 0.0, 0.0};
        }
        grid.kernel->pixel_counts(pixels, m, region.count, counts + done);
    }
}
