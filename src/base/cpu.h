// What the processor offers beyond the build's baseline, asked once, for the
// loops that choose their instruction set at run time. x86 only; elsewhere
// the plain loops run and nothing here is defined.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

namespace kestrav {

inline bool HasSsse3() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return has;
}

inline bool HasSse41() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));
  return has;
}

inline bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// BMI1, BMI2 and POPCNT, which the AVX2 processors have beside it.
inline bool HasBitInstructions() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                                                     __builtin_cpu_supports("popcnt"));
  return has;
}

}  // namespace kestrav

#endif
