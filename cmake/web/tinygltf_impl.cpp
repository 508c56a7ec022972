// tinygltf_impl.cpp -- tinygltf's implementation, compiled from Debian's header for the
// WebAssembly build (the desktop build links Debian's libtinygltf). Its image decoding goes
// through stb_image, whose implementation is in stb_impl.c.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
