# The host tree: core + host platform, sfxmake, unit and e2e tests.
enable_testing()

# The portable core is built without C++ exceptions here too, as in the
# extractor: its aborts take the same setjmp/longjmp path in every test.
set_source_files_properties(${KORVEL_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-exceptions")

function(korvel_core_library name)
  add_library(${name} STATIC ${KORVEL_CORE_SOURCES}
              ${CMAKE_SOURCE_DIR}/src/platform/host/platform_host.cpp
              ${CMAKE_SOURCE_DIR}/src/platform/host/host_text.cpp
              ${CMAKE_SOURCE_DIR}/src/ui/host/ui_host.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KORVEL_WARNINGS})
endfunction()

korvel_core_library(korvel_core)

# The same core under AddressSanitizer and UndefinedBehaviorSanitizer.
set(KORVEL_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
korvel_core_library(korvel_core_asan)
target_compile_options(korvel_core_asan PUBLIC ${KORVEL_SANITIZE} -O1 -g)
target_link_options(korvel_core_asan PUBLIC ${KORVEL_SANITIZE})

foreach(dir tools/sfxmake tests/unit tests/fuzz tests/e2e bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endforeach()

# The folders of src/, and those of tools/sfxmake, include one another in one
# direction only (sfxmake may include headers of src/ of any layer).
add_test(NAME layers.direction COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${CMAKE_SOURCE_DIR}/src
         ${CMAKE_SOURCE_DIR}/tools/sfxmake)
add_test(NAME layers.checker COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/test_check_layers.py)

# The Debian package (./run dist): made from the built sfxmake, installed into
# a scratch root and used there; lintian finds no error in it.
add_test(NAME dist.deb COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/dist/test_deb.py $<TARGET_FILE:sfxmake>)
set_tests_properties(dist.deb PROPERTIES TIMEOUT 600)

# The extractor's texts in other languages (src/resources/lang) against the
# English ones, and the check itself on files broken in each way it refuses.
add_test(NAME translations.check COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_translations.py)
add_test(NAME translations.checker COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/test_check_translations.py)

# The extractor stub loads on every supported Windows: its imports and image
# version against tools/stub_imports.txt, and the check itself on small
# images that show each fault.
if(KORVEL_WIN32_DIR)
  add_test(NAME stub.imports COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_stub_imports.py
           ${KORVEL_WIN32_DIR}/korvelsfx.exe)
endif()
add_test(NAME stub.imports_checker COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/test_check_stub_imports.py)
# The MS-DOS program of the stub's header (tools/compact_pe_headers.py),
# started in DOSBox.
if(KORVEL_WIN32_DIR)
  add_test(NAME stub.dos_program COMMAND ${KORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/test_stub_dos_program.py
           ${KORVEL_WIN32_DIR}/korvelsfx.exe)
  set_tests_properties(stub.dos_program PROPERTIES TIMEOUT 180)
endif()
