// The translation unit that makes the libraries' precompiled standard header (cmake/options.cmake); it defines
// nothing.
