/* stb_impl.c -- the implementations of the stb headers the engine uses (image reading and
 * writing, rectangle packing), compiled from Debian's headers for the WebAssembly build, where no
 * prebuilt libstb exists. The desktop build links Debian's libstb instead. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_rect_pack.h>
