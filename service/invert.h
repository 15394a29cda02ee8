// SERVICE: the dense linear algebra of the cut, Gauss-Jordan inversion of a
// leading block and the Euclidean norm of a rectangular block.
#pragma once

#include <cassert>
#include <cstdint>

#include "base/message_sink.h"
#include "base/vectors.h"

namespace cutbox {

// A matrix seen through its own declared column length, so that a matrix
// declared larger than the block it serves is addressed correctly.  Any
// Matrix<R, C> converts to it.
class MatrixRef {
 public:
  template <int Rows, int Cols>
  // NOLINTNEXTLINE(google-explicit-constructor): a view of the caller's matrix
  MatrixRef(Matrix<Rows, Cols>& matrix) : data_(&matrix(1, 1)), column_length_(Rows), columns_(Cols) {}

  double& operator()(int r, int c) const {
    assert(r >= 1 && r <= column_length_ && c >= 1 && c <= columns_);
    return data_[(c - 1) * column_length_ + (r - 1)];
  }

 private:
  double* data_;
  int column_length_;
  [[maybe_unused]] int columns_;  // read by the assertion only
};

// The read-only view, for BLOCK_NORM.
class ConstMatrixRef {
 public:
  template <int Rows, int Cols>
  // NOLINTNEXTLINE(google-explicit-constructor): a view of the caller's matrix
  ConstMatrixRef(const Matrix<Rows, Cols>& matrix) : data_(&matrix(1, 1)), column_length_(Rows), columns_(Cols) {}

  const double& operator()(int r, int c) const {
    assert(r >= 1 && r <= column_length_ && c >= 1 && c <= columns_);
    return data_[(c - 1) * column_length_ + (r - 1)];
  }

 private:
  const double* data_;
  int column_length_;
  [[maybe_unused]] int columns_;  // read by the assertion only
};

// Inverts the leading SIZE-by-SIZE block of MATRIX into the leading block of
// INVERSE by Gauss-Jordan elimination, the first non-zero element of a column
// (from the diagonal down) as its pivot.  Elements outside the blocks are not
// touched.  MATRIX is left holding the intermediate values of the reduction.
//
// A column without a non-zero pivot writes "degeneration" and an empty line
// to MESSAGES and is skipped; there is no status, and INVERSE is
// then no inverse.  An arithmetic fault is a fatal stop of the module SERVICE.
void INVERT(MessageSink& MESSAGES, MatrixRef MATRIX, MatrixRef INVERSE, std::int16_t SIZE);

// The square root of the sum of the squares of MATRIX(ROW1..ROW2, COL1..COL2),
// rows outer; 0 for an empty block.  An arithmetic fault is a fatal stop of
// the module SERVICE.
double BLOCK_NORM(ConstMatrixRef MATRIX, std::int16_t ROW1, std::int16_t ROW2, std::int16_t COL1, std::int16_t COL2);

}  // namespace cutbox
