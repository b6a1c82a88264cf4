// Rows of a region: the one way every renderer computes counts. The
// coordinates of every column and row are formed once, as the plain loop
// forms them: the columns from x by repeated addition of column_step, the
// rows from one multiplication, row_step * (rows - 1), then one subtraction
// of row_step per row, each added to y. So a region computed in pieces, in
// any order or on any thread, equals one computed in one go.
#pragma once
#include <cstdint>
#include <vector>

#include "kernels/kernel.h"
#include "screen/layout.h"

// The count a picture is computed and coloured with: a count below 1 (only
// a damaged file holds one) is taken as 1, so nothing ever divides by zero.
int16_t usable_count(int16_t count);

// What a region is. Row k (k = 0 first, at the top) has the row counter
// rows - 1 - k; column i lies i column steps right of x.
struct RowRegion {
    double x = 0.0;  // the real part of column 0
    double y = 0.0;  // the imaginary part of the bottom row
    double column_step = 0.0;
    double row_step = 0.0;
    int width = 0;
    int rows = 0;
    int16_t count = 1;  // at least 1
    int16_t julia = 0;  // 0: z0 = 0 and c = the point; otherwise z0 = the point and c = the seed
    double seed_x = 0.0, seed_y = 0.0;
    const RenderKernel* kernel = nullptr;  // nullptr: chosen_kernel()
};

// A region of the plane (x, y its lower left corner, xside and yside its
// sides) as a picture's 541 x 281 grid, the steps divided out once; the
// caller adds the count, the kind and the kernel. rows below 281: the
// bottom rows alone, which is what a resumed picture has left.
RowRegion picture_region(double x, double y, double xside, double yside, int rows = picture_rows);

// A region with its coordinates formed.
struct RowGrid {
    RowRegion region;
    const RenderKernel* kernel = nullptr;
    std::vector<double> real;  // column i
    std::vector<double> imag;  // row k
};

RowGrid form_grid(const RowRegion& region);

// The counts of n columns of row k from column first on, into counts[0..n).
void row_counts(const RowGrid& grid, int k, int first, int n, int16_t* counts);
