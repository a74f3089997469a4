# Target wrappers shared by every folder. Each rejects arguments it does not know.

set(ORVESSA_PCH_HEADERS
  <QString> <QByteArray> <QList> <QObject> <QPointer> <QTimer> <QDateTime>
  <optional> <functional> <memory> <string> <vector>
  <nlohmann/json.hpp> <QCoro/QCoroTask>)

set(ORVESSA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Test programs' own code: optimising it buys nothing and costs most of each test file's compile
# (the code under test stays at the build type's level). Also used by the tests' precompiled
# header, which must match.
set(ORVESSA_TEST_COMPILE_OPTIONS ${ORVESSA_WARNINGS} -Og)

# One precompiled header for every subsystem library, instead of one per target: each costs a
# compile of its own and a large file. A target reusing it must compile with the same
# code-generation flags (the test programs have their own, tests/support). Its compile definitions
# are kept to those every user has (Qt Core's): GCC ignores a header built with a macro that the
# file using it lacks.
add_library(orvessa_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
target_link_libraries(orvessa_pch PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
target_compile_options(orvessa_pch PRIVATE ${ORVESSA_WARNINGS})
target_precompile_headers(orvessa_pch PRIVATE ${ORVESSA_PCH_HEADERS})
set_target_properties(orvessa_pch PROPERTIES AUTOMOC OFF)

# Unity builds: each library and test program compiles its sources in batches, so the headers
# and the templates they instantiate (ordered JSON, QCoro, GoogleTest) are compiled once per
# batch instead of once per file. A file that cannot share a batch (a name of its own in an
# anonymous namespace clashing with a neighbour's) sets SKIP_UNITY_BUILD_INCLUSION.
# -DORVESSA_UNITY_BUILD=OFF compiles file by file (quicker rebuilds after a one-file change).
# A source whose header declares a QObject (or gadget) ends with #include "moc_<header>.cpp":
# the moc output then compiles in the source's batch, where its headers are already parsed,
# instead of in the target's mocs_compilation.cpp, which would parse them all once more.
option(ORVESSA_UNITY_BUILD "Compile libraries and test programs in batches of sources" ON)
set(ORVESSA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build")

function(orvessa_unity_build target)
  if(ORVESSA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVESSA_UNITY_BATCH_SIZE})
    # GCC takes the sources a batch includes for headers and warns about each of their types
    # that uses an anonymous namespace (coroutine frames included).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Every source includes the moc output of its header, so a target's mocs_compilation.cpp is
# empty: loading the precompiled header would be its whole cost.
function(orvessa_mocs_without_pch target)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# app_add_subsystem(<name> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...] SOURCES <files>...)
# One static library per app/<subsystem> folder, linked into the App library.
function(app_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS;SOURCES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "app_add_subsystem(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  target_compile_options(${name} PRIVATE ${ORVESSA_WARNINGS})
  target_precompile_headers(${name} REUSE_FROM orvessa_pch)
  orvessa_unity_build(${name})
  orvessa_mocs_without_pch(${name})
  set_property(GLOBAL APPEND PROPERTY ORVESSA_APP_SUBSYSTEMS ${name})
endfunction()

# orvessa_test_code(<target>...)
# Compiles a target's own code the way the test programs' is: their precompiled header, their
# options, unity batches. For the programs and the libraries of test helpers they link.
function(orvessa_test_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${ORVESSA_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM orvessa_test_pch)
    orvessa_mocs_without_pch(${target})
    orvessa_unity_build(${target})
  endforeach()
endfunction()

# app_add_test(<name> SOURCES <files>... [DEPENDS <targets>...] [TIMEOUT <seconds>]
#              [KEYRING] [PULSE] [WIDGETS] [LABELS <labels>...])
# One GoogleTest executable per tests/<folder>. KEYRING runs it inside a private D-Bus session
# with an unlocked gnome-keyring; PULSE beside a private PulseAudio daemon with a null sink and a
# null source (both may be given); WIDGETS gives it a QApplication (offscreen) instead of a
# QCoreApplication.
function(app_add_test name)
  cmake_parse_arguments(ARG "KEYRING;PULSE;WIDGETS" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "app_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} test_support)
  orvessa_test_code(${name})
  set(wrappers)
  if(ARG_PULSE)
    list(APPEND wrappers ${PROJECT_SOURCE_DIR}/scripts/with-pulse)
  endif()
  if(ARG_KEYRING)
    list(APPEND wrappers ${PROJECT_SOURCE_DIR}/scripts/with-keyring)
  endif()
  add_test(NAME ${name} COMMAND ${wrappers} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVESSA_REDUCED_MOTION=1;LC_ALL=C.UTF-8;ORVESSA_ASSET_ROOT=${PROJECT_SOURCE_DIR}/assets")
endfunction()

# app_add_screenshot_test(<name> <test target> <gtest filter> [KEYRING] [TIMEOUT <seconds>])
# The cases of a test program matching the filter, on a virtual X server, one such entry at a
# time. KEYRING runs them inside a private D-Bus session with a keyring and a home of their own.
# The pictures they take stay in the build folder.
function(app_add_screenshot_test name target filter)
  cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "app_add_screenshot_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 90)
  endif()
  set(command xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set(environment QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 ORVESSA_REDUCED_MOTION=1
                  ORVESSA_ASSET_ROOT=${PROJECT_SOURCE_DIR}/assets)
  if(ARG_KEYRING)
    set(command ${PROJECT_SOURCE_DIR}/scripts/with-keyring ${command})
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}-home)
    list(APPEND environment XDG_CONFIG_HOME=${home}/config HOME=${home})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK xvfb ENVIRONMENT "${environment}")
endfunction()

# app_add_bench(<name> SOURCES <files>... [DEPENDS <targets>...])
function(app_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "app_add_bench(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark
    QCoro6::Core nlohmann_json::nlohmann_json)
  # Compiled at the libraries' level like the code they time, so their header fits.
  target_precompile_headers(${name} REUSE_FROM orvessa_pch)
  orvessa_mocs_without_pch(${name})
  add_dependencies(benchmarks ${name})
endfunction()

# orvessa_add_present_subdirectories(<folder>...)
# Adds each folder that has a CMakeLists.txt, in the order given, and re-configures when a folder
# appears.
function(orvessa_add_present_subdirectories)
  foreach(folder IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

set(ORVESSA_FUZZ_SECONDS 5 CACHE STRING "How long the fuzz smoke test runs each fuzz target")

# orvessa_add_fuzzer(<name> SOURCES <files>... DEPENDS <targets>... SEEDS <files or folders>...
#                    [DICT <file>])
# A libFuzzer target of a fuzzing build (ORVESSA_FUZZ), built by the `fuzzers` target, with a
# CTest entry labelled "fuzz" that runs it for ORVESSA_FUZZ_SECONDS from a fresh copy of its
# seeds. The target links the libraries whose code it exercises; it never lists their sources.
function(orvessa_add_fuzzer name)
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;DEPENDS;SEEDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES OR NOT ARG_SEEDS)
    message(FATAL_ERROR "orvessa_add_fuzzer(${name}): needs SOURCES and SEEDS; unknown: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE ${ORVESSA_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_support)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  add_dependencies(fuzzers ${name})
  set(options)
  if(ARG_DICT)
    list(APPEND options -dict=${ARG_DICT})
  endif()
  add_test(NAME fuzz_${name}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-fuzzer $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.run
            ${ORVESSA_FUZZ_SECONDS} ${ARG_SEEDS} -- ${options})
  math(EXPR limit "${ORVESSA_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT ${limit} LABELS fuzz)
endfunction()

# orvessa_fuzz_shape_seeds(<variable> <template folder>)
# Fuzz seeds of extreme shape, written at configure time into a folder of the build whose path
# goes to <variable>: every template file of the folder once for each value below, with the value
# in place of @VALUE@. The values nest JSON to just under and far over the readers' depth limit
# and spread it wide (long lists, many members, long texts), shapes that mutation alone reaches
# slowly.
function(orvessa_fuzz_shape_seeds variable templates)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${variable})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  set(names)
  foreach(depth 500 5000)
    string(REPEAT "[" ${depth} open)
    string(REPEAT "]" ${depth} close)
    set(value_arrays${depth} "${open}${close}")
    string(REPEAT "{\"a\":" ${depth} open)
    string(REPEAT "}" ${depth} close)
    set(value_objects${depth} "${open}1${close}")
    list(APPEND names arrays${depth} objects${depth})
  endforeach()
  string(REPEAT "0," 2000 items)
  set(value_list "[${items}0]")
  string(REPEAT "{\"id\":1,\"content\":\"x\"}," 300 rows)
  set(value_rows "[${rows}{}]")
  set(members "")
  foreach(index RANGE 499)
    string(APPEND members "\"k${index}\":${index},")
  endforeach()
  set(value_members "{${members}\"k\":0}")
  string(REPEAT "\\u6c49\\ud83d\\ude00\\n" 500 text)
  set(value_text "\"${text}\"")
  list(APPEND names list rows members text)
  file(GLOB template_files ${templates}/*)
  foreach(template IN LISTS template_files)
    get_filename_component(stem ${template} NAME)
    file(READ ${template} content)
    foreach(name IN LISTS names)
      string(REPLACE "@VALUE@" "${value_${name}}" seed "${content}")
      file(WRITE ${folder}/${stem}-${name} "${seed}")
    endforeach()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${templates} ${template_files})
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()
