# Installs the build into a fresh prefix and runs the installed program
# there: it must find its plug-in, its host libraries and its data by itself.
# Then the SDK: from the prefix alone (the example copied out of the source
# tree), the example plug-in builds with CMake and with pkg-config, and the
# installed pipesim runs each build; and every installed header compiles on
# its own.
# -DBUILD_DIR=... -DPREFIX=... -DEXAMPLE_DIR=... -DCXX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
execute_process(COMMAND "${PREFIX}/bin/pipesim" --steps 3 --quiet
                WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "installed pipesim failed (${ran}): ${err}")
endif()
string(FIND "${out}" "initialisation pipeModel ${PREFIX}/" uses_installed_params)
string(FIND "${out}" " age = 3\n" reached_step_3)
if(uses_installed_params EQUAL -1 OR reached_step_3 EQUAL -1)
  message(FATAL_ERROR "unexpected output of the installed pipesim:\n${out}")
endif()

# The docs, and a shipped species named bare from any folder.
foreach(file IN ITEMS README.md docs/model.md docs/outputs.md docs/young-conifer-disc.svg)
  if(NOT EXISTS "${PREFIX}/share/doc/pipemodel/${file}")
    message(FATAL_ERROR "the install has no share/doc/pipemodel/${file}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${PREFIX}-elsewhere")
execute_process(COMMAND "${PREFIX}/bin/pipesim" --plant open-grown-oak --steps 2 --quiet --out shipped --write table
                WORKING_DIRECTORY "${PREFIX}-elsewhere"
                RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${PREFIX}-elsewhere/shipped/run.json" record)
string(FIND "${record}" "${PREFIX}/share/pipemodel/open-grown-oak.json" from_prefix)
if(NOT ran EQUAL 0 OR from_prefix EQUAL -1)
  message(FATAL_ERROR "the installed pipesim did not grow its shipped oak by name (${ran}): ${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}-elsewhere")

# --- the SDK -------------------------------------------------------------------
foreach(file IN ITEMS include/pipemodel/host/BrancDUVE.h include/pipemodel/framework/notifier.h
                      include/pipemodel/plugin/PipeModel.h include/pipemodel/plugin/PluginEntry.h
                      include/pipemodel/handlers/RecordKeys.h include/pipemodel/PipemodelVersion.h
                      lib/cmake/pipemodel/pipemodelConfig.cmake lib/cmake/pipemodel/pipemodelConfigVersion.cmake
                      lib/pkgconfig/pipemodel-orvexcore.pc lib/pkgconfig/pipemodel-duvesimmod.pc)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()
# No header of the stand-in host's implementation or of the plug-in's inside.
file(GLOB_RECURSE installed_headers RELATIVE "${PREFIX}/include/pipemodel" "${PREFIX}/include/pipemodel/*")
foreach(header IN LISTS installed_headers)
  if(header MATCHES "^(hostsim|engine|app)/")
    message(FATAL_ERROR "the install exposes an internal header: ${header}")
  endif()
endforeach()

set(work "${PREFIX}-example")
file(REMOVE_RECURSE "${work}")
file(COPY "${EXAMPLE_DIR}/" DESTINATION "${work}/src")

function(run_example plugin tag)
  execute_process(COMMAND "${PREFIX}/bin/pipesim" --steps 3 --quiet --plugin "${plugin}" --out "${work}/out-${tag}"
                  RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "pipesim with the example plug-in (${tag}) failed (${ran}):\n${out}${err}")
  endif()
  string(FIND "${out}" "stemwatch: step 3: added wood volume not recorded" watched)
  string(FIND "${err}" "series.csv, stand.csv, rings.csv, chart.svg, disc.svg, rings.rwl, ring-series.csv, ring-stats.csv, ring-plot.svg not written" noted)
  if(watched EQUAL -1 OR noted EQUAL -1 OR NOT EXISTS "${work}/out-${tag}/table.csv"
     OR EXISTS "${work}/out-${tag}/series.csv")
    message(FATAL_ERROR "unexpected run of the example plug-in (${tag}):\n${out}${err}")
  endif()
endfunction()

# CMake: find_package from the prefix alone.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${work}/src" -B "${work}/build" "-DCMAKE_PREFIX_PATH=${PREFIX}"
                        "-DCMAKE_CXX_COMPILER=${CXX}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the example does not configure against the install:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${work}/build" RESULT_VARIABLE built OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the example does not build against the install:\n${out}${err}")
endif()
run_example("${work}/build/libstemwatch.so" cmake)

# pkg-config: the compiler line from the .pc files alone.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/lib/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs pipemodel-duvesimmod OUTPUT_VARIABLE flags
                RESULT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND pkg-config --variable=plugin_cflags pipemodel-duvesimmod OUTPUT_VARIABLE cflags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND pkg-config --variable=plugin_ldflags pipemodel-duvesimmod OUTPUT_VARIABLE ldflags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT found EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find pipemodel-duvesimmod in ${PREFIX}/lib/pkgconfig")
endif()
separate_arguments(flags UNIX_COMMAND "${cflags} ${flags} ${ldflags}")
execute_process(COMMAND "${CXX}" -shared -fPIC -Wall -Wextra -Werror -o "${work}/libstemwatch-pc.so"
                        "${work}/src/StemWatch.cpp" ${flags}
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the example does not build with pkg-config (${flags}):\n${out}${err}")
endif()
run_example("${work}/libstemwatch-pc.so" pkg-config)

# --- every installed header on its own --------------------------------------
# Each header of the install compiles alone, in a file of its own, against
# the prefix: with the CMake package, then with the flags of pkg-config. A
# header that needs one the install lacks, or that leans on an include it
# does not make itself, fails here.
file(GLOB_RECURSE sdk_headers RELATIVE "${PREFIX}/include/pipemodel" "${PREFIX}/include/pipemodel/*.h")
set(alone "${PREFIX}-headers")
file(REMOVE_RECURSE "${alone}")
set(sources "")
foreach(header IN LISTS sdk_headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  file(WRITE "${alone}/src/${name}.cpp" "#include \"${header}\"\n")
  list(APPEND sources "${name}.cpp")
endforeach()
list(JOIN sources " " sources)
file(WRITE "${alone}/src/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.16)\nproject(headers_alone CXX)\n"
     "find_package(pipemodel CONFIG REQUIRED)\n"
     "add_library(headers_alone OBJECT ${sources})\n"
     "target_link_libraries(headers_alone PRIVATE pipemodel::Plugin)\n"
     "target_compile_options(headers_alone PRIVATE -Wall -Wextra -Werror)\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${alone}/src" -B "${alone}/build" "-DCMAKE_PREFIX_PATH=${PREFIX}"
                        "-DCMAKE_CXX_COMPILER=${CXX}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the headers' project does not configure against the install:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${alone}/build" -j 4 RESULT_VARIABLE built OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "an installed header does not compile on its own with the CMake package:\n${out}${err}")
endif()
execute_process(COMMAND pkg-config --cflags pipemodel-duvesimmod OUTPUT_VARIABLE pc_cflags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(pc_cflags UNIX_COMMAND "${cflags} ${pc_cflags}")
foreach(header IN LISTS sdk_headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  execute_process(COMMAND "${CXX}" -fsyntax-only -Wall -Wextra -Werror ${pc_cflags} "${alone}/src/${name}.cpp"
                  RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "the installed ${header} does not compile on its own with pkg-config's flags:\n${out}${err}")
  endif()
endforeach()
list(LENGTH sdk_headers header_count)
message(STATUS "${header_count} installed headers compile on their own")
