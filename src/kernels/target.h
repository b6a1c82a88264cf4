// What this build runs on, as far as the kernels care; every other file asks
// here instead of testing the compiler's macros itself. CMakeLists.txt's
// VORKAS_TARGET says the same to the build.
#pragma once
#include <cfloat>

// An x86-64 processor and GCC's inline assembly and intrinsics: the
// hand-written x87 kernel and the certified AVX-512 and AVX2 kernels.
#if defined(__x86_64__) && defined(__GNUC__)
#define VORKAS_TARGET_X86_64 1
#else
#define VORKAS_TARGET_X86_64 0
#endif

// aarch64 with GCC's inline assembly (its FPCR) and the NEON intrinsics:
// the certified NEON kernel. WebAssembly: the certified SIMD kernel.
#if defined(__aarch64__) && defined(__GNUC__)
#define VORKAS_TARGET_AARCH64 1
#else
#define VORKAS_TARGET_AARCH64 0
#endif
#if defined(__wasm__)
#define VORKAS_TARGET_WASM 1
#else
#define VORKAS_TARGET_WASM 0
#endif

// Whether the compiler's long double is the x87's extended format, so that
// the processor can do the iteration itself; otherwise the software model
// does it.
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define VORKAS_LONG_DOUBLE_IS_X87 1
#else
#define VORKAS_LONG_DOUBLE_IS_X87 0
#endif
constexpr bool long_double_is_x87 = VORKAS_LONG_DOUBLE_IS_X87 != 0;
