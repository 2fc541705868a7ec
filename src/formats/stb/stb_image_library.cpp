// stb_image's own code, built once with the options every user of it here shares.
#define STB_IMAGE_IMPLEMENTATION
#include "formats/stb/stb_image_options.h"
