// coroutine.h -- the standard coroutine names the routines use, on every standard library the
// game builds with. A library with <coroutine> (the desktop's) provides them directly; the
// WebAssembly build's libc++ 14 has only <experimental/coroutine>, whose names are brought into
// std here. Nothing else differs: the compiler's coroutine support is the same.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>

namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::noop_coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
