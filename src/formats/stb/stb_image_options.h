// How stb_image is built here: only the decoders of the formats it reads for us, so that a
// PNG or GIF given a BMP's name never reaches its decoders of those; no files (it is given
// bytes), no floating-point pictures, and its failure texts meant for users.
#pragma once

#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS (1 << 16)
#include <stb/stb_image.h>
