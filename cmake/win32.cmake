# The Win32 tree: the extractor stub korvelsfx.exe and the e2e test programs.
# Win32-only sources: platform/win32, the process entry (startup/win32) and the user interface (ui/*.cpp other
# than the plain *_logic.cpp files, which are part of the core).
file(GLOB KORVEL_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/src/startup/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/src/ui/*.cpp)
list(FILTER KORVEL_WIN32_SOURCES EXCLUDE REGEX "_logic\\.cpp$")

# The extractor carries no C++ exception runtime and no unwind tables: an
# abort returns to its recovery point with longjmp (base/abort.h). It is
# linked without the C runtime (src/platform/win32/CMakeLists.txt), so it
# uses its own setjmp/longjmp (KORVEL_OWN_RUNTIME, platform/jump.h). No
# object carries the compiler's identification string (20 bytes each), and
# the stack is kept aligned to 4 bytes, all that Windows guarantees and all
# the code needs (it uses no SSE), which spares the padding around calls.
# No frame pointer (MinGW's i686 compiler keeps one by default): EBP is one
# more register of the seven, and each function sheds its frame set-up; no
# jump tables: a switch is a chain of compares, with no table of addresses
# in the constants and no base relocation for each of them. Together they
# take some 580 bytes off the code.
set(KORVEL_STUB_FLAGS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-threadsafe-statics -fno-ident -mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-jump-tables)
set(KORVEL_STUB_DEFINITIONS KORVEL_OWN_RUNTIME)

# Everything, the decoder and the CRC-32 included, is built for size: the
# extractor keeps to 54 KiB (tools/check_stub.py). Built for speed (-O2),
# those two took 3.2 KB more for some 7% of decoding speed. This library is
# the core as the decoder bench (bench/) links it; korvelsfx.exe compiles
# the same sources once more, for link-time optimisation
# (src/platform/win32/CMakeLists.txt), and its decoder with these flags.

add_library(korvel_core STATIC ${KORVEL_CORE_SOURCES})
# The compressed resources are compiled into the library and into the stub
# (another folder's target): one target makes them, before either.
add_custom_target(korvel_resources DEPENDS ${GEN_DIR}/resources.cpp)
add_dependencies(korvel_core korvel_resources)
target_include_directories(korvel_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(korvel_core PRIVATE ${KORVEL_WARNINGS} -Os -ffunction-sections -fdata-sections
                       ${KORVEL_STUB_FLAGS})
target_compile_definitions(korvel_core PRIVATE ${KORVEL_STUB_DEFINITIONS})

foreach(dir src/platform/win32 tests/e2e bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endforeach()
