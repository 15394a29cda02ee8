// Vectors and matrices of the program, indexed from 1 as in the mathematics.
//
// A vector holds 32 elements (the exact mode's limit; the search takes at most
// 20 problem variables), of which 1..M are used.  A matrix holds 19 by 19 doubles (the M-1 edges of a
// vertex), stored column by column with the row index running fastest.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "base/numerics.h"

namespace cutbox {

// Capacity: the search takes at most 20 variables, so a vertex has at most 19
// edges; the exact mode, which needs no edges, takes up to 40 (its
// M * 2^(M-1) candidates, numbered from 0, stay far inside 64 bits).
inline constexpr int kMaxVariables = 20;
inline constexpr int kMaxEdges = kMaxVariables - 1;
inline constexpr int kMaxExactVariables = 40;

template <class T, int Size>
class Vector {
 public:
  constexpr T& operator()(int i) {
    assert(i >= 1 && i <= Size);
    return v_[i - 1];
  }
  constexpr const T& operator()(int i) const {
    assert(i >= 1 && i <= Size);
    return v_[i - 1];
  }
  static constexpr int size() { return Size; }
  constexpr bool operator==(const Vector&) const = default;

 private:
  std::array<T, Size> v_{};
};

using SingleVector = Vector<single, kMaxExactVariables>;
using DoubleVector = Vector<double, kMaxExactVariables>;

// Dense double matrix with a declared column length; element (r, c) lies at
// offset (c - 1) * column_length + (r - 1).
template <int Rows, int Cols>
class Matrix {
 public:
  static constexpr int kColumnLength = Rows;
  static constexpr int kColumns = Cols;
  constexpr double& operator()(int r, int c) {
    assert(r >= 1 && r <= Rows && c >= 1 && c <= Cols);
    return a_[(c - 1) * Rows + (r - 1)];
  }
  constexpr const double& operator()(int r, int c) const {
    assert(r >= 1 && r <= Rows && c >= 1 && c <= Cols);
    return a_[(c - 1) * Rows + (r - 1)];
  }
  constexpr bool operator==(const Matrix&) const = default;

 private:
  std::array<double, Rows * Cols> a_{};
};

using EdgeMatrix = Matrix<kMaxEdges, kMaxEdges>;

// Single-precision array of edges: coordinate 1..20 by edge 1..19.
class EdgeArray {
 public:
  single& operator()(int i, int u) {
    assert(i >= 1 && i <= kMaxVariables && u >= 1 && u <= kMaxEdges);
    return a_[(u - 1) * kMaxVariables + (i - 1)];
  }
  const single& operator()(int i, int u) const {
    assert(i >= 1 && i <= kMaxVariables && u >= 1 && u <= kMaxEdges);
    return a_[(u - 1) * kMaxVariables + (i - 1)];
  }

 private:
  std::array<single, kMaxVariables * kMaxEdges> a_{};
};

}  // namespace cutbox
