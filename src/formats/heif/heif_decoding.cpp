#include "formats/heif/heif_decoding.h"

#include "formats/heif/heif_coded_size.h"
#include "formats/heif/heif_library.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace murv {

namespace {

// Loaded before any of these is called.
const HeifLibrary& Heif() { return *LoadHeifLibrary(); }

struct ContextDeleter {
  void operator()(heif_context* context) const { Heif().heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { Heif().heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { Heif().heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { Heif().heif_decoding_options_free(options); }
};

DecodeStatus Broken(std::string& reason, const heif_error& error) {
  reason = error.message != nullptr && error.message[0] != '\0' ? error.message : "unknown error";
  if (error.code == heif_error_Memory_allocation_error) return DecodeStatus::OutOfMemory;
  return DecodeStatus::Broken;
}

// The size a file claims, against the limits the picture was given.
DecodeStatus CheckSize(WholePicture& picture, int64_t width, int64_t height, std::string& reason) {
  if (width <= 0 || height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  return ClaimedSize(picture, width, height);
}

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A side as the decoder codes it: HEVC in blocks of up to 64 pixels, past the edge of the
// picture the header gives.
int64_t CodedSide(int64_t side) { return (side + 63) / 64 * 64; }

// The coded pictures of the file, before the library decodes any: the decoder sets memory
// aside for what their setups say, and a header (`ispe`) of 64 x 64 may come with a setup
// of 23297 x 25353. Each must be within the limits, either way round (the picture may be
// turned), and no larger than its header says.
DecodeStatus CheckCodedSizes(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  const CodedPictures coded = ReadCodedPictures({bytes, size});
  if (coded.shared_data) {
    reason = "the pictures' data together is more than the file holds";
    return DecodeStatus::Broken;
  }
  if (coded.not_made_of_pictures) {
    reason = "a picture made of others names an item that is no picture";
    return DecodeStatus::Broken;
  }
  const auto within = [&](int64_t width, int64_t height) {
    return Within(picture.limits, width, height) || Within(picture.limits, height, width);
  };
  for (const CodedPicture& found : coded.pictures) {
    const bool has_header = found.header_width > 0 && found.header_height > 0;
    const bool as_header = has_header && found.width <= CodedSide(found.header_width) &&
                           found.height <= CodedSide(found.header_height);
    if (!as_header && !within(found.width, found.height)) return ClaimedSize(picture, found.width, found.height);
    if (has_header && !within(found.header_width, found.header_height)) {
      return ClaimedSize(picture, found.header_width, found.header_height);
    }
    if (has_header && !as_header) {
      reason = "the header says " + SizeText(found.header_width, found.header_height) +
               " pixels, the data holds " + SizeText(found.width, found.height);
      return DecodeStatus::Broken;
    }
  }
  return DecodeStatus::Done;
}

// The handle of the picture asked for: the primary one, or for a frame beyond the first
// the top-level picture of that number.
DecodeStatus FindPicture(heif_context* context, WholePicture& picture,
                         std::unique_ptr<heif_image_handle, HandleDeleter>& handle,
                         std::string& reason) {
  const int count = Heif().heif_context_get_number_of_top_level_images(context);
  picture.frame_count = std::max(count, 1);
  if (picture.frame > picture.frame_count) return DecodeStatus::NoSuchFrame;
  heif_image_handle* found = nullptr;
  heif_error error{};
  if (picture.frame == 1) {
    error = Heif().heif_context_get_primary_image_handle(context, &found);
  } else {
    std::vector<heif_item_id> identities(static_cast<size_t>(count));
    Heif().heif_context_get_list_of_top_level_image_IDs(context, identities.data(), count);
    error = Heif().heif_context_get_image_handle(context, identities[static_cast<size_t>(picture.frame - 1)],
                                          &found);
  }
  handle.reset(found);
  if (error.code != heif_error_Ok || found == nullptr) return Broken(reason, error);
  return DecodeStatus::Done;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = false;
  picture.palette.clear();
  if (LoadHeifLibrary() == nullptr) {
    reason = "libheif (libheif1) is not installed";
    return DecodeStatus::Broken;
  }
  std::unique_ptr<heif_context, ContextDeleter> context(Heif().heif_context_alloc());
  if (context == nullptr) return DecodeStatus::OutOfMemory;
  // libheif refuses pictures larger than this before it allocates anything for them.
  const int64_t largest_side = std::max(picture.limits.columns, picture.limits.rows);
  Heif().heif_context_set_maximum_image_size_limit(
      context.get(), static_cast<int>(std::min<int64_t>(largest_side, INT32_MAX)));
  heif_error error = Heif().heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr);
  if (error.code != heif_error_Ok) return Broken(reason, error);

  std::unique_ptr<heif_image_handle, HandleDeleter> handle;
  const DecodeStatus found = FindPicture(context.get(), picture, handle, reason);
  if (found != DecodeStatus::Done) return found;
  const DecodeStatus size_status = CheckSize(picture, Heif().heif_image_handle_get_width(handle.get()),
                                             Heif().heif_image_handle_get_height(handle.get()), reason);
  if (size_status != DecodeStatus::Done) return size_status;
  const DecodeStatus coded_status = CheckCodedSizes(bytes, size, picture, reason);
  if (coded_status != DecodeStatus::Done) return coded_status;

  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(Heif().heif_decoding_options_alloc());
  if (options == nullptr) return DecodeStatus::OutOfMemory;
  options->convert_hdr_to_8bit = 1;
  // A picture whose data is broken is refused instead of shown with what could be made of it.
  options->strict_decoding = 1;
  heif_image* decoded = nullptr;
  error = Heif().heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, options.get());
  std::unique_ptr<heif_image, ImageDeleter> image(decoded);
  if (error.code != heif_error_Ok || image == nullptr) return Broken(reason, error);

  // Turning the picture may have swapped its sides. The coded picture must be the one its
  // header describes: the data of one of 12 x 9 pixels may code 22016 x 2304, which the
  // library decodes without a word.
  const int width = Heif().heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = Heif().heif_image_get_height(image.get(), heif_channel_interleaved);
  const DecodeStatus turned_status = CheckSize(picture, width, height, reason);
  if (turned_status != DecodeStatus::Done) return turned_status;
  const int header_width = Heif().heif_image_handle_get_width(handle.get());
  const int header_height = Heif().heif_image_handle_get_height(handle.get());
  if ((width != header_width || height != header_height) && (width != header_height || height != header_width)) {
    reason = "the header says " + SizeText(header_width, header_height) + " pixels, the data holds " +
             SizeText(width, height);
    return DecodeStatus::Broken;
  }
  int stride = 0;
  const uint8_t* plane = Heif().heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || stride < 4 * width) {
    reason = "unexpected pixel layout";
    return DecodeStatus::Broken;
  }
  picture.width = width;
  picture.height = height;
  const size_t row_bytes = 4 * static_cast<size_t>(width);
  picture.pixels.resize(row_bytes * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    std::memcpy(picture.pixels.data() + row * row_bytes,
                plane + static_cast<size_t>(row) * static_cast<size_t>(stride), row_bytes);
  }
  // Colours already multiplied by their alpha are the picture over black.
  if (Heif().heif_image_is_premultiplied_alpha(image.get())) {
    for (size_t index = 3; index < picture.pixels.size(); index += 4) picture.pixels[index] = 255;
  }
  return DecodeStatus::Done;
}

}  // namespace

DecodeStatus DecodeHeifBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

}  // namespace murv
