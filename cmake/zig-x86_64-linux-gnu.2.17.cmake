# Toolchain for wheels that install on any x86_64 Linux with glibc 2.17 or newer (manylinux2014):
# Zig's clang from PyPI's `ziglang` package compiles the C++20 sources against glibc 2.17's
# symbol versions and links Zig's libc++ statically, so the modules need nothing beyond the
# C library and the interpreter. `make wheels` (tools/build_wheels.py) selects it with
# -DCMAKE_TOOLCHAIN_FILE and sets ZIG_PYTHON to the interpreter that has `ziglang`; the
# wrappers in cmake/zig/ hold the target, so try-compiles and the build use the same one.
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig/ar CACHE FILEPATH "Zig's archiver")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig/ranlib CACHE FILEPATH "Zig's archive indexer")
