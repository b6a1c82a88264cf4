// A software model of the x87 extended format and of the operations the
// iteration uses: widening a double, add, subtract, multiply and compare,
// rounded to nearest even at 64 bits as the x87 rounds under its default
// control word (all exceptions masked). Every result equals the x87's bit
// for bit for every pair of operands: denormals and pseudo-denormals,
// gradual underflow, overflow to infinity, signed zeros, NaN selection and
// the encodings the x87 refuses (unnormals, pseudo-NaNs, pseudo-infinities),
// which give the indefinite NaN as the x87 does.
//
// Plain portable C++, so pictures come out the same where long double is
// not the x87 format (aarch64, WebAssembly, MSVC).
#pragma once
#include <cstdint>

// The x87's ten bytes: the significand with its explicit integer bit (bit
// 63), the sign in bit 15 of sign_exponent and the biased exponent below it.
struct SoftExtended {
    uint64_t significand;
    uint16_t sign_exponent;
};

constexpr bool operator==(SoftExtended x, SoftExtended y) {
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}

enum class SoftOrder { less, equal, greater, unordered };

SoftExtended soft_from_double(double value);
SoftExtended soft_add(SoftExtended x, SoftExtended y);
SoftExtended soft_subtract(SoftExtended x, SoftExtended y);
SoftExtended soft_multiply(SoftExtended x, SoftExtended y);
SoftExtended soft_divide(SoftExtended x, SoftExtended y);
SoftOrder soft_compare(SoftExtended x, SoftExtended y);
// x >= y as the iteration's escape test asks it: false when unordered.
inline bool soft_greater_equal(SoftExtended x, SoftExtended y) {
    SoftOrder order = soft_compare(x, y);
    return order == SoftOrder::greater || order == SoftOrder::equal;
}

// Truncation toward zero to a 32-bit integer, for a finite value of
// magnitude below 2^31 (the caller has ruled out the rest).
int32_t soft_truncate(SoftExtended x);

// The 128-bit product of two 64-bit words.
struct WideProduct {
    uint64_t hi, lo;
};
// With the compiler's unsigned __int128 where it has one, by hand otherwise.
WideProduct wide_multiply(uint64_t a, uint64_t b);
// By hand from 32-bit halves; always built so that it is tested everywhere.
WideProduct wide_multiply_by_halves(uint64_t a, uint64_t b);
// hi:lo divided by d, hi < d: the quotient, the remainder in *rest. What
// the division uses where the compiler has no 128-bit integer; always built.
uint64_t wide_divide_bit_by_bit(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rest);
