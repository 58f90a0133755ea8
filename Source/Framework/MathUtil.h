#pragma once
// Time splitting, the dense linear solver and the floating-point precision switch.
#include <cstdint>

// Whole minutes (truncated toward zero) and the seconds left: 125.5 gives 2 and 5.5.
void SplitMinutesSeconds(float seconds, int& minutes, float& rest);
// Whole hours, whole minutes and the seconds left, each truncated toward zero.
void SplitHoursMinutesSeconds(float seconds, int& hours, int& minutes, float& rest);

// A computed count cut to an int32: 0 when it is no number, the int32 limits when it lies
// beyond them, else truncated toward zero.
int32_t SaturateToInt32(double value);

// Solves n linear equations in place by Gauss-Jordan elimination. rows holds n pointers
// to rows of n + 1 doubles: the coefficients, then the right-hand side. Returns 0 with
// the solution in column n of each row (the coefficients are left partly reduced and
// mean nothing), or -1 for a singular system. A zero pivot is swapped with the first
// later row that has a value in its column.
int SolveLinearSystem(double* const* rows, int n);

// The precision field of the x87 control word, which code that needs double precision
// sets around its work. The program computes with SSE on x86-64, where float and double
// arithmetic always has its own precision, so the switch only records the code (per
// thread, as the control word is) for the code that restores it.
constexpr int kFpuPrecisionSingle = 0x000;
constexpr int kFpuPrecisionDouble = 0x200;
constexpr int kFpuPrecisionExtended = 0x300;
// Sets the precision when it differs; returns the previous code.
int SetFpuPrecision(int code);
// Sets the precision unconditionally.
void LoadFpuPrecision(int code);
