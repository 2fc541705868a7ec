// A format's own part of a record: what an MSX file's type says of it, what the sixel
// reader found in the introducer. The records below the formats hold it, copy it and
// compare it without knowing its type; the format that defines the part reads and writes
// it (formats/msx/msx_source.h, formats/sixel/sixel_introducer.h).
//
// A part is a small record of plain values (trivially copyable, at most Capacity bytes) with
// an operator==. A part of defaults is the same as none: an empty slot reads as the type's
// defaults and compares equal to a slot holding them, as a field of the record would.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace murv {

class FormatPart {
 public:
  static constexpr size_t Capacity = 32;

  // The part as it stands: the type's defaults when the slot holds none (or another type).
  template <typename Part>
  const Part& Get() const {
    Check<Part>();
    if (equal_ == &EqualParts<Part>) return *std::launder(reinterpret_cast<const Part*>(bytes_.data()));
    static const Part defaults{};
    return defaults;
  }

  // The part to change; the type's defaults put in first when the slot holds none.
  template <typename Part>
  Part& Take() {
    Check<Part>();
    if (equal_ != &EqualParts<Part>) {
      bytes_.fill(std::byte{0});
      new (bytes_.data()) Part{};
      equal_ = &EqualParts<Part>;
    }
    return *std::launder(reinterpret_cast<Part*>(bytes_.data()));
  }

  bool operator==(const FormatPart& other) const {
    if (equal_ == other.equal_) return equal_ == nullptr || equal_(bytes_.data(), other.bytes_.data());
    if (equal_ == nullptr) return other.equal_(other.bytes_.data(), nullptr);
    if (other.equal_ == nullptr) return equal_(bytes_.data(), nullptr);
    return false;
  }

 private:
  // Compares two parts of one type; `b` nullptr stands for the type's defaults. Its address
  // tells which type the slot holds.
  using Equal = bool (*)(const void* a, const void* b);

  template <typename Part>
  static bool EqualParts(const void* a, const void* b) {
    const Part& first = *std::launder(static_cast<const Part*>(a));
    if (b == nullptr) return first == Part{};
    return first == *std::launder(static_cast<const Part*>(b));
  }

  template <typename Part>
  static constexpr void Check() {
    static_assert(std::is_trivially_copyable_v<Part> && std::is_trivially_destructible_v<Part>);
    static_assert(sizeof(Part) <= Capacity && alignof(Part) <= alignof(std::max_align_t));
  }

  alignas(std::max_align_t) std::array<std::byte, Capacity> bytes_{};
  Equal equal_ = nullptr;
};

}  // namespace murv
