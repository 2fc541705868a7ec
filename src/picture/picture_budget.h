// The safety budget of a batch run: the largest picture any reader takes, whatever the
// destination. A reader compares a file's claimed width and height with it before it sets
// aside memory for them; beyond it the picture fails with its size and the budget named.
// The interactive dialog keeps its own, smaller limits (1024 columns).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murv {

struct PictureBudget {
  // 32768 per side keeps every row and column count within 32 bits once multiplied by a
  // magnification or four bytes a pixel; 256 million pixels are 1 GiB as red, green, blue
  // and alpha, the most a whole picture may take.
  int64_t largest_side = 32768;
  int64_t largest_area = int64_t{256} << 20;

  bool operator==(const PictureBudget&) const = default;
};

// The environment settings that change the budget (a whole number each), and the options
// that do the same (the option wins).
constexpr const char* MaximumSideVariable = "MURV_MAX_SIZE";
constexpr const char* MaximumAreaVariable = "MURV_MAX_PIXELS";

// The sizes a reader takes. The dialog's are its own: wider than 1024 columns is error 14,
// higher than its rows error 23. A batch run's are the budget's, and beyond them the picture
// fails with "Plaatje te groot", its size and the budget.
struct SizeLimits {
  int64_t columns = 1024;
  int64_t rows = 16384;
  int64_t area = int64_t{1} << 62;
  bool of_budget = false;

  bool operator==(const SizeLimits&) const = default;
};

inline SizeLimits LimitsOf(const PictureBudget& budget) {
  return {budget.largest_side, budget.largest_side, budget.largest_area, true};
}

inline bool Within(const SizeLimits& limits, int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= limits.columns && height <= limits.rows &&
         (width == 0 || height <= limits.area / width);
}

inline bool WithinBudget(const PictureBudget& budget, int64_t width, int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width > budget.largest_side || height > budget.largest_side) return false;
  return width == 0 || height <= budget.largest_area / width;
}

// What follows the message "Plaatje te groot" for a picture beyond the budget.
inline std::string BudgetExceeded(const PictureBudget& budget, int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels; de grens is " +
         std::to_string(budget.largest_side) + " per zijde en " +
         std::to_string(budget.largest_area) + " pixels (--max-size, --max-pixels)";
}

// A budget figure as an option or the environment gives it: a whole number from 1 up,
// optionally followed by K, M or G (times 1024 each); nothing for anything else.
inline std::optional<int64_t> BudgetFigure(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  int64_t value = 0;
  size_t index = 0;
  for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
    value = value * 10 + (text[index] - '0');
  }
  if (index == 0) return std::nullopt;
  if (index + 1 == text.size()) {
    const char unit = text[index];
    const int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20
                    : unit == 'G' || unit == 'g' ? 30 : -1;
    if (shift < 0) return std::nullopt;
    value <<= shift;
  } else if (index != text.size()) {
    return std::nullopt;
  }
  // Beyond 2^40 no figure means anything here: no memory holds such a picture.
  if (value < 1 || value > (int64_t{1} << 40)) return std::nullopt;
  return value;
}

}  // namespace murv
