# SPDX-License-Identifier: BSD-3-Clause
# Cross build for Debian's arm64 from another Debian architecture:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu and the arm64 development packages
# (libargon2-dev:arm64, libsodium-dev:arm64, and libgtest-dev:arm64 for the
# unit tests) installed beside the build machine's own. The server's plugin
# headers are the same for every architecture, so the build machine's
# libmariadbd-dev serves.
#
# ARGON2ID_UDF_QEMU_SYSROOT, when set, is a directory of Debian's arm64
# libraries that qemu-aarch64 runs the test binaries against (ctest, and
# GoogleTest's listing of the tests at build time).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and CMake packages of the target (GoogleTest's) are found in
# Debian's multiarch directories through CMAKE_LIBRARY_ARCHITECTURE, the
# pkg-config files there through PKG_CONFIG_LIBDIR.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(ARGON2ID_UDF_QEMU_SYSROOT "" CACHE PATH
    "arm64 library root for running the test binaries under qemu-aarch64")
if(ARGON2ID_UDF_QEMU_SYSROOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${ARGON2ID_UDF_QEMU_SYSROOT})
endif()
