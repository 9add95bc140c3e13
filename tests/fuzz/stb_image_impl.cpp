// The image decoder compiled into the skin fuzzer itself, so that its code is instrumented and the
// search is guided through it too; these definitions take the place of the shared library's.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
