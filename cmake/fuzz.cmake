# The fuzz tree (clang): the core on the memory platform of tests/fuzz under
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage
# instrumentation, and one libFuzzer program per target. With
# KORVEL_FUZZ_COVERAGE the same programs carry clang's source coverage
# instead of the sanitizers, for llvm-cov reports over a corpus.
find_package(ZLIB REQUIRED)
option(KORVEL_FUZZ_COVERAGE "source coverage instead of sanitizers" OFF)
if(KORVEL_FUZZ_COVERAGE)
  set(fuzz_flags -fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping -g -O1)
  set(fuzz_link -fsanitize=fuzzer -fprofile-instr-generate)
else()
  set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
      -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/coverage_ignore.txt
      -fno-omit-frame-pointer -g -O1)
  set(fuzz_link -fsanitize=fuzzer,address,undefined)
endif()

set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
add_library(korvel_core_fuzz STATIC ${KORVEL_CORE_SOURCES} ${FUZZ_DIR}/memory_platform.cpp ${CMAKE_SOURCE_DIR}/src/platform/host/host_text.cpp
            ${CMAKE_SOURCE_DIR}/tools/sfxmake/zip/archive_rewrite.cpp ${CMAKE_SOURCE_DIR}/tools/sfxmake/zip/entry_names.cpp
            ${CMAKE_SOURCE_DIR}/tools/sfxmake/io/file_io.cpp ${CMAKE_SOURCE_DIR}/tools/sfxmake/io/temp_files.cpp
            ${CMAKE_SOURCE_DIR}/tools/sfxmake/zip/zip_records.cpp
            ${CMAKE_SOURCE_DIR}/tools/sfxmake/zip/zip_methods.cpp)
target_include_directories(korvel_core_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools/sfxmake ${FUZZ_DIR})
target_compile_options(korvel_core_fuzz PUBLIC ${fuzz_flags})
target_compile_options(korvel_core_fuzz PRIVATE ${KORVEL_WARNINGS})
target_link_options(korvel_core_fuzz PUBLIC ${fuzz_link})
target_link_libraries(korvel_core_fuzz PUBLIC ZLIB::ZLIB)

# libcrypto is the AES target's oracle only.
find_package(OpenSSL REQUIRED)
foreach(name reader inflate archive aes)
  add_executable(fuzz_${name} ${FUZZ_DIR}/fuzz_${name}.cpp)
  target_compile_options(fuzz_${name} PRIVATE ${KORVEL_WARNINGS})
  target_link_libraries(fuzz_${name} PRIVATE korvel_core_fuzz)
endforeach()
target_link_libraries(fuzz_aes PRIVATE OpenSSL::Crypto)
# The decoder with the 32-bit bit buffer of the extractor's i686 build: its
# own copy of the decoder takes the place of the core's.
add_executable(fuzz_inflate_word32 ${FUZZ_DIR}/fuzz_inflate.cpp ${CMAKE_SOURCE_DIR}/src/decode/inflate.cpp)
target_compile_definitions(fuzz_inflate_word32 PRIVATE KORVEL_INFLATE_WORD_BITS=32)
target_compile_options(fuzz_inflate_word32 PRIVATE ${KORVEL_WARNINGS})
target_link_libraries(fuzz_inflate_word32 PRIVATE korvel_core_fuzz)
