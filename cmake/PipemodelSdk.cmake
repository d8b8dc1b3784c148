# The installed SDK: the headers a plug-in or host developer compiles
# against, the CMake package (find_package(pipemodel CONFIG)) with imported
# targets for the two host libraries and the plug-in flags, and pkg-config
# files for the same. Every version below is the project's one number.

include(CMakePackageConfigHelpers)

set(PIPEMODEL_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/pipemodel")
set(PIPEMODEL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pipemodel")

# The host interface, the channels, and the plug-in's public face: its entry
# and model object, and the keys of the records it leaves on host objects.
set(PIPEMODEL_SDK_HEADERS
  host/AxisClass.h
  host/Branc.h
  host/BrancDUVE.h
  host/Bud.h
  host/DecompAxeLevel.h
  host/GeomManager.h
  host/Hierarc.h
  host/OrvexExport.h
  host/OrvexObject.h
  host/ParamSet.h
  host/Plant.h
  host/PlantBuilder.h
  host/Prefetch.h
  host/Scheduler.h
  host/TopoManager.h
  host/orxMutex.h
  framework/messages.h
  framework/notifier.h
  framework/paramMsg.h
  framework/subscriber.h
  plugin/PipeModel.h
  plugin/PipeModelExport.h
  plugin/PluginEntry.h
  handlers/RecordKeys.h
)
foreach(header IN LISTS PIPEMODEL_SDK_HEADERS)
  get_filename_component(folder "${header}" DIRECTORY)
  install(FILES "${CMAKE_SOURCE_DIR}/${header}" DESTINATION "${PIPEMODEL_INSTALL_INCLUDEDIR}/${folder}")
endforeach()

configure_file("${CMAKE_SOURCE_DIR}/cmake/PipemodelVersion.h.in"
               "${CMAKE_BINARY_DIR}/generated/PipemodelVersion.h" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/generated/PipemodelVersion.h" DESTINATION "${PIPEMODEL_INSTALL_INCLUDEDIR}")

# What every plug-in module must be built with, for out-of-tree plug-ins:
# hidden visibility (the host sees only what the plug-in marks), every
# symbol resolved at link time, and no fused float operations (results are
# defined to the bit).
set(PIPEMODEL_PLUGIN_COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -ffp-contract=off -fno-fast-math)
set(PIPEMODEL_PLUGIN_LINK_OPTIONS "")
# The clang sanitizer runtimes live in the executable, not in shared objects.
if(NOT (PIPEMODEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  set(PIPEMODEL_PLUGIN_LINK_OPTIONS "-Wl,-z,defs")
endif()
add_library(pipemodel_plugin_interface INTERFACE)
set_target_properties(pipemodel_plugin_interface PROPERTIES EXPORT_NAME Plugin)
target_compile_options(pipemodel_plugin_interface INTERFACE ${PIPEMODEL_PLUGIN_COMPILE_OPTIONS})
target_link_options(pipemodel_plugin_interface INTERFACE ${PIPEMODEL_PLUGIN_LINK_OPTIONS})
target_link_libraries(pipemodel_plugin_interface INTERFACE OrvexCore DuveSimMod)
target_compile_features(pipemodel_plugin_interface INTERFACE cxx_std_17)

set_target_properties(pipemodel_headers PROPERTIES EXPORT_NAME Headers)
install(TARGETS pipemodel_headers pipemodel_plugin_interface EXPORT pipemodelTargets)
install(EXPORT pipemodelTargets NAMESPACE pipemodel:: DESTINATION "${PIPEMODEL_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/pipemodelConfig.cmake.in"
                              "${CMAKE_BINARY_DIR}/generated/pipemodelConfig.cmake"
                              INSTALL_DESTINATION "${PIPEMODEL_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/generated/pipemodelConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/generated/pipemodelConfig.cmake"
              "${CMAKE_BINARY_DIR}/generated/pipemodelConfigVersion.cmake"
        DESTINATION "${PIPEMODEL_INSTALL_CMAKEDIR}")

# pkg-config files find their prefix from where they lie, so that an install
# under any --prefix works.
file(RELATIVE_PATH PIPEMODEL_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REPLACE ";" " " PIPEMODEL_PC_PLUGIN_CFLAGS "${PIPEMODEL_PLUGIN_COMPILE_OPTIONS}")
string(REPLACE ";" " " PIPEMODEL_PC_PLUGIN_LDFLAGS "${PIPEMODEL_PLUGIN_LINK_OPTIONS}")
foreach(pc IN ITEMS pipemodel-orvexcore pipemodel-duvesimmod)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in" "${CMAKE_BINARY_DIR}/generated/${pc}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/generated/${pc}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
