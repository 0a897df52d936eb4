// Book validation: the problems that make a book an incomplete publication,
// as messages in a fixed order; nothing is refused and the book is unchanged.
#pragma once

#include <string>
#include <vector>

#include "model/book.hpp"

namespace vellory {

std::vector<std::string> validate_book(const Book& book);

}  // namespace vellory
