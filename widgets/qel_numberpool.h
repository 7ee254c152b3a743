#pragma once
// Number pools: a comma-separated list of items from which one number is drawn at random, such as
// "1,2,3,3x4,2-4,5x7-9". An item is an entry, or a count, the letter x and an entry; an entry is a
// number, or a low and a high number joined by a minus sign. Each item adds count numbers to the
// pool (a range adds a random number of its range each time); the result is one of them, drawn at
// random. Used by the integer field and wherever else a pool is evaluated. Numbers are decimal
// integers without sign.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most numbers a pool holds; counts beyond it are cut.
constexpr size_t number_pool_limit = 32768;

// The pool the expression makes, in order: pieces that are not numbers, or that hold more than one
// "x" or "-", are skipped; a range whose high end lies below its low end is taken with its ends
// swapped. Random draws come from qel_rand.
std::vector<int32_t> build_number_pool(const std::string& expression);

// One number of the pool, drawn at random; 0 for a pool with nothing valid.
int32_t pick_from_number_pool(const std::string& expression);
