// Linked into every program of a clang ThreadSanitizer build (cmake/options.cmake): starts the shared runtime before
// any library's constructor runs. Without it a system library that allocates in its constructor (libgpg-error does)
// reaches the runtime's malloc before the runtime is set up, and the program stops at start. gcc links an object of
// its own that does the same.
extern "C" void __tsan_init();

__attribute__((section(".preinit_array"), used)) static void (*const zub_tsan_preinit)() = __tsan_init;
