// Vectors and matrices of the program, indexed from 1 as in the mathematics.
//
// A Vector holds 40 elements (the plain enumeration's limit; the search takes
// at most 20 problem variables), of which 1..M are used: the search's and the
// enumeration's own vectors, fixed in size so that their locals cost nothing
// to make.  A RunVector holds one element per variable of the problem, sized
// at run time: the problem and its answer, which the exact mode with terms
// takes to 32766 variables.  A matrix holds 19 by 19
// doubles (the M-1 edges of a vertex), stored column by column with the row
// index running fastest.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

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

// The most variables of the exact mode with terms: the count of a problem
// file is a 16-bit integer, and the driver's loops over the variables run
// their 16-bit I one past the last (I = M + 1 must fit).
inline constexpr int kMostBoundedVariables = 32766;

// A vector of the problem's size.  It starts with the room of a Vector, so
// that a problem within the fixed capacity never needs sizing; make_room(M)
// gives it room for M elements.
template <class T>
class RunVector {
 public:
  RunVector() : v_(kMaxExactVariables) {}
  explicit RunVector(int size) : v_(static_cast<std::size_t>(std::max(size, kMaxExactVariables))) {}
  // Every element of a fixed vector; those past it are kept.
  template <int Size>
  RunVector& operator=(const Vector<T, Size>& v) {
    make_room(Size);
    for (int i = 1; i <= Size; ++i) (*this)(i) = v(i);
    return *this;
  }

  T& operator()(int i) {
    assert(i >= 1 && i <= size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  int size() const { return static_cast<int>(v_.size()); }
  // Room for elements 1..n at least; those there are kept.
  void make_room(int n) {
    if (n > size()) v_.resize(static_cast<std::size_t>(n));
  }
  const T* data() const { return v_.data(); }
  T* data() { return v_.data(); }
  bool operator==(const RunVector&) const = default;

 private:
  std::vector<T> v_;
};

// Elements 1..n of a fixed vector, for a RunVector: the search's answer to
// the run.
template <class T, int Size>
void copy_elements(RunVector<T>& to, const Vector<T, Size>& from, int n) {
  assert(n <= Size);
  to.make_room(n);
  for (int i = 1; i <= n; ++i) to(i) = from(i);
}
// Elements 1..n of a RunVector, for a fixed vector: a problem within the
// fixed capacity, for the search and the enumeration.
template <class T, int Size>
void copy_elements(Vector<T, Size>& to, const RunVector<T>& from, int n) {
  assert(n <= Size);
  for (int i = 1; i <= n; ++i) to(i) = from(i);
}

// Read access, from 1, to the elements of either kind of vector or of a
// span; it holds no elements, only the place of the first.
template <class T>
class VectorView {
 public:
  template <int Size>
  VectorView(const Vector<T, Size>& v) : first_(&v(1)), size_(Size) {}      // NOLINT(google-explicit-constructor)
  VectorView(const RunVector<T>& v) : first_(v.data()), size_(v.size()) {}  // NOLINT(google-explicit-constructor)
  explicit VectorView(std::span<const T> v) : first_(v.data()), size_(static_cast<int>(v.size())) {}

  const T& operator()(int i) const {
    assert(i >= 1 && i <= size_);
    return first_[i - 1];
  }
  int size() const { return size_; }

 private:
  const T* first_;
  int size_;
};

using SingleView = VectorView<single>;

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
