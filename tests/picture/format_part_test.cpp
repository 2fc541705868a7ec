#include "picture/format_part.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace murv {
namespace {

struct First {
  int16_t number = 3;
  bool flag = false;
  bool operator==(const First&) const = default;
};

struct Second {
  int16_t number = 3;
  bool operator==(const Second&) const = default;
};

// A slot holds its part as a field of the record would: copied with it, compared by value,
// an empty one the same as one of defaults; a part of another type is not this one.
TEST(FormatPart, CarriesItsPartAsAFieldWould) {
  FormatPart empty;
  EXPECT_EQ(empty.Get<First>(), First{});

  FormatPart defaults;
  defaults.Take<First>();
  EXPECT_EQ(empty, defaults);
  EXPECT_EQ(defaults, empty);

  FormatPart set;
  set.Take<First>().number = 7;
  EXPECT_NE(set, empty);
  EXPECT_NE(empty, set);
  const FormatPart copy = set;
  EXPECT_EQ(copy, set);
  EXPECT_EQ(copy.Get<First>().number, 7);

  // The same bytes of another type: neither equal, nor read as this type.
  FormatPart other;
  other.Take<Second>().number = 7;
  EXPECT_NE(other, set);
  EXPECT_EQ(other.Get<First>(), First{});
  // Taken as another type, the slot starts again from that type's defaults.
  EXPECT_EQ(other.Take<First>(), First{});
  EXPECT_EQ(other.Get<Second>(), Second{});
}

}  // namespace
}  // namespace murv
