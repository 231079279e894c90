# The C library: libtinkra.so and libtinkra.a, built from the C entries, the
# engine and the texts of messages (never the command line), with nothing
# but the tinkra_* entries visible outside. Installed with its header and a pkg-config file.

enable_language(C)  # the tests build C programs against the library

# The project's version; the header states it too, and a build whose header
# says another stops here.
set(TINKRA_LIBRARY_VERSION ${PROJECT_VERSION})
foreach(part MAJOR MINOR PATCH)
  file(STRINGS include/tinkra.h _line REGEX "#define TINKRA_VERSION_${part} ")
  string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _number "${_line}")
  if(NOT _number STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/tinkra.h: TINKRA_VERSION_${part} is ${_number}; "
            "the project's version (CMakeLists.txt) is ${PROJECT_VERSION}")
  endif()
endforeach()

get_target_property(_tinkra_engine_sources tinkra_engine SOURCES)
get_target_property(_tinkra_report_sources tinkra_report SOURCES)

# One compilation, position-independent, for both libraries.
add_library(tinkra_library_objects OBJECT
  src/capi/api.cpp
  src/capi/message_kinds.cpp
  src/capi/open_file.cpp
  src/capi/option_list.cpp
  src/capi/outputs.cpp
  src/capi/score_handle.cpp
  ${_tinkra_engine_sources}
  ${_tinkra_report_sources}
)
set_target_properties(tinkra_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(tinkra_library_objects PUBLIC src include)
target_link_libraries(tinkra_library_objects PUBLIC tinkra_flags)

add_library(tinkra_shared SHARED $<TARGET_OBJECTS:tinkra_library_objects>)
set_target_properties(tinkra_shared PROPERTIES
  OUTPUT_NAME tinkra
  VERSION ${TINKRA_LIBRARY_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
# The template code of the C++ library that the engine instantiates would be
# exported too; the map keeps the entries alone.
target_link_options(tinkra_shared PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined)
target_link_libraries(tinkra_shared PRIVATE tinkra_flags)

add_library(tinkra_static STATIC $<TARGET_OBJECTS:tinkra_library_objects>)
set_target_properties(tinkra_static PROPERTIES OUTPUT_NAME tinkra)
target_include_directories(tinkra_static PUBLIC include)
target_link_libraries(tinkra_static PUBLIC tinkra_flags)

# The pkg-config file finds the prefix from its own place, so that
# `cmake --install --prefix` anywhere gives a file that works.
file(RELATIVE_PATH TINKRA_PC_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(cmake/tinkra.pc.in tinkra.pc @ONLY)
install(TARGETS tinkra_shared tinkra_static
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/tinkra.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/tinkra.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
